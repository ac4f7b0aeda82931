#pragma once
// The diagnostic JSON forms of the service models that the plugin writes
// into its log lines: the hash-signing request (before the frontend client
// completes its metadata) and problem details. The text is the wire form of
// the REST client, written by the same writers: compact, every member in
// declaration order, absent values as null, GUIDs in lower case, byte
// members as plain Base64, texts with the default escaping, and for problem
// details the extension members after "instance". Writing never fails and
// keeps no state; the shared instance may be used from any thread.
#include <string>

#include "base_library/clients/problem_details.h"
#include "service_clients/api_client/sign_hash_models.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

class KorvaneFrontendClientJsonSerializerContext {
 public:
  // The shared instance.
  static const KorvaneFrontendClientJsonSerializerContext Default;

  // The JSON text of the object; a null object gives "null".
  std::string SigningRequestsSignHashApiModel(
      const Application::Clients::ApiClient::SigningRequestsSignHashApiModel* model) const;
  std::string ProblemDetails(
      const Application::Clients::ApiClient::ProblemDetails* problemDetails) const;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
