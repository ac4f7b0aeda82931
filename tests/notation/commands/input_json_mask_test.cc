#include "Tarnwick.Korvanes.Notation/commands/input_json_mask.h"

#include <gtest/gtest.h>

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {

TEST(MaskInputJsonTest, HidesEveryApiTokenOfPluginConfig) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({"contractVersion":"1.0","keyId":"p/s","pluginConfig":{"ApiToken":"s3cr3t","ApiUrl":"https://x/"}})",
       R"({"contractVersion":"1.0","keyId":"p/s","pluginConfig":{"ApiToken":"\u003CRedactedApiToken\u003E","ApiUrl":"https://x/"}})"},
      {R"({"pluginConfig":{"apitoken":"s3cr3t","APITOKEN":"s3cr3t2","apiToken":null}})",
       R"({"pluginConfig":{"apitoken":"\u003CRedactedApiToken\u003E","APITOKEN":"\u003CRedactedApiToken\u003E","apiToken":"\u003CRedactedApiToken\u003E"}})"},
      {R"({"pluginConfig":{"ApiToken":{"nested":"s3cr3t"}}})",
       R"({"pluginConfig":{"ApiToken":"\u003CRedactedApiToken\u003E"}})"},
      // URLs keep everything but their user information.
      {R"({"pluginConfig":{"apiurl":"https://u:s3cr3t@x/api/","HttpProxy":"http://s3cr3t@p:8080"}})",
       R"({"pluginConfig":{"apiurl":"https://***@x/api/","HttpProxy":"http://***@p:8080"}})"},
      {R"( { "keyId" : "k" } )", R"({"keyId":"k"})"},
      {R"({"pluginConfig":null})", R"({"pluginConfig":null})"},
      {R"({"ApiToken":"top-level is not pluginConfig"})",
       R"({"ApiToken":"top-level is not pluginConfig"})"},
      {"null", "null"},
      {"[1]", "[1]"},
      {R"({"pluginConfig":{"ApiToken":"s3cr3t"},)", "<RedactedApiToken>"},
      {"not json s3cr3t", "<RedactedApiToken>"},
      {"", "<RedactedApiToken>"},
  };
  // Besides the exact output, each case checks that the secret marker is gone, even from input
  // that does not parse.
  for (const auto& c : cases) {
    std::string masked = MaskInputJson(c.input);
    EXPECT_EQ(masked, c.expected) << c.input;
    EXPECT_EQ(masked.find("s3cr3t"), std::string::npos) << c.input;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands
