/*
 * Runs one send through the shared pipeline, giving each attempt the same request object with that
 * attempt's deadline copied onto it.
 */
#include "service_clients/resilience/resilience_handler.h"

#include "base_library/core/uri.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

class DeadlineClearer {
 public:
  explicit DeadlineClearer(HttpRequestMessage& request) : request_(request) {}
  ~DeadlineClearer() { request_.Deadline.reset(); }
  DeadlineClearer(const DeadlineClearer&) = delete;
  DeadlineClearer& operator=(const DeadlineClearer&) = delete;

 private:
  HttpRequestMessage& request_;
};

}  // namespace

HttpResponseMessage ResilienceHandler::Send(HttpRequestMessage& request,
                                            Core::CancellationToken ct) {
  ResilienceContext context;
  // The key is logged on every retry: it shows the URL without credentials.
  context.OperationKey = request.Method + " " + Core::RedactUserInformation(request.RequestUri);
  context.CancellationToken = ct;
  context.SetRequestMessage(&request);
  // Declared before the pipeline runs, so the request's deadline is reset whether Send returns or
  // throws, and no later use of the request sees a stale deadline.
  DeadlineClearer clear(request);
  return pipeline_->Execute(context, [this, &request, ct](ResilienceContext& attempt) {
    request.Deadline = attempt.Deadline;
    return DelegatingHandler::Send(request, ct);
  });
}

}  // namespace Tarnwick::Commons::Http::Resilience
