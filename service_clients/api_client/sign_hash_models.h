/*
 * Describes the request body as a tree. The top model holds the policy and artifact selectors and
 * one hash-signing-data object. That object holds the hash, the chosen algorithm, one optional
 * options object per algorithm family and the source-process metadata. Each model pairs its fields
 * with camelCase JSON member names through JsonMembers, and each enumeration gets an ApiEnumTraits
 * specialization listing its member names. Every model compares member by member through a
 * defaulted operator==, so nested optionals and byte contents all take part.
 */
#pragma once
// The hash-signing request of the REST API with its nested parts and
// enumerations. Plain mutable data objects; their wire JSON is in
// api_model_json.h. The frontend client completes `Metadata` in the
// caller's object before sending it.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base_library/core/base64.h"
#include "base_library/core/guid.h"
#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Application::Clients::ApiClient {

// The explicit values 0, 1 and 2 line up with the positions of the names in the matching
// ApiEnumTraits kNames array, and the same holds for every enumeration below; adding or reordering
// an enumerator means changing both in step.
enum class SigningRequestsSignHashHashSigningDataSignatureAlgorithm : int {
  Rsa = 0,
  Ecdsa = 1,
  HashMldsa = 2
};
enum class SigningRequestsSignHashHashSigningDataRsaPaddingMode : int { Pkcs1 = 0, Pss = 1 };
enum class SigningRequestsSignHashHashSigningDataRsaHashAlgorithm : int {
  Sha1 = 0,
  Sha256 = 1,
  Sha384 = 2,
  Sha512 = 3
};
enum class SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat : int { Ieee = 0, Asn1 = 1 };
// This shares names with the RSA hash enumeration but not values: Sha256 is 0 here and 1 there, so
// casting one to the other gives a different algorithm.
enum class SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm : int {
  Sha256 = 0,
  Sha384 = 1,
  Sha512 = 2
};

// Each specialization gives the enumeration's type name and its member names, with the array size
// equal to the enumerator count, e.g. 3 for Rsa, Ecdsa and HashMldsa.
template <>
struct ApiEnumTraits<SigningRequestsSignHashHashSigningDataSignatureAlgorithm> {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataSignatureAlgorithm";
  static constexpr std::array<std::string_view, 3> kNames = {"Rsa", "Ecdsa", "HashMldsa"};
};
template <>
struct ApiEnumTraits<SigningRequestsSignHashHashSigningDataRsaPaddingMode> {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataRsaPaddingMode";
  static constexpr std::array<std::string_view, 2> kNames = {"Pkcs1", "Pss"};
};
template <>
struct ApiEnumTraits<SigningRequestsSignHashHashSigningDataRsaHashAlgorithm> {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataRsaHashAlgorithm";
  static constexpr std::array<std::string_view, 4> kNames = {"Sha1", "Sha256", "Sha384", "Sha512"};
};
template <>
struct ApiEnumTraits<SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat> {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat";
  static constexpr std::array<std::string_view, 2> kNames = {"Ieee", "Asn1"};
};
template <>
struct ApiEnumTraits<SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm> {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm";
  static constexpr std::array<std::string_view, 3> kNames = {"Sha256", "Sha384", "Sha512"};
};

// The padding always has a value and defaults to Pkcs1. The hash may be given by OID, by name, by
// both or by neither, and nothing here checks which.
struct SigningRequestsSignHashHashSigningDataRsaOptionsApiModel {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataRsaOptionsApiModel";
  SigningRequestsSignHashHashSigningDataRsaPaddingMode PaddingMode =
      SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pkcs1;
  std::optional<std::string> HashAlgorithmOid;
  std::optional<SigningRequestsSignHashHashSigningDataRsaHashAlgorithm> HashAlgorithmName;

  // The string in each Member call is the wire name of that field, so renaming the C++ field
  // leaves the JSON unchanged unless the string changes too.
  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignHashHashSigningDataRsaOptionsApiModel;
    return std::make_tuple(Member("paddingMode", &T::PaddingMode),
                           Member("hashAlgorithmOid", &T::HashAlgorithmOid),
                           Member("hashAlgorithmName", &T::HashAlgorithmName));
  }
  // Two option sets with the same padding compare unequal when only one of them carries an OID.
  bool operator==(const SigningRequestsSignHashHashSigningDataRsaOptionsApiModel&) const = default;
};

struct SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel";
  SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat SignatureFormat =
      SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Ieee;

  static constexpr auto JsonMembers() {
    return std::make_tuple(
        Member("signatureFormat",
               &SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel::SignatureFormat));
  }
  bool operator==(const SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel&) const =
      default;
};

// Carries only the optional pre-hash choice, which may again be given by OID, by name, by both or
// by neither.
struct SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel";
  std::optional<std::string> PreHashAlgorithmOid;
  std::optional<SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm> PreHashAlgorithmName;

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel;
    return std::make_tuple(Member("preHashAlgorithmOid", &T::PreHashAlgorithmOid),
                           Member("preHashAlgorithmName", &T::PreHashAlgorithmName));
  }
  bool operator==(const SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel&) const =
      default;
};

// All three strings are optional and free-form, and no value is checked here.
struct SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel";
  std::optional<std::string> Type;
  std::optional<std::string> Version;
  std::optional<std::string> Architecture;

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel;
    return std::make_tuple(Member("type", &T::Type), Member("version", &T::Version),
                           Member("architecture", &T::Architecture));
  }
  bool operator==(const SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel&) const =
      default;
};

struct SigningRequestsSignMetadataSourceProcessApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignMetadataSourceProcessApiModel";
  std::optional<SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel> OperatingSystem;
  std::optional<std::string> CommandLine;
  std::optional<std::string> User;

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignMetadataSourceProcessApiModel;
    return std::make_tuple(Member("operatingSystem", &T::OperatingSystem),
                           Member("commandLine", &T::CommandLine), Member("user", &T::User));
  }
  bool operator==(const SigningRequestsSignMetadataSourceProcessApiModel&) const = default;
};

// The single member is optional, so empty metadata and metadata holding an empty source process
// are distinct values under operator==.
struct SigningRequestsSignMetadataApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignMetadataApiModel";
  std::optional<SigningRequestsSignMetadataSourceProcessApiModel> SourceProcess;

  static constexpr auto JsonMembers() {
    return std::make_tuple(
        Member("sourceProcess", &SigningRequestsSignMetadataApiModel::SourceProcess));
  }
  bool operator==(const SigningRequestsSignMetadataApiModel&) const = default;
};

// SignatureAlgorithm is not optional and starts as Rsa. Nothing here keeps RsaOptions,
// EcdsaOptions and MldsaOptions consistent with it, so a request may carry options for another
// algorithm or none.
struct SigningRequestsSignHashHashSigningDataApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignHashHashSigningDataApiModel";
  // The length of the hash is not checked against any hash algorithm named in the options.
  std::optional<Core::Bytes> Hash;
  SigningRequestsSignHashHashSigningDataSignatureAlgorithm SignatureAlgorithm =
      SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Rsa;
  std::optional<SigningRequestsSignHashHashSigningDataRsaOptionsApiModel> RsaOptions;
  std::optional<SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel> EcdsaOptions;
  std::optional<SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel> MldsaOptions;
  std::optional<SigningRequestsSignMetadataApiModel> Metadata;

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignHashHashSigningDataApiModel;
    return std::make_tuple(
        Member("hash", &T::Hash), Member("signatureAlgorithm", &T::SignatureAlgorithm),
        Member("rsaOptions", &T::RsaOptions), Member("ecdsaOptions", &T::EcdsaOptions),
        Member("mldsaOptions", &T::MldsaOptions), Member("metadata", &T::Metadata));
  }
  bool operator==(const SigningRequestsSignHashHashSigningDataApiModel&) const = default;
};

// The hash-signing request. Default construction gives an empty
// `HashSigningData` object.
struct SigningRequestsSignHashApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignHashApiModel";
  std::optional<std::string> Description;
  std::optional<std::string> ProjectSlug;
  // The policy and the artifact configuration can each be named by slug or by Guid. Both forms are
  // optional and may be set together, and the model does not choose between them.
  std::optional<std::string> SigningPolicySlug;
  std::optional<Core::Guid> SigningPolicyId;
  std::optional<std::string> ArtifactConfigurationSlug;
  std::optional<Core::Guid> ArtifactConfigurationId;
  // A freshly built request therefore already holds hash signing data, so callers fill in fields
  // inside it; setting it to nullopt is the only way to leave it out.
  std::optional<SigningRequestsSignHashHashSigningDataApiModel> HashSigningData =
      SigningRequestsSignHashHashSigningDataApiModel{};

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignHashApiModel;
    return std::make_tuple(Member("description", &T::Description),
                           Member("projectSlug", &T::ProjectSlug),
                           Member("signingPolicySlug", &T::SigningPolicySlug),
                           Member("signingPolicyId", &T::SigningPolicyId),
                           Member("artifactConfigurationSlug", &T::ArtifactConfigurationSlug),
                           Member("artifactConfigurationId", &T::ArtifactConfigurationId),
                           Member("hashSigningData", &T::HashSigningData));
  }
  bool operator==(const SigningRequestsSignHashApiModel&) const = default;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
