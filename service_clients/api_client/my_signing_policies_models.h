#pragma once
// The answer of the signing-policy query and the query's IncludeGpgKeys
// value. Plain mutable data objects; their wire JSON is in api_model_json.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/core/guid.h"
#include "base_library/models/key_algorithm_group.h"
#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Application::Clients::ApiClient {

// A query value of the signing-policy query, never a JSON member.
enum class IncludeGpgKeys : int { No = 0, Yes = 1, YesWithDummyX509CertificateBytes = 2 };

template <>
struct ApiEnumTraits<IncludeGpgKeys> {
  static constexpr std::string_view kTypeName = "IncludeGpgKeys";
  static constexpr std::array<std::string_view, 3> kNames = {"No", "Yes",
                                                             "YesWithDummyX509CertificateBytes"};
};

template <>
struct ApiEnumTraits<CertificateType> {
  static constexpr std::string_view kTypeName = "CertificateType";
  static constexpr std::array<std::string_view, 2> kNames = {"X509", "GpgKey"};
};

struct RsaParametersGetApiModel {
  static constexpr std::string_view kTypeName = "RsaParametersGetApiModel";
  std::optional<std::string> PublicExponent;  // Base64
  std::optional<std::string> Modulus;         // Base64

  static constexpr auto JsonMembers() {
    using T = RsaParametersGetApiModel;
    return std::make_tuple(Member("publicExponent", &T::PublicExponent),
                           Member("modulus", &T::Modulus));
  }
  bool operator==(const RsaParametersGetApiModel&) const = default;
};

struct EcParametersGetApiModel {
  static constexpr std::string_view kTypeName = "EcParametersGetApiModel";
  std::optional<std::string> EcCurveOid;  // dotted object identifier of the curve

  static constexpr auto JsonMembers() {
    return std::make_tuple(Member("ecCurveOid", &EcParametersGetApiModel::EcCurveOid));
  }
  bool operator==(const EcParametersGetApiModel&) const = default;
};

struct MldsaParametersGetApiModel {
  static constexpr std::string_view kTypeName = "MldsaParametersGetApiModel";
  std::optional<std::string> ParameterSet;  // "ML-DSA-44", "ML-DSA-65" or "ML-DSA-87"

  static constexpr auto JsonMembers() {
    return std::make_tuple(Member("parameterSet", &MldsaParametersGetApiModel::ParameterSet));
  }
  bool operator==(const MldsaParametersGetApiModel&) const = default;
};

// One signing policy the caller may use.
struct MySigningPolicyGetApiModel {
  static constexpr std::string_view kTypeName = "MySigningPolicyGetApiModel";
  std::optional<std::string> SigningPolicySlug;
  std::optional<std::string> ProjectSlug;
  int32_t KeySizeInBits = 0;
  std::optional<RsaParametersGetApiModel> RsaParameters;
  std::optional<EcParametersGetApiModel> EcParameters;
  std::optional<MldsaParametersGetApiModel> MldsaParameters;
  Core::Guid SigningPolicyId;
  std::optional<std::string> CertificateBytes;  // Base64 of the certificate, in a text member
  std::optional<std::string> KeyType;           // "Rsa", "Ecdsa" or "Mldsa"
  std::optional<std::string> PublicKeyBytes;    // Base64 of the public key, in a text member
  ApiClient::CertificateType CertificateType = ApiClient::CertificateType::X509;

  static constexpr auto JsonMembers() {
    using T = MySigningPolicyGetApiModel;
    return std::make_tuple(
        Member("signingPolicySlug", &T::SigningPolicySlug), Member("projectSlug", &T::ProjectSlug),
        Member("keySizeInBits", &T::KeySizeInBits), Member("rsaParameters", &T::RsaParameters),
        Member("ecParameters", &T::EcParameters), Member("mldsaParameters", &T::MldsaParameters),
        Member("signingPolicyId", &T::SigningPolicyId),
        Member("certificateBytes", &T::CertificateBytes), Member("keyType", &T::KeyType),
        Member("publicKeyBytes", &T::PublicKeyBytes),
        Member("certificateType", &T::CertificateType));
  }
  bool operator==(const MySigningPolicyGetApiModel&) const = default;
};

// The answer of the signing-policy query. "signingPolicies": null reads as
// no collection at all; a missing member leaves the empty one.
struct MySigningPoliciesGetApiModel {
  static constexpr std::string_view kTypeName = "MySigningPoliciesGetApiModel";
  std::optional<std::vector<MySigningPolicyGetApiModel>> SigningPolicies =
      std::vector<MySigningPolicyGetApiModel>{};

  static constexpr auto JsonMembers() {
    return std::make_tuple(
        Member("signingPolicies", &MySigningPoliciesGetApiModel::SigningPolicies));
  }
  bool operator==(const MySigningPoliciesGetApiModel&) const = default;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
