/*
 * Models the reply as one object that holds the signing request's Guid, the hash data sent back,
 * the signing result with its signature bytes and an optional web link. Each model lists its
 * camelCase JSON names through JsonMembers and compares member by member.
 */
#pragma once
// The answer of the hash-signing request. Plain mutable data objects; their
// wire JSON is in api_model_json.h.
#include <optional>
#include <string>
#include <string_view>

#include "base_library/core/base64.h"
#include "base_library/core/guid.h"
#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Application::Clients::ApiClient {

struct SigningRequestsSignHashHashSigningDataResultApiModel {
  static constexpr std::string_view kTypeName =
      "SigningRequestsSignHashHashSigningDataResultApiModel";
  std::optional<Core::Bytes> Hash;  // the hash that was signed

  static constexpr auto JsonMembers() {
    return std::make_tuple(
        Member("hash", &SigningRequestsSignHashHashSigningDataResultApiModel::Hash));
  }
  bool operator==(const SigningRequestsSignHashHashSigningDataResultApiModel&) const = default;
};

struct SigningRequestsSignSigningResultApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignSigningResultApiModel";
  std::optional<Core::Bytes> Signature;

  static constexpr auto JsonMembers() {
    return std::make_tuple(
        Member("signature", &SigningRequestsSignSigningResultApiModel::Signature));
  }
  bool operator==(const SigningRequestsSignSigningResultApiModel&) const = default;
};

// Default construction gives empty `HashSigningData` and `HashSigningResult`
// objects, so an answer without them reads with empty parts.
struct SigningRequestsSignHashResultApiModel {
  static constexpr std::string_view kTypeName = "SigningRequestsSignHashResultApiModel";
  // Unlike every other field here this one is not optional, so it always holds a Guid value even
  // when nothing set it.
  Core::Guid SigningRequestId;
  std::optional<SigningRequestsSignHashHashSigningDataResultApiModel> HashSigningData =
      SigningRequestsSignHashHashSigningDataResultApiModel{};
  // Because the default is an empty object, the presence of this member alone does not show that a
  // signature came back; check Signature inside it.
  std::optional<SigningRequestsSignSigningResultApiModel> HashSigningResult =
      SigningRequestsSignSigningResultApiModel{};
  std::optional<std::string> WebLink;

  static constexpr auto JsonMembers() {
    using T = SigningRequestsSignHashResultApiModel;
    return std::make_tuple(Member("signingRequestId", &T::SigningRequestId),
                           Member("hashSigningData", &T::HashSigningData),
                           Member("hashSigningResult", &T::HashSigningResult),
                           Member("webLink", &T::WebLink));
  }
  bool operator==(const SigningRequestsSignHashResultApiModel&) const = default;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
