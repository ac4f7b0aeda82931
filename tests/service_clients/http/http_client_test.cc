/*
 * Tests what HttpClient does to a request before its handler sees it, how the factory builds named
 * clients, and how response and content headers are merged. RecordingHandler ends each chain and
 * keeps a copy of every request it receives, so each assertion reads what the client actually
 * handed on: the resolved URI and the merged headers. TracingHandler sits in front of it as a
 * delegating handler and appends its name to a shared trace, so the order of the chain can be
 * checked. The last test feeds BuildResponseHeaderMap a response and compares the entries it
 * yields, in order.
 */
#include "service_clients/http/http_client.h"

#include <gtest/gtest.h>

#include "base_library/core/exception.h"

namespace Tarnwick::Commons::Http {
namespace {

// A primary handler that answers 200 and keeps what it was sent.
class RecordingHandler : public HttpMessageHandler {
 public:
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken) override {
    // Copies the request as it arrived, after the client resolved its URI and merged its default
    // headers, so assertions see the client's result and not the caller's object.
    sent.push_back(request);
    HttpResponseMessage response;
    response.StatusCode = 200;
    return response;
  }
  // One entry per call, in call order. A fresh handler per case keeps the count at one for each
  // request sent.
  std::vector<HttpRequestMessage> sent;
};

// A delegating handler that appends its name to a trace on the way in.
class TracingHandler : public DelegatingHandler {
 public:
  TracingHandler(std::string name, std::shared_ptr<std::vector<std::string>> trace)
      : name_(std::move(name)), trace_(std::move(trace)) {}
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override {
    // Records the name before passing the request on, so the trace holds the order in which
    // requests enter the handlers, outermost first.
    trace_->push_back(name_);
    return DelegatingHandler::Send(request, ct);
  }

 private:
  std::string name_;
  // Shared with the test and with every other TracingHandler built from the same pointer, so all
  // of them append to one list.
  std::shared_ptr<std::vector<std::string>> trace_;
};

TEST(HttpClientTest, ResolvesRelativeUrisAgainstTheBaseAddress) {
  struct Case {
    const char* base;
    const char* requestUri;
    const char* sent;
  } cases[] = {
      {"https://app.example/api/", "signing-requests/1?x=y",
       "https://app.example/api/signing-requests/1?x=y"},
      {"https://app.example/api/", "", "https://app.example/api/"},
      {"https://app.example/api/", "/root", "https://app.example/root"},
      {"https://app.example/api", "v2/items", "https://app.example/v2/items"},
      {"https://app.example/api/", "https://other.example/x", "https://other.example/x"},
      {"http://127.0.0.1:8080/base/", "a%20b/c", "http://127.0.0.1:8080/base/a%20b/c"},
  };
  for (const auto& c : cases) {
    // A new handler and client per case, so sent.size() counts only this case's request.
    auto handler = std::make_shared<RecordingHandler>();
    HttpClient client(handler);
    client.BaseAddress = Core::Uri(c.base);
    HttpRequestMessage request;
    request.RequestUri = c.requestUri;
    client.Send(request);
    ASSERT_EQ(handler->sent.size(), 1u);
    // The streamed text names the failing base and URI in the output.
    EXPECT_EQ(handler->sent[0].RequestUri, c.sent) << c.base << " + " << c.requestUri;
  }
}

// Without BaseAddress a relative URI cannot be resolved, so Send throws InvalidOperationException
// with this exact message.
TEST(HttpClientTest, ARelativeUriWithoutBaseAddressFails) {
  HttpClient client(std::make_shared<RecordingHandler>());
  HttpRequestMessage request;
  request.RequestUri = "items";
  try {
    client.Send(request);
    // Reached only if Send returned normally.
    FAIL() << "no failure";
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(),
              "An invalid request URI was provided. Either the request URI must be an absolute "
              "URI or BaseAddress must be set.");
  }
}

// The request's own header wins over a default of the same name even when the case differs. The
// request sets "authorization", so the default "Authorization" is not added. User-Agent is absent
// from the request and is added.
TEST(HttpClientTest, DefaultHeadersYieldToTheRequestsOwn) {
  auto handler = std::make_shared<RecordingHandler>();
  HttpClient client(handler);
  client.DefaultRequestHeaders.Set("Authorization", {"Bearer default"});
  client.DefaultRequestHeaders.Set("User-Agent", {"Tarnwick/1.0"});
  HttpRequestMessage request;
  request.RequestUri = "https://app.example/x";
  request.Headers.Set("authorization", {"Bearer section"});
  client.Send(request);

  const HttpRequestMessage& sent = handler->sent.at(0);
  // Find with the default's spelling returns null while the lower-case spelling is found. Lookup
  // here is case-sensitive, even though the merge matched the names without regard to case.
  EXPECT_EQ(sent.Headers.Find("Authorization"), nullptr);
  EXPECT_EQ(*sent.Headers.Find("authorization"), std::vector<std::string>{"Bearer section"});
  EXPECT_EQ(*sent.Headers.Find("User-Agent"), std::vector<std::string>{"Tarnwick/1.0"});
}

// Two named clients share one collection. "signing" gets a configure callback, a primary handler
// factory and two delegating handlers; "other" gets none of these.
TEST(HttpClientFactoryTest, BuildsNamedClientsWithTheirChainAndConfiguration) {
  Core::ServiceCollection services;
  auto trace = std::make_shared<std::vector<std::string>>();
  auto primaries = std::make_shared<std::vector<std::shared_ptr<RecordingHandler>>>();
  AddHttpClient(services, "signing")
      .ConfigureHttpClient([](Core::ServiceProvider&, HttpClient& client) {
        client.BaseAddress = Core::Uri("https://app.example/api/");
        client.DefaultRequestHeaders.Set("User-Agent", {"Tarnwick/1.0"});
      })
      .ConfigurePrimaryHttpMessageHandler([primaries](Core::ServiceProvider&) {
        // This factory runs once per created client, so the size of primaries counts the chains
        // built.
        primaries->push_back(std::make_shared<RecordingHandler>());
        return primaries->back();
      })
      .AddHttpMessageHandler([trace](Core::ServiceProvider&) {
        // Registered first, so it ends up outermost and sees the request before "inner".
        return std::make_shared<TracingHandler>("outer", trace);
      })
      .AddHttpMessageHandler([trace](Core::ServiceProvider&) {
        return std::make_shared<TracingHandler>("inner", trace);
      });
  AddHttpClient(services, "other");
  auto provider = services.BuildServiceProvider();
  auto factory = provider->GetRequiredService<IHttpClientFactory>();

  auto first = factory->CreateClient("signing");
  auto second = factory->CreateClient("signing");
  // Each CreateClient call returns a separate client object.
  EXPECT_NE(first, second);
  ASSERT_EQ(primaries->size(), 2u);  // a new chain per client

  HttpRequestMessage request;
  // Relative, so it resolves against the BaseAddress that ConfigureHttpClient set.
  request.RequestUri = "items";
  EXPECT_EQ(first->Send(request).StatusCode, 200);
  EXPECT_EQ(*trace, (std::vector<std::string>{"outer", "inner"}));
  // The first client's chain ends in the first primary handler created.
  const HttpRequestMessage& sent = (*primaries)[0]->sent.at(0);
  EXPECT_EQ(sent.RequestUri, "https://app.example/api/items");
  EXPECT_EQ(*sent.Headers.Find("User-Agent"), std::vector<std::string>{"Tarnwick/1.0"});

  auto other = factory->CreateClient("other");
  // Configuration for "signing" does not carry over to "other".
  EXPECT_FALSE(other->BaseAddress.has_value());
  // Resolving the factory again yields the same instance.
  EXPECT_EQ(provider->GetRequiredService<IHttpClientFactory>(), factory);
}

// The map the service clients hand on with results and failures.
TEST(ResponseHeaderMapTest, ContentHeadersReplaceResponseHeadersOfTheSameName) {
  HttpResponseMessage response;
  response.Headers.Set("Date", {"d"});
  response.Headers.Set("Content-Type", {"from-response"});
  response.Headers.Set("X-Multi", {"a", "b"});
  response.Content.emplace();
  response.Content->Headers.Set("Content-Type", {"application/json"});
  response.Content->Headers.Set("content-length", {"2"});
  // Content headers are merged after the response headers. A content header with a name already
  // present takes over that entry in its place: Content-Type stays second but becomes
  // "application/json". New content headers are appended in order, so content-length comes last.
  Core::HeaderMap headers = BuildResponseHeaderMap(response);
  std::vector<Core::HeaderMap::Entry> entries(headers.begin(), headers.end());
  std::vector<Core::HeaderMap::Entry> expected = {{"Date", {"d"}},
                                                  {"Content-Type", {"application/json"}},
                                                  {"X-Multi", {"a", "b"}},
                                                  {"content-length", {"2"}}};
  EXPECT_EQ(expected, entries);

  HttpResponseMessage bare;
  // A response with no headers and no content yields an empty map.
  EXPECT_TRUE(BuildResponseHeaderMap(bare).empty());
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
