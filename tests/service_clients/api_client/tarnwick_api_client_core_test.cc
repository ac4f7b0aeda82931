/*
 * Unit tests of the API client's in-process parts, run with no network traffic. They cover the
 * per-flow base-URL and bearer-token sections, how AdjustRequest rewrites a request from whichever
 * sections are open, base-URL slash handling, value-to-text conversion for query values, body
 * parsing into models, the exception's data dictionary, FileResponse ownership, and the resilience
 * categorizer. A section is a scoped object: constructing it makes it Current() for the opening
 * thread, and destroying or disposing it clears that slot. Several tests depend on this order of
 * opening and closing. Clients come from MakeClient with a null second constructor argument, and
 * the tests only call methods that rewrite or parse in memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "base_library/core/exception.h"
#include "service_clients/api_client/file_response.h"
#include "service_clients/api_client/my_signing_policies_models.h"
#include "service_clients/api_client/sign_hash_result_models.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_resilience_http_request_categorizer.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"
#include "service_clients/api_client/tarnwick_api_clients.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

using Commons::Http::HttpContent;
using Commons::Http::HttpRequestMessage;
using Commons::Http::HttpResponseMessage;

// Passes the same URL both to the constructor and in the options, so each test sees a single base
// address whichever one the client reads.
std::shared_ptr<CertificatesTarnwickApiClient> MakeClient(const std::string& optionsBaseUrl) {
  auto options = std::make_shared<TarnwickApiClientOptions>();
  options->BaseUrl = optionsBaseUrl;
  return std::make_shared<CertificatesTarnwickApiClient>(optionsBaseUrl, nullptr, options);
}

TEST(TarnwickApiClientSectionsTest, AllowOneActiveSectionPerKind) {
  {
    TarnwickApiClientBaseUrlSection first("https://a.example/");
    ASSERT_EQ(TarnwickApiClientBaseUrlSection::Current(), &first);
    try {
      // While a section of the same kind is active, constructing another throws instead of
      // stacking, and the first one stays Current.
      TarnwickApiClientBaseUrlSection second("https://b.example/");
      FAIL();
    } catch (const Core::InvalidOperationException& e) {
      EXPECT_EQ(e.Message(),
                "Cannot create a new TarnwickApiClientBaseUrlSection when there is already an "
                "active one.");
    }
    // The first stays active.
    EXPECT_EQ(TarnwickApiClientBaseUrlSection::Current(), &first);

    // Bearer-token sections are tracked apart from base-URL sections, so this one opens even
    // though `first` is still active.
    TarnwickApiClientBearerTokenSection token("t1");
    try {
      TarnwickApiClientBearerTokenSection again("t2");
      FAIL();
    } catch (const Core::InvalidOperationException& e) {
      EXPECT_EQ(e.Message(),
                "Cannot create a new TarnwickApiClientBearerTokenSection when there is already "
                "an active one.");
    }
    EXPECT_EQ(TarnwickApiClientBearerTokenSection::Current()->BearerToken(), "t1");

    // Dispose ends a section before its scope ends, and afterwards a new section of the same kind
    // may be constructed.
    first.Dispose();
    EXPECT_EQ(TarnwickApiClientBaseUrlSection::Current(), nullptr);
    TarnwickApiClientBaseUrlSection reopened("https://c.example/");
    EXPECT_EQ(TarnwickApiClientBaseUrlSection::Current()->BaseUrl(), "https://c.example/");
  }
  // Destroying the remaining sections at the end of the block clears both kinds, even though
  // `first` had already been disposed earlier.
  EXPECT_EQ(TarnwickApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(TarnwickApiClientBearerTokenSection::Current(), nullptr);
}

TEST(TarnwickApiClientSectionsTest, BelongToTheFlowThatOpenedThem) {
  TarnwickApiClientBaseUrlSection mine("https://mine.example/");
  const TarnwickApiClientBaseUrlSection* seenByOther = &mine;
  // The thread sees no section of its own and can open one without an InvalidOperationException,
  // so the active section is held per thread and not shared by the process.
  std::thread other([&seenByOther] {
    seenByOther = TarnwickApiClientBaseUrlSection::Current();
    // Opening one there does not collide with this flow's section.
    TarnwickApiClientBaseUrlSection theirs("https://theirs.example/");
  });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(TarnwickApiClientBaseUrlSection::Current(), &mine);

  // A section opened inside a called operation is gone when it returns.
  auto operation = [] { TarnwickApiClientBearerTokenSection inner("x"); };
  // The section built inside the lambda is destroyed when the lambda returns, so nothing remains
  // visible to the caller.
  operation();
  EXPECT_EQ(TarnwickApiClientBearerTokenSection::Current(), nullptr);
}

TEST(TarnwickApiClientBaseTest, AdjustRequestAppliesTheActiveSections) {
  struct Case {
    const char* name;
    std::string optionsBaseUrl;
    std::optional<std::string> sectionBaseUrl;
    std::string requestUri;
    std::string expectedUri;
  };
  Case cases[] = {
      {"no section", "https://api.example/api/", std::nullopt,
       "https://api.example/api/v1/x/Cryptoki/MySigningPolicies?projectSlug=a",
       "https://api.example/api/v1/x/Cryptoki/MySigningPolicies?projectSlug=a"},
      {"another host", "https://api.example/api/", "http://127.0.0.1:8080/other/",
       "https://api.example/api/v1/x/Cryptoki/MySigningPolicies?projectSlug=a",
       "http://127.0.0.1:8080/other/v1/x/Cryptoki/MySigningPolicies?projectSlug=a"},
      {"section without trailing slash", "https://api.example/api/", "http://h.example/p",
       "https://api.example/api/v1/x", "http://h.example/p/v1/x"},
      {"options without trailing slash", "https://api.example/api", "http://h.example/p/",
       "https://api.example/api/v1/x", "http://h.example/p/v1/x"},
      {"relative request URI left for the client", "https://api.example/api/", "http://h.example/",
       "v1/x", "v1/x"},
  };
  for (const auto& c : cases) {
    auto client = MakeClient(c.optionsBaseUrl);
    // The optional is declared inside the loop body, so each case's section is destroyed before
    // the next case opens its own; a second live section would throw.
    std::optional<TarnwickApiClientBaseUrlSection> section;
    if (c.sectionBaseUrl) section.emplace(*c.sectionBaseUrl);
    HttpRequestMessage request;
    request.RequestUri = c.requestUri;
    client->AdjustRequest(request);
    EXPECT_EQ(request.RequestUri, c.expectedUri) << c.name;
    // No bearer-token section is open in these cases, so AdjustRequest adds no headers at all.
    EXPECT_TRUE(request.Headers.empty()) << c.name;
  }
}

TEST(TarnwickApiClientBaseTest, AdjustRequestSetsTheBearerTokenOfTheSection) {
  auto client = MakeClient("https://api.example/api/");
  HttpRequestMessage request;
  request.RequestUri = "https://api.example/api/v1/x";
  // A pre-existing Authorization header is replaced rather than added to, so only one value
  // remains afterwards.
  request.Headers.Set("Authorization", {"Bearer old"});
  {
    TarnwickApiClientBearerTokenSection token("new-token");
    client->AdjustRequest(request);
  }
  // The URI is unchanged because no base-URL section is open, and the header written during the
  // section stays on the request after the section closes.
  EXPECT_EQ(request.RequestUri, "https://api.example/api/v1/x");
  ASSERT_NE(request.Headers.Find("Authorization"), nullptr);
  EXPECT_EQ(*request.Headers.Find("Authorization"), std::vector<std::string>{"Bearer new-token"});

  HttpRequestMessage emptyToken;
  emptyToken.RequestUri = "https://api.example/api/v1/x";
  // The first token section was closed at its block end, so this one can open. An empty token
  // still produces a header whose value is just "Bearer", with no trailing space.
  TarnwickApiClientBearerTokenSection token("");
  client->AdjustRequest(emptyToken);
  EXPECT_EQ(*emptyToken.Headers.Find("Authorization"), std::vector<std::string>{"Bearer"});
}

TEST(TarnwickApiClientBaseTest, AdjustRequestRequiresARequestUri) {
  auto client = MakeClient("https://api.example/api/");
  // The check is made with a base-URL section open. The request's unset RequestUri then raises
  // InvalidOperationException naming request.RequestUri.
  TarnwickApiClientBaseUrlSection section("https://other.example/");
  HttpRequestMessage request;
  try {
    client->AdjustRequest(request);
    FAIL();
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'request.RequestUri' failed");
  }
}

// The constructor and SetBaseUrl both append a missing slash, but an empty URL stays empty instead
// of becoming "/".
TEST(TarnwickApiClientTest, BaseUrlGetsATrailingSlash) {
  auto client = MakeClient("https://api.example/api");
  EXPECT_EQ(client->BaseUrl(), "https://api.example/api/");
  client->SetBaseUrl("");
  EXPECT_EQ(client->BaseUrl(), "");
  client->SetBaseUrl("https://x.example/");
  EXPECT_EQ(client->BaseUrl(), "https://x.example/");
}

TEST(TarnwickApiClientTest, ConvertToStringGivesTheTextFormOfValues) {
  using C = CertificatesTarnwickApiClient;
  const Core::Guid guid = *Core::Guid::TryParseExactD("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
  enum class Plain { A = 0 };
  struct Case {
    const char* name;
    std::string actual;
    std::string expected;
  };
  // An empty optional gives "". A named enum member gives its name, while a value with no name, or
  // an enum without names, falls back to the integer. Booleans are lowercase and bytes are base64.
  // Sequences join their converted elements with commas and no escaping. A GUID is lowercase with
  // hyphens, and text is returned as-is, keeping its slash and blank.
  Case cases[] = {
      {"no value", C::ConvertToString(std::optional<IncludeGpgKeys>()), ""},
      {"enumeration member", C::ConvertToString(IncludeGpgKeys::YesWithDummyX509CertificateBytes),
       "YesWithDummyX509CertificateBytes"},
      {"enumeration value naming no member", C::ConvertToString(static_cast<IncludeGpgKeys>(7)),
       "7"},
      {"enumeration without names", C::ConvertToString(Plain::A), "0"},
      {"true", C::ConvertToString(true), "true"},
      {"false", C::ConvertToString(false), "false"},
      {"bytes", C::ConvertToString(Core::Bytes{0xfb, 0xff, 0xbf}), "+/+/"},
      {"texts", C::ConvertToString(std::vector<std::string>{"a", "b c"}), "a,b c"},
      {"other sequence",
       C::ConvertToString(std::vector<IncludeGpgKeys>{IncludeGpgKeys::No, IncludeGpgKeys::Yes}),
       "No,Yes"},
      {"GUID", C::ConvertToString(guid), "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"},
      {"integer", C::ConvertToString(-42), "-42"},
      {"text", C::ConvertToString(std::string("a/b c")), "a/b c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Builds a response with the given status whose content is the text, labelled application/json.
HttpResponseMessage ResponseWithBody(int status, const std::string& body) {
  HttpResponseMessage response;
  response.StatusCode = status;
  response.Content = HttpContent::FromString(body, "application/json");
  return response;
}

TEST(TarnwickApiClientTest, ReadObjectResponseReadsTheWholeBody) {
  auto client = MakeClient("https://api.example/api/");
  Core::HeaderMap headers;

  // A null response pointer gives no object and empty text rather than throwing.
  auto none = client->ReadObjectResponseAsync<MySigningPoliciesGetApiModel>(nullptr, headers, {});
  EXPECT_FALSE(none.Object);
  EXPECT_EQ(none.Text, "");

  HttpResponseMessage noContent;
  noContent.StatusCode = 200;
  // A response with no Content at all behaves the same as a null response.
  auto empty = client->ReadObjectResponseAsync<ProblemDetails>(&noContent, headers, {});
  EXPECT_FALSE(empty.Object);
  EXPECT_EQ(empty.Text, "");

  auto nullBody = ResponseWithBody(200, "null");
  // The JSON literal null parses without error to no object, while Text still holds the raw body.
  auto null = client->ReadObjectResponseAsync<ProblemDetails>(&nullBody, headers, {});
  EXPECT_FALSE(null.Object);
  EXPECT_EQ(null.Text, "null");

  auto okBody = ResponseWithBody(200, R"({"signingPolicies":[]})");
  // Text carries the raw body exactly as received, alongside the parsed model.
  auto ok = client->ReadObjectResponseAsync<MySigningPoliciesGetApiModel>(&okBody, headers, {});
  ASSERT_TRUE(ok.Object);
  EXPECT_TRUE(ok.Object->SigningPolicies->empty());
  EXPECT_EQ(ok.Text, R"({"signingPolicies":[]})");
}

TEST(TarnwickApiClientTest, ReadObjectResponseReportsBodiesThatDoNotParse) {
  auto client = MakeClient("https://api.example/api/");
  Core::HeaderMap headers;
  headers.Set("X-Test", {"1"});
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // An empty body, a null where the model needs a value, and non-JSON all fail the same way. Each
  // raises a TarnwickApiClientException that carries the response status, the raw body and the
  // headers passed in, with the JsonException as its inner exception.
  Case cases[] = {
      {"empty body", "",
       "Could not deserialize the response body string as "
       "Tarnwick.Application.Clients.ApiClient.SigningRequestsSignHashResultApiModel."},
      {"wrong member type", R"({"signingRequestId":null})",
       "Could not deserialize the response body string as "
       "Tarnwick.Application.Clients.ApiClient.SigningRequestsSignHashResultApiModel."},
      {"not JSON", "<html>",
       "Could not deserialize the response body string as "
       "Tarnwick.Application.Clients.ApiClient.SigningRequestsSignHashResultApiModel."},
  };
  for (const auto& c : cases) {
    auto response = ResponseWithBody(201, c.body);
    try {
      client->ReadObjectResponseAsync<SigningRequestsSignHashResultApiModel>(&response, headers,
                                                                             {});
      ADD_FAILURE() << c.name;
    } catch (const TarnwickApiClientException<>& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
      EXPECT_EQ(e.StatusCode(), 201) << c.name;
      EXPECT_EQ(e.Response(), c.body) << c.name;
      EXPECT_EQ(e.Headers(), headers) << c.name;
      EXPECT_NE(dynamic_cast<const Core::JsonException*>(e.InnerException()), nullptr) << c.name;
    }
  }
}

TEST(TarnwickApiClientExceptionTest, CarriesItsValuesInTheDataDictionary) {
  Core::HeaderMap headers;
  headers.Set("Content-Type", {"text/plain"});
  // The exception copies its status, body and headers into Data under fixed keys, stored as
  // int64_t, string and HeaderMap.
  TarnwickApiClientException<> plain("The message", 500, "body", headers);
  EXPECT_EQ(plain.Message(), "The message");
  EXPECT_STREQ(plain.TypeName(),
               "Tarnwick.Application.Clients.ApiClient.TarnwickApiClientException");
  EXPECT_EQ(std::get<int64_t>(*plain.Data().Find("HttpStatusCode")), 500);
  EXPECT_EQ(std::get<std::string>(*plain.Data().Find("HttpResponse")), "body");
  EXPECT_EQ(std::get<Core::HeaderMap>(*plain.Data().Find("HttpHeaders")), headers);
  // The Result key appears only in the typed variant built with a result value.
  EXPECT_FALSE(plain.Data().Contains("Result"));

  TarnwickApiClientException<> noBody("m", 502, std::nullopt, {});
  // A missing body is stored in Data as nullptr rather than being left out.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*noBody.Data().Find("HttpResponse")));

  ProblemDetails details;
  details.Title = "Not Found";
  details.Status = 404;
  // The typed variant's TypeName adds the result type in backtick-1 generic form. Its Result entry
  // in Data is a shared DataObject whose log JSON lists every ProblemDetails field, with null for
  // the unset ones.
  TarnwickApiClientException<ProblemDetails> withResult("Not Found", 404, "{}", headers, details);
  EXPECT_STREQ(withResult.TypeName(),
               "Tarnwick.Application.Clients.ApiClient.TarnwickApiClientException`1["
               "Tarnwick.Application.Clients.ApiClient.ProblemDetails]");
  EXPECT_EQ(withResult.Result().Title, "Not Found");
  const auto& result =
      std::get<std::shared_ptr<const Core::DataObject>>(*withResult.Data().Find("Result"));
  EXPECT_EQ(result->ToLogJson(),
            R"({"type":null,"title":"Not Found","status":404,"detail":null,"instance":null})");
  // Catchable as the plain failure.
  const TarnwickApiClientException<>& asPlain = withResult;
  EXPECT_EQ(asPlain.StatusCode(), 404);
}

TEST(FileResponseTest, ReportsPartialContentAndReleasesWhatItOwns) {
  // IsPartial is true only for status 206, as checked in each loop pass.
  for (int status : {200, 206}) {
    auto response = std::make_unique<HttpResponseMessage>();
    response->StatusCode = status;
    response->Content = HttpContent::FromString("bag", "application/x-pkcs7-certificates");
    // The stream is taken from the content before the response itself is handed to FileResponse,
    // so the file response owns both the stream and its source.
    auto stream = response->Content->ReadAsStream();
    FileResponse file(status, {}, std::move(stream), nullptr, std::move(response));
    EXPECT_EQ(file.IsPartial(), status == 206);
    // Moving transfers the stream, and only `moved` is used after this point.
    FileResponse moved = std::move(file);
    ASSERT_NE(moved.Stream(), nullptr);
    std::string read(std::istreambuf_iterator<char>(*moved.Stream()), {});
    EXPECT_EQ(read, "bag");
    // Dispose releases the stream and leaves Stream() null, and the second Dispose call is
    // tolerated.
    moved.Dispose();
    EXPECT_EQ(moved.Stream(), nullptr);
    moved.Dispose();
  }
}

TEST(TarnwickApiClientResilienceHttpRequestCategorizerTest, LongRunningOnlyWhenTagged) {
  using Commons::Http::Resilience::TarnwickResilienceHttpRequestCategory;
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> tags;
    TarnwickResilienceHttpRequestCategory expected;
  };
  // Only an exact-case IsLongRunning entry in SwaggerOperationTags selects the long-running
  // category; lowercase or absent tags give the default category.
  Case cases[] = {
      {"no tags", std::nullopt, TarnwickResilienceHttpRequestCategory::kDefaultRequest},
      {"operation tag", std::vector<std::string>{"SigningRequests"},
       TarnwickResilienceHttpRequestCategory::kDefaultRequest},
      {"long-running among others", std::vector<std::string>{"Cryptoki", "IsLongRunning"},
       TarnwickResilienceHttpRequestCategory::kLongRunningRequest},
      {"other letter case", std::vector<std::string>{"islongrunning"},
       TarnwickResilienceHttpRequestCategory::kDefaultRequest},
  };
  TarnwickApiClientResilienceHttpRequestCategorizer categorizer;
  for (const auto& c : cases) {
    HttpRequestMessage request;
    if (c.tags) request.Options["SwaggerOperationTags"] = *c.tags;
    // Every case also sets an unrelated option holding IsLongRunning, which shows that only the
    // SwaggerOperationTags key is consulted.
    request.Options["Other"] = {"IsLongRunning"};
    Commons::Http::Resilience::ResilienceContext context;
    context.SetRequestMessage(&request);
    EXPECT_EQ(categorizer.Categorize(context), c.expected) << c.name;
  }

  Commons::Http::Resilience::ResilienceContext withoutRequest;
  try {
    // A context with no request message is rejected with InvalidOperationException rather than
    // being given the default category.
    categorizer.Categorize(withoutRequest);
    FAIL();
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'context.GetRequestMessage()' failed");
  }
}

}  // namespace
}  // namespace Tarnwick::Application::Clients::ApiClient
