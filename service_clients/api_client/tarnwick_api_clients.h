/*
 * Declares sixteen client classes through one macro. Each class derives from its interface and
 * from TarnwickApiClient instantiated on the class itself, reuses that base's constructors, and
 * exposes its own name as kTypeName. The macro is undefined at the end of the file so its name
 * does not escape into files that include this header.
 */
#pragma once
// The client classes of the API areas whose operations this program never
// calls. They are registered like the others and carry only the shared
// members of `TarnwickApiClient`; each interface is empty.
#include <string_view>

#include "service_clients/api_client/tarnwick_api_client.h"

namespace Tarnwick::Application::Clients::ApiClient {

// Name is used three ways: pasted after "I" for the interface, as the class name, and stringized
// for kTypeName. For example, UsersTarnwickApiClient gives IUsersTarnwickApiClient and kTypeName
// "UsersTarnwickApiClient", with no namespace.
#define TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(Name)                  \
  class I##Name {                                                     \
   public:                                                            \
    virtual ~I##Name() = default;                                     \
  };                                                                  \
  class Name final : public I##Name, public TarnwickApiClient<Name> { \
   public:                                                            \
    static constexpr std::string_view kTypeName = #Name;              \
    using TarnwickApiClient<Name>::TarnwickApiClient;                 \
  };

// These sixteen classes, plus the Cryptoki and signing-requests clients, make up the eighteen
// classes that the registration adds.
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(ArtifactConfigurationsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(AuditLogsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(CertificatesTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(CIUsersTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(ConnectorsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(PipelineConnectorTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(HealthCheckTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(InteractiveUsersTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(MetaTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(OrganizationTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(PipelinePoliciesTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(ProjectsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(SigningPoliciesTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(TrustedBuildSystemsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(UserGroupsTarnwickApiClient)
TARNWICK_API_CLIENT_WITHOUT_OPERATIONS(UsersTarnwickApiClient)

#undef TARNWICK_API_CLIENT_WITHOUT_OPERATIONS

}  // namespace Tarnwick::Application::Clients::ApiClient
