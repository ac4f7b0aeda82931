#include "base_library/core/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {

std::optional<std::string> Decoded(std::string_view text, bool allowWhiteSpace) {
  try {
    Bytes bytes = DecodeBase64(text, allowWhiteSpace);
    return std::string(bytes.begin(), bytes.end());
  } catch (const FormatException&) {
    return std::nullopt;
  }
}

TEST(Base64Test, DecodesPaddedTextAndRefusesAnythingElse) {
  struct Case {
    std::string text;
    bool allowWhiteSpace;
    std::optional<std::string> expected;
  } cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/+/", true, "\xFB\xFF\xBF"},
      {" Zm\r\n9v\t", true, "foo"},
      {"Zg= =", true, "f"},
      {"Zg==\n", true, "f"},
      {" Zm9v", false, std::nullopt},
      {"Zm9v\n", false, std::nullopt},
      {"   ", true, ""},
      {"Zg", true, std::nullopt},
      {"Zg=", true, std::nullopt},
      {"Z===", true, std::nullopt},
      {"====", true, std::nullopt},
      {"Z=g=", true, std::nullopt},
      {"Zm9v-_==", true, std::nullopt},
      {"Zm9v\v", true, std::nullopt},
      {std::string("Zm\0v", 4), true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(c.text, c.allowWhiteSpace), c.expected) << c.text;
  }
}

TEST(Base64Test, EncodingDecodesToTheSameBytes) {
  std::string bytes;
  for (int length = 0; length < 8; ++length) {
    std::string encoded =
        EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(Decoded(encoded, false), bytes) << encoded;
    bytes.push_back(static_cast<char>(0xF0 + length));
  }
}

}  // namespace
}  // namespace Tarnwick::Core
