#include "base_library/communication_channels/communication_channel_json_serializer_context.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/json_value.h"
#include "base_library/core/json_writer.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

namespace {

namespace Api = Application::Clients::ApiClient;
using Core::JsonValue;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void ThrowNotConvertible(const char* typeName, const std::string& path,
                                      std::exception_ptr inner = nullptr) {
  throw Core::JsonException(
      std::string("The JSON value could not be converted to ") + typeName + ". Path: " + path + ".",
      std::move(inner));
}

std::string MemberPath(const std::string& parent, std::string_view name) {
  return parent + "." + std::string(name);
}

Core::Guid ReadGuid(const JsonValue& value, const std::string& path) {
  if (value.IsString()) {
    if (auto guid = Core::Guid::TryParseExactD(value.Text())) return *guid;
  }
  ThrowNotConvertible("Guid", path);
}

int32_t ReadInt32(const JsonValue& value, const char* typeName, const std::string& path) {
  if (auto number = value.AsInt64()) {
    if (*number >= std::numeric_limits<int32_t>::min() &&
        *number <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(*number);
    }
  }
  ThrowNotConvertible(typeName, path);
}

// A member name in any letter case, or any 32-bit integer (kept also when it
// names no member).
template <class E>
E ReadEnum(const JsonValue& value, const char* typeName,
           std::initializer_list<std::pair<std::string_view, E>> members, const std::string& path) {
  if (value.IsString()) {
    for (const auto& [name, member] : members) {
      if (Core::EqualsIgnoreCaseAscii(value.Text(), name)) return member;
    }
    ThrowNotConvertible(typeName, path);
  }
  if (value.IsNumber()) return static_cast<E>(ReadInt32(value, typeName, path));
  ThrowNotConvertible(typeName, path);
}

std::optional<std::string> ReadString(const JsonValue& value, const std::string& path) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsString()) ThrowNotConvertible("String", path);
  return value.Text();
}

Models::SharedBytes ReadBytes(const JsonValue& value, const std::string& path) {
  if (value.IsNull()) return nullptr;
  if (!value.IsString()) ThrowNotConvertible("byte[]", path);
  try {
    return Models::MakeSharedBytes(Core::DecodeBase64(value.Text(), /*allowWhiteSpace=*/false));
  } catch (const Core::FormatException&) {
    ThrowNotConvertible("byte[]", path, std::current_exception());
  }
}

Models::SharedBytesList ReadBytesList(const JsonValue& value, const std::string& path) {
  if (value.IsNull()) return nullptr;
  if (!value.IsArray()) ThrowNotConvertible("List<byte[]>", path);
  std::vector<Models::SharedBytes> list;
  list.reserve(value.Items().size());
  for (size_t i = 0; i < value.Items().size(); ++i) {
    list.push_back(ReadBytes(value.Items()[i], path + "[" + std::to_string(i) + "]"));
  }
  return std::make_shared<const std::vector<Models::SharedBytes>>(std::move(list));
}

// Checks that `value` is an object (or null, which reads as absent) before
// its members are taken.
bool IsAbsentObject(const JsonValue& value, const char* typeName, const std::string& path) {
  if (value.IsNull()) return true;
  if (!value.IsObject()) ThrowNotConvertible(typeName, path);
  return false;
}

std::optional<Models::RsaKeyInfo> ReadRsaKeyInfo(const JsonValue& value, const std::string& path) {
  if (IsAbsentObject(value, "RsaKeyInfo", path)) return std::nullopt;
  Models::SharedBytes publicExponent, modulus;
  for (const auto& [name, member] : value.Members()) {
    if (name == "PublicExponent") {
      publicExponent = ReadBytes(member, MemberPath(path, name));
    } else if (name == "Modulus") {
      modulus = ReadBytes(member, MemberPath(path, name));
    }
  }
  return Models::RsaKeyInfo(std::move(publicExponent), std::move(modulus));
}

std::optional<Models::EcdsaKeyInfo> ReadEcdsaKeyInfo(const JsonValue& value,
                                                     const std::string& path) {
  if (IsAbsentObject(value, "EcdsaKeyInfo", path)) return std::nullopt;
  std::optional<std::string> curveOid;
  for (const auto& [name, member] : value.Members()) {
    if (name == "CurveOid") curveOid = ReadString(member, MemberPath(path, name));
  }
  return Models::EcdsaKeyInfo(std::move(curveOid));
}

std::optional<Models::MldsaKeyInfo> ReadMldsaKeyInfo(const JsonValue& value,
                                                     const std::string& path) {
  if (IsAbsentObject(value, "MldsaKeyInfo", path)) return std::nullopt;
  Models::MldsaParameterSet parameterSet = Models::MldsaParameterSet::Mldsa44;
  for (const auto& [name, member] : value.Members()) {
    if (name == "ParameterSet") {
      parameterSet =
          ReadEnum<Models::MldsaParameterSet>(member, "MldsaParameterSet",
                                              {{"Mldsa44", Models::MldsaParameterSet::Mldsa44},
                                               {"Mldsa65", Models::MldsaParameterSet::Mldsa65},
                                               {"Mldsa87", Models::MldsaParameterSet::Mldsa87}},
                                              MemberPath(path, name));
    }
  }
  return Models::MldsaKeyInfo(parameterSet);
}

std::optional<Models::Certificate> ReadCertificate(const JsonValue& value,
                                                   const std::string& path) {
  if (IsAbsentObject(value, "Certificate", path)) return std::nullopt;
  Api::CertificateType type = Api::CertificateType::X509;
  Models::SharedBytes certificateBytes;
  Api::KeyAlgorithmGroup group = Api::KeyAlgorithmGroup::Rsa;
  int32_t keySizeInBits = 0;
  Models::SharedBytes publicKeyBytes;
  std::optional<Models::RsaKeyInfo> rsa;
  std::optional<Models::EcdsaKeyInfo> ecdsa;
  std::optional<Models::MldsaKeyInfo> mldsa;
  Models::SharedBytesList chain;
  for (const auto& [name, member] : value.Members()) {
    const std::string memberPath = MemberPath(path, name);
    if (name == "Type") {
      type = ReadEnum<Api::CertificateType>(
          member, "CertificateType",
          {{"X509", Api::CertificateType::X509}, {"GpgKey", Api::CertificateType::GpgKey}},
          memberPath);
    } else if (name == "CertificateBytes") {
      certificateBytes = ReadBytes(member, memberPath);
    } else if (name == "KeyAlgorithmGroup") {
      group = ReadEnum<Api::KeyAlgorithmGroup>(member, "KeyAlgorithmGroup",
                                               {{"Rsa", Api::KeyAlgorithmGroup::Rsa},
                                                {"Ecdsa", Api::KeyAlgorithmGroup::Ecdsa},
                                                {"Mldsa", Api::KeyAlgorithmGroup::Mldsa}},
                                               memberPath);
    } else if (name == "KeySizeInBits") {
      keySizeInBits = ReadInt32(member, "Int32", memberPath);
    } else if (name == "PublicKeyBytes") {
      publicKeyBytes = ReadBytes(member, memberPath);
    } else if (name == "RsaKeyInfo") {
      rsa = ReadRsaKeyInfo(member, memberPath);
    } else if (name == "EcdsaKeyInfo") {
      ecdsa = ReadEcdsaKeyInfo(member, memberPath);
    } else if (name == "MldsaKeyInfo") {
      mldsa = ReadMldsaKeyInfo(member, memberPath);
    } else if (name == "X509CertificateChainLeafToRootBytes") {
      chain = ReadBytesList(member, memberPath);
    }
  }
  return Models::Certificate(type, std::move(certificateBytes), group, keySizeInBits,
                             std::move(publicKeyBytes), std::move(rsa), std::move(ecdsa),
                             std::move(mldsa), std::move(chain));
}

CommunicationChannelInput ReadInput(const JsonValue& value) {
  const std::string path = "$";
  if (!value.IsObject()) ThrowNotConvertible("CommunicationChannelInput", path);
  Core::Guid certificateId;
  std::optional<std::string> traceparentId, apiUrl, username, password;
  std::optional<Models::Certificate> certificate;
  for (const auto& [name, member] : value.Members()) {
    const std::string memberPath = MemberPath(path, name);
    if (name == "SignServiceCertificateId") {
      certificateId = ReadGuid(member, memberPath);
    } else if (name == "TraceparentId") {
      traceparentId = ReadString(member, memberPath);
    } else if (name == "ApiUrl") {
      apiUrl = ReadString(member, memberPath);
    } else if (name == "BasicAuthenticationUsername") {
      username = ReadString(member, memberPath);
    } else if (name == "BasicAuthenticationPassword") {
      password = ReadString(member, memberPath);
    } else if (name == "Certificate") {
      certificate = ReadCertificate(member, memberPath);
    }
  }
  return CommunicationChannelInput(certificateId, std::move(traceparentId), std::move(apiUrl),
                                   std::move(username), std::move(password),
                                   std::move(certificate));
}

template <class E>
void WriteEnum(Core::JsonWriter& writer, E value) {
  if (auto text = JsonText(value)) {
    writer.String(*text);
  } else {
    writer.Int(static_cast<int>(value));
  }
}

}  // namespace

std::optional<CommunicationChannelInput>
CommunicationChannelJsonSerializerContext::DeserializeInput(std::string_view utf8) {
  if (Core::StartsWith(utf8, kUtf8Bom)) utf8.remove_prefix(kUtf8Bom.size());
  // The JSON parser would skip one more BOM on its own; only one is allowed.
  if (Core::StartsWith(utf8, kUtf8Bom)) {
    throw Core::JsonException("'0xEF' is an invalid start of a value.");
  }
  JsonValue root = Core::ParseJson(utf8);
  if (root.IsNull()) return std::nullopt;
  return ReadInput(root);
}

std::string CommunicationChannelJsonSerializerContext::SerializeOutputEntry(
    const CommunicationChannelOutputEntry& entry) {
  Core::JsonWriter writer;
  writer.StartObject();
  writer.Key("Result");
  WriteEnum(writer, entry.Result());
  writer.Key("FunctionName").String(entry.FunctionName());
  writer.Key("Timestamp").UInt(entry.Timestamp());
  writer.Key("ErrorCode");
  if (const auto& errorCode = entry.ErrorCode()) {
    writer.StartObject();
    writer.Key("Code").Int(errorCode->Code());
    writer.Key("Name");
    if (errorCode->Name()) {
      writer.String(*errorCode->Name());
    } else {
      writer.Null();
    }
    writer.Key("SignServiceErrorType");
    if (errorCode->SignServiceErrorType()) {
      WriteEnum(writer, *errorCode->SignServiceErrorType());
    } else {
      writer.Null();
    }
    writer.Key("SignServiceStatusCode");
    if (errorCode->SignServiceStatusCode()) {
      writer.Int(*errorCode->SignServiceStatusCode());
    } else {
      writer.Null();
    }
    writer.EndObject();
  } else {
    writer.Null();
  }
  writer.Key("SignServiceCertificateId");
  if (entry.SignServiceCertificateId()) {
    writer.String(entry.SignServiceCertificateId()->ToString());
  } else {
    writer.Null();
  }
  writer.EndObject();
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
