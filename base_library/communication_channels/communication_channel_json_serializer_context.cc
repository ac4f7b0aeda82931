/*
 * Turns the input file's JSON into the input record while the parser streams it, and writes an
 * output entry as one JSON object. The parser calls InputHandler at each object start, member and
 * object end; the handler keeps a stack with one reader per open object, the root InputReader at
 * path "$" and nested readers chosen by member name. Each reader collects its members and, when
 * its object ends, builds its record into its parent's slot, so the certificate is finished before
 * the root builds the input. Format failures are JsonException with the path of the bad value.
 */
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
#include "base_library/core/json_reader.h"
#include "base_library/core/json_writer.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

namespace {

namespace Api = Application::Clients::ApiClient;
using Core::JsonValue;

// Every format failure of the input goes through here, so all share one message shape, e.g. "The
// JSON value could not be converted to Guid. Path: $.SignServiceCertificateId."; `inner` carries a
// lower-level cause such as a Base64 failure.
[[noreturn]] void ThrowNotConvertible(const char* typeName, const std::string& path,
                                      std::exception_ptr inner = nullptr) {
  throw Core::JsonException(
      std::string("The JSON value could not be converted to ") + typeName + ". Path: " + path + ".",
      std::move(inner));
}

// Paths grow by one segment per level, e.g. "$" then "$.Certificate" then
// "$.Certificate.RsaKeyInfo.Modulus".
std::string MemberPath(const std::string& parent, std::string_view name) {
  return parent + "." + std::string(name);
}

// Only a string in the hyphenated D layout is accepted; a number, null or any other layout fails
// naming Guid.
Core::Guid ReadGuid(const JsonValue& value, const std::string& path) {
  if (value.IsString()) {
    if (auto guid = Core::Guid::TryParseExactD(value.Text())) return *guid;
  }
  ThrowNotConvertible("Guid", path);
}

// Accepts a number that AsInt64 yields within the 32-bit range; 2147483648, or a number AsInt64
// does not yield, fails naming `typeName`, so an enum's failure names the enum rather than Int32.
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
  // A string must match a listed name ignoring ASCII case ("x509" reads as X509); an unlisted
  // string fails at once and is not tried as a number.
  if (value.IsString()) {
    for (const auto& [name, member] : members) {
      if (Core::EqualsIgnoreCaseAscii(value.Text(), name)) return member;
    }
    ThrowNotConvertible(typeName, path);
  }
  // The number is cast without checking it against the listed members, so 7 becomes an enum value
  // with no name.
  if (value.IsNumber()) return static_cast<E>(ReadInt32(value, typeName, path));
  ThrowNotConvertible(typeName, path);
}

// Null reads as absent, which the record's constructor then reports through NullGuard rather than
// as a format failure.
std::optional<std::string> ReadString(const JsonValue& value, const std::string& path) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsString()) ThrowNotConvertible("String", path);
  return value.Text();
}

Models::SharedBytes ReadBytes(const JsonValue& value, const std::string& path) {
  // Null gives a null pointer; a string must be strict Base64 with no white space.
  if (value.IsNull()) return nullptr;
  if (!value.IsString()) ThrowNotConvertible("byte[]", path);
  try {
    return Models::MakeSharedBytes(Core::DecodeBase64(value.Text(), /*allowWhiteSpace=*/false));
  } catch (const Core::FormatException&) {
    // The Base64 failure becomes the inner exception, so the path is reported and the cause kept.
    ThrowNotConvertible("byte[]", path, std::current_exception());
  }
}

Models::SharedBytesList ReadBytesList(const JsonValue& value, const std::string& path) {
  if (value.IsNull()) return nullptr;
  if (!value.IsArray()) ThrowNotConvertible("List<byte[]>", path);
  std::vector<Models::SharedBytes> list;
  list.reserve(value.Items().size());
  // Each element's path carries its index, e.g.
  // "$.Certificate.X509CertificateChainLeafToRootBytes[2]"; a null element stays a null entry in
  // the list.
  for (size_t i = 0; i < value.Items().size(); ++i) {
    list.push_back(ReadBytes(value.Items()[i], path + "[" + std::to_string(i) + "]"));
  }
  return std::make_shared<const std::vector<Models::SharedBytes>>(std::move(list));
}

// The value of a record member that holds a nested record, when it is not
// an object (objects are read member by member): null reads as absent,
// anything else is a format failure.
void CheckAbsentRecord(const JsonValue& value, const char* typeName, const std::string& path) {
  if (!value.IsNull()) ThrowNotConvertible(typeName, path);
}

// One object of the input being read: it takes its members as they arrive
// and becomes its record when the object ends.
class RecordReader {
 public:
  explicit RecordReader(std::string path) : path_(std::move(path)) {}
  virtual ~RecordReader() = default;
  // The reader for a nested record held by member `name`, or null when the
  // member holds no record (its value then arrives whole through Member).
  virtual std::unique_ptr<RecordReader> Nested(std::string_view name) = 0;
  // Each reader below ignores names it does not know, and a member that arrives twice is read
  // twice, the last value winning.
  virtual void Member(std::string_view name, const JsonValue& value) = 0;
  // Builds the record and hands it to `parent` (null for the root).
  virtual void End(RecordReader* parent) = 0;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const { return MemberPath(path_, name); }

 private:
  std::string path_;
};

class RsaKeyInfoReader : public RecordReader {
 public:
  using RecordReader::RecordReader;
  std::unique_ptr<RecordReader> Nested(std::string_view) override { return nullptr; }
  void Member(std::string_view name, const JsonValue& value) override {
    if (name == "PublicExponent") {
      publicExponent_ = ReadBytes(value, PathOf(name));
    } else if (name == "Modulus") {
      modulus_ = ReadBytes(value, PathOf(name));
    }
  }
  void End(RecordReader* parent) override;

 private:
  Models::SharedBytes publicExponent_, modulus_;
};

class EcdsaKeyInfoReader : public RecordReader {
 public:
  using RecordReader::RecordReader;
  std::unique_ptr<RecordReader> Nested(std::string_view) override { return nullptr; }
  void Member(std::string_view name, const JsonValue& value) override {
    if (name == "CurveOid") curveOid_ = ReadString(value, PathOf(name));
  }
  void End(RecordReader* parent) override;

 private:
  std::optional<std::string> curveOid_;
};

class MldsaKeyInfoReader : public RecordReader {
 public:
  using RecordReader::RecordReader;
  std::unique_ptr<RecordReader> Nested(std::string_view) override { return nullptr; }
  void Member(std::string_view name, const JsonValue& value) override {
    if (name == "ParameterSet") {
      parameterSet_ =
          ReadEnum<Models::MldsaParameterSet>(value, "MldsaParameterSet",
                                              {{"Mldsa44", Models::MldsaParameterSet::Mldsa44},
                                               {"Mldsa65", Models::MldsaParameterSet::Mldsa65},
                                               {"Mldsa87", Models::MldsaParameterSet::Mldsa87}},
                                              PathOf(name));
    }
  }
  void End(RecordReader* parent) override;

 private:
  // Stands for a ParameterSet missing from the object; a missing member is not reported.
  Models::MldsaParameterSet parameterSet_ = Models::MldsaParameterSet::Mldsa44;
};

class CertificateReader : public RecordReader {
 public:
  using RecordReader::RecordReader;
  // Only these three members open nested readers; any other member holding an object gets null, so
  // its value arrives whole through Member.
  std::unique_ptr<RecordReader> Nested(std::string_view name) override {
    if (name == "RsaKeyInfo") return std::make_unique<RsaKeyInfoReader>(PathOf(name));
    if (name == "EcdsaKeyInfo") return std::make_unique<EcdsaKeyInfoReader>(PathOf(name));
    if (name == "MldsaKeyInfo") return std::make_unique<MldsaKeyInfoReader>(PathOf(name));
    return nullptr;
  }
  void Member(std::string_view name, const JsonValue& value) override {
    const std::string memberPath = PathOf(name);
    if (name == "Type") {
      type_ = ReadEnum<Api::CertificateType>(
          value, "CertificateType",
          {{"X509", Api::CertificateType::X509}, {"GpgKey", Api::CertificateType::GpgKey}},
          memberPath);
    } else if (name == "CertificateBytes") {
      certificateBytes_ = ReadBytes(value, memberPath);
    } else if (name == "KeyAlgorithmGroup") {
      group_ = ReadEnum<Api::KeyAlgorithmGroup>(value, "KeyAlgorithmGroup",
                                                {{"Rsa", Api::KeyAlgorithmGroup::Rsa},
                                                 {"Ecdsa", Api::KeyAlgorithmGroup::Ecdsa},
                                                 {"Mldsa", Api::KeyAlgorithmGroup::Mldsa}},
                                                memberPath);
    } else if (name == "KeySizeInBits") {
      keySizeInBits_ = ReadInt32(value, "Int32", memberPath);
    } else if (name == "PublicKeyBytes") {
      publicKeyBytes_ = ReadBytes(value, memberPath);
    } else if (name == "RsaKeyInfo") {
      // A key info given as null clears a record that an earlier object under the same name built;
      // any other value that is not an object fails.
      CheckAbsentRecord(value, "RsaKeyInfo", memberPath);
      rsa_.reset();
    } else if (name == "EcdsaKeyInfo") {
      CheckAbsentRecord(value, "EcdsaKeyInfo", memberPath);
      ecdsa_.reset();
    } else if (name == "MldsaKeyInfo") {
      CheckAbsentRecord(value, "MldsaKeyInfo", memberPath);
      mldsa_.reset();
    } else if (name == "X509CertificateChainLeafToRootBytes") {
      chain_ = ReadBytesList(value, memberPath);
    }
  }
  void End(RecordReader* parent) override;

  // Public so that the nested readers' End can fill them in.
  std::optional<Models::RsaKeyInfo> rsa_;
  std::optional<Models::EcdsaKeyInfo> ecdsa_;
  std::optional<Models::MldsaKeyInfo> mldsa_;

 private:
  // Defaults stand for members missing from the JSON; unlike the bytes and strings, which stay
  // null, these leave no trace of being absent.
  Api::CertificateType type_ = Api::CertificateType::X509;
  Models::SharedBytes certificateBytes_;
  Api::KeyAlgorithmGroup group_ = Api::KeyAlgorithmGroup::Rsa;
  int32_t keySizeInBits_ = 0;
  Models::SharedBytes publicKeyBytes_;
  Models::SharedBytesList chain_;
};

class InputReader : public RecordReader {
 public:
  // The root's path is "$"; the finished record goes through `result`, which points into the
  // handler that owns this reader.
  explicit InputReader(std::optional<CommunicationChannelInput>* result)
      : RecordReader("$"), result_(result) {}
  std::unique_ptr<RecordReader> Nested(std::string_view name) override {
    if (name == "Certificate") return std::make_unique<CertificateReader>(PathOf(name));
    return nullptr;
  }
  void Member(std::string_view name, const JsonValue& value) override {
    const std::string memberPath = PathOf(name);
    if (name == "SignServiceCertificateId") {
      certificateId_ = ReadGuid(value, memberPath);
    } else if (name == "TraceparentId") {
      traceparentId_ = ReadString(value, memberPath);
    } else if (name == "ApiUrl") {
      apiUrl_ = ReadString(value, memberPath);
    } else if (name == "BasicAuthenticationUsername") {
      username_ = ReadString(value, memberPath);
    } else if (name == "BasicAuthenticationPassword") {
      password_ = ReadString(value, memberPath);
    } else if (name == "Certificate") {
      CheckAbsentRecord(value, "Certificate", memberPath);
      certificate_.reset();
    }
  }
  // Passing possibly absent strings and certificate lets the constructor's NullGuard checks report
  // the first missing member; a missing SignServiceCertificateId stays the default Guid.
  void End(RecordReader*) override {
    result_->emplace(certificateId_, std::move(traceparentId_), std::move(apiUrl_),
                     std::move(username_), std::move(password_), std::move(certificate_));
  }

  std::optional<Models::Certificate> certificate_;

 private:
  std::optional<CommunicationChannelInput>* result_;
  Core::Guid certificateId_;
  std::optional<std::string> traceparentId_, apiUrl_, username_, password_;
};

// These casts rest on the tree the Nested methods build: key info readers are created only by a
// CertificateReader, and that only by an InputReader.
void RsaKeyInfoReader::End(RecordReader* parent) {
  static_cast<CertificateReader*>(parent)->rsa_.emplace(std::move(publicExponent_),
                                                        std::move(modulus_));
}
void EcdsaKeyInfoReader::End(RecordReader* parent) {
  static_cast<CertificateReader*>(parent)->ecdsa_.emplace(std::move(curveOid_));
}
void MldsaKeyInfoReader::End(RecordReader* parent) {
  static_cast<CertificateReader*>(parent)->mldsa_.emplace(parameterSet_);
}
// Runs after the nested readers' End calls, so whichever key info objects appeared are already in
// rsa_, ecdsa_ and mldsa_.
void CertificateReader::End(RecordReader* parent) {
  static_cast<InputReader*>(parent)->certificate_.emplace(
      type_, std::move(certificateBytes_), group_, keySizeInBits_, std::move(publicKeyBytes_),
      std::move(rsa_), std::move(ecdsa_), std::move(mldsa_), std::move(chain_));
}

// Feeds the reader's objects to the record readers as the parser reads them.
class InputHandler : public Core::JsonObjectHandler {
 public:
  // An object with no member name starts an InputReader writing into `result_`; a named one asks
  // the innermost open reader, and returning false leaves the parser to deliver the value whole
  // through Member.
  bool StartObject(std::optional<std::string_view> member) override {
    if (!member) {
      readers_.push_back(std::make_unique<InputReader>(&result_));
      return true;
    }
    std::unique_ptr<RecordReader> nested = readers_.back()->Nested(*member);
    if (!nested) return false;
    readers_.push_back(std::move(nested));
    return true;
  }
  void Member(std::string_view name, JsonValue value) override {
    readers_.back()->Member(name, value);
  }
  void EndObject() override {
    // The ended reader is popped first so that the top of the stack is its parent; an empty stack
    // means it was the root, which gets null.
    std::unique_ptr<RecordReader> ended = std::move(readers_.back());
    readers_.pop_back();
    ended->End(readers_.empty() ? nullptr : readers_.back().get());
  }

  std::optional<CommunicationChannelInput>& Result() { return result_; }

 private:
  std::vector<std::unique_ptr<RecordReader>> readers_;
  std::optional<CommunicationChannelInput> result_;
};

// Writes the enum's JSON name when JsonText knows one, otherwise its number, the two forms
// ReadEnum accepts.
template <class E>
void WriteEnum(Core::JsonWriter& writer, E value) {
  if (auto text = JsonText(value)) {
    writer.String(*text);
  } else {
    writer.Int(static_cast<int>(value));
  }
}

}  // namespace

// Returns nullopt only for a top-level JSON null, which ReadInputFileAsync turns into its own
// failure.
std::optional<CommunicationChannelInput>
CommunicationChannelJsonSerializerContext::DeserializeInput(std::string_view utf8) {
  // The reader removes the one leading byte-order mark the file may have.
  InputHandler handler;
  JsonValue root = Core::ParseJson(utf8, {}, handler);
  if (handler.Result()) return std::move(handler.Result());
  // A root that is neither an object nor null, such as an array or a number, fails as not
  // convertible at "$".
  if (!root.IsNull()) ThrowNotConvertible("CommunicationChannelInput", "$");
  return std::nullopt;
}

// Members are written in a fixed order and each is always present, an absent value as JSON null;
// the caller adds the line end.
std::string CommunicationChannelJsonSerializerContext::SerializeOutputEntry(
    const CommunicationChannelOutputEntry& entry) {
  Core::JsonWriter writer;
  writer.StartObject();
  writer.Key("Result");
  WriteEnum(writer, entry.Result());
  writer.Key("FunctionName").String(entry.FunctionName());
  writer.Key("Timestamp").UInt(entry.Timestamp());
  writer.Key("ErrorCode");
  // Absent error details give "ErrorCode": null, while present ones always carry all four keys,
  // with null for each absent part.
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
  // Written as the Guid's text form, the same form ReadGuid parses on input.
  if (entry.SignServiceCertificateId()) {
    writer.String(entry.SignServiceCertificateId()->ToString());
  } else {
    writer.Null();
  }
  writer.EndObject();
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
