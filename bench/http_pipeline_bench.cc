// What the HTTP layer costs per attempt and how exactly it keeps the total
// time limit, against a cpp-httplib server on 127.0.0.1 in this process.
//
//   BM_BareCurl            one GET with a fresh libcurl easy handle, as a
//                          baseline (what any libcurl client pays)
//   BM_HttpClientHandler   the same GET through our transport alone
//   BM_ClientWithPipeline  the same GET through a factory-made client with
//                          the four-strategy resilience pipeline
//   BM_PipelineOnly        the pipeline around a callback that answers at
//                          once: its own cost without any I/O
//   BM_TotalLimitOvershoot time past a 1.5 s total limit until the failure
//                          reaches the caller (manual time = the overshoot),
//                          for a stalled attempt and for a cut back-off wait
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base_library/core/exception.h"
#include "service_clients/http/http_client.h"
#include "service_clients/resilience/resilience_handler.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"

namespace {

using namespace std::chrono_literals;
using namespace Tarnwick;
using Commons::Http::HttpClient;
using Commons::Http::HttpClientHandler;
using Commons::Http::HttpRequestMessage;
using Commons::Http::HttpResponseMessage;
namespace Resilience = Commons::Http::Resilience;

class Server {
 public:
  Server() {
    server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"signature\":\"AAAA\"}", "application/octet-stream");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait_for(lock, 30s, [this] { return stopping_; });
      res.set_content("late", "text/plain");
    });
    server_.Get("/unavailable",
                [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Server() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

Server& TheServer() {
  static Server server;
  return server;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurl(benchmark::State& state) {
  const std::string url = TheServer().Url("/ok");
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) state.SkipWithError(curl_easy_strerror(rc));
  }
}
BENCHMARK(BM_BareCurl)->UseRealTime();

void BM_HttpClientHandler(benchmark::State& state) {
  const std::string url = TheServer().Url("/ok");
  HttpClientHandler handler;
  handler.UseProxy = false;
  handler.AutomaticDecompression = true;
  for (auto _ : state) {
    HttpRequestMessage request;
    request.RequestUri = url;
    benchmark::DoNotOptimize(handler.Send(request, {}));
  }
}
BENCHMARK(BM_HttpClientHandler)->UseRealTime();

Resilience::TarnwickResilienceOptions ProgramOptions() {
  // The values the program derives from the default configuration.
  Resilience::TarnwickResilienceOptions options;
  options.TotalTimeout = 600s;
  options.DefaultAttemptTimeout = 30s;
  options.LongRunningAttemptTimeout = 30s;
  return options;
}

void BM_ClientWithPipeline(benchmark::State& state) {
  Core::ServiceCollection services;
  auto builder = Commons::Http::AddHttpClient(services, "bench");
  builder
      .ConfigureHttpClient([](Core::ServiceProvider&, HttpClient& client) {
        client.BaseAddress = Core::Uri(TheServer().Url("/"));
        client.DefaultRequestHeaders.Set("User-Agent", {"Tarnwick.Bench/1.0"});
      })
      .ConfigurePrimaryHttpMessageHandler([](Core::ServiceProvider&) {
        auto handler = std::make_shared<HttpClientHandler>();
        handler->UseProxy = false;
        handler->AutomaticDecompression = true;
        return handler;
      });
  Resilience::AddTarnwickResilienceHandler(
      builder, "BenchPipeline", [](Core::ServiceProvider&) { return Core::NullLogger::Instance(); },
      ProgramOptions());
  auto provider = services.BuildServiceProvider();
  auto client =
      provider->GetRequiredService<Commons::Http::IHttpClientFactory>()->CreateClient("bench");
  for (auto _ : state) {
    HttpRequestMessage request;
    request.RequestUri = "ok";
    benchmark::DoNotOptimize(client->Send(request));
  }
}
BENCHMARK(BM_ClientWithPipeline)->UseRealTime();

void BM_PipelineOnly(benchmark::State& state) {
  auto pipeline =
      Resilience::TarnwickResilienceHttpClientBuilderExtensions::CreateResiliencePipeline(
          ProgramOptions(), Core::NullLogger::Instance(), nullptr, nullptr,
          Resilience::TimeProvider::System());
  HttpRequestMessage request;
  request.RequestUri = "http://127.0.0.1/ok";
  for (auto _ : state) {
    Resilience::ResilienceContext context;
    context.SetRequestMessage(&request);
    benchmark::DoNotOptimize(pipeline->Execute(context, [](Resilience::ResilienceContext&) {
      HttpResponseMessage response;
      response.StatusCode = 200;
      return response;
    }));
  }
}
BENCHMARK(BM_PipelineOnly);

// Arg 0: the attempt stalls past the limit. Arg 1: a 503 and then a back-off
// wait (about 2 s) that the limit cuts.
void BM_TotalLimitOvershoot(benchmark::State& state) {
  const bool cutWait = state.range(0) == 1;
  Resilience::TarnwickResilienceOptions options = ProgramOptions();
  options.TotalTimeout = 1500ms;
  auto pipeline =
      Resilience::TarnwickResilienceHttpClientBuilderExtensions::CreateResiliencePipeline(
          options, Core::NullLogger::Instance(), nullptr, nullptr,
          Resilience::TimeProvider::System());
  auto transport = std::make_shared<HttpClientHandler>();
  transport->UseProxy = false;
  Resilience::ResilienceHandler handler(pipeline);
  handler.SetInnerHandler(transport);
  const std::string url = TheServer().Url(cutWait ? "/unavailable" : "/stall");
  for (auto _ : state) {
    HttpRequestMessage request;
    request.RequestUri = url;
    const auto start = std::chrono::steady_clock::now();
    try {
      handler.Send(request, {});
      state.SkipWithError("the limit did not end the send");
    } catch (const Core::TimeoutRejectedException&) {
    }
    const auto overshoot = std::chrono::steady_clock::now() - start - 1500ms;
    state.SetIterationTime(std::chrono::duration<double>(overshoot).count());
  }
}
BENCHMARK(BM_TotalLimitOvershoot)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
