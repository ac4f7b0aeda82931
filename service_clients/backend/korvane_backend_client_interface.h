#pragma once
// The sign-service client as backend mode calls it.
#include <optional>

#include "base_library/core/base64.h"
#include "base_library/core/cancellation_token.h"
#include "base_library/core/guid.h"
#include "service_clients/backend/backend_signature.h"
#include "service_clients/backend/sign_service_connection_info.h"
#include "service_clients/backend/sign_service_hash_algorithm.h"
#include "service_clients/backend/sign_service_signature_algorithm.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

class IKorvaneBackendClient {
 public:
  virtual ~IKorvaneBackendClient() = default;

  // Has the sign service named by `signServiceConnectionInfo` sign `hash`
  // with the certificate `certificateId` and returns the signature. Missing
  // arguments fail first, in this order: "[NullGuard]
  // signServiceConnectionInfo is null.", "[NullGuard] hash is null.".
  // Failures of the call are described with the implementation.
  virtual BackendSignature SignHashAsync(const SignServiceConnectionInfo* signServiceConnectionInfo,
                                         Core::Guid certificateId, const Core::Bytes* hash,
                                         SignServiceSignatureAlgorithm signatureAlgorithm,
                                         std::optional<SignServiceHashAlgorithm> hashAlgorithm,
                                         Core::CancellationToken cancellationToken = {}) = 0;

  BackendSignature SignHashAsync(const SignServiceConnectionInfo& signServiceConnectionInfo,
                                 Core::Guid certificateId, const Core::Bytes& hash,
                                 SignServiceSignatureAlgorithm signatureAlgorithm,
                                 std::optional<SignServiceHashAlgorithm> hashAlgorithm,
                                 Core::CancellationToken cancellationToken = {}) {
    return SignHashAsync(&signServiceConnectionInfo, certificateId, &hash, signatureAlgorithm,
                         hashAlgorithm, cancellationToken);
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
