/*
 * Chooses a request's resilience category by looking for an "IsLongRunning" element in the tag
 * list stored in the request's options.
 */
#include "service_clients/api_client/tarnwick_api_client_resilience_http_request_categorizer.h"

#include <algorithm>

#include "base_library/utilities/object_extensions.h"

namespace Tarnwick::Application::Clients::ApiClient {

using Commons::Http::Resilience::TarnwickResilienceHttpRequestCategory;

TarnwickResilienceHttpRequestCategory TarnwickApiClientResilienceHttpRequestCategorizer::Categorize(
    const Commons::Http::Resilience::ResilienceContext& context) const {
  // The assert macro returns the pointer it checks, so the request is checked here before it is
  // used.
  const Commons::Http::HttpRequestMessage* request =
      TARNWICK_ASSERT_NOT_NULL(context.GetRequestMessage());
  auto tags = request->Options.find(kSwaggerOperationTagsKey);
  // A request whose options lack the tags key, or whose tag list has no "IsLongRunning" element,
  // falls through to the default category.
  if (tags != request->Options.end() &&
      std::find(tags->second.begin(), tags->second.end(), "IsLongRunning") != tags->second.end()) {
    return TarnwickResilienceHttpRequestCategory::kLongRunningRequest;
  }
  return TarnwickResilienceHttpRequestCategory::kDefaultRequest;
}

}  // namespace Tarnwick::Application::Clients::ApiClient
