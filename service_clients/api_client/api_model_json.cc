/*
 * Implements the non-template readers and writers that the member-table templates in the header
 * call for texts, GUIDs, 32-bit integers and Base64 bytes. Each writer for an optional emits JSON
 * null when the value is empty. Each reader for an optional resets it on JSON null. Otherwise a
 * reader stores the converted value or calls ThrowMemberError, so a reading failure becomes a
 * Core::JsonException that names the member.
 */
#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Application::Clients::ApiClient::Detail {

void ThrowMemberError(std::string_view member, std::string_view targetType,
                      const Core::JsonValue& found) {
  std::string message = "The JSON value of member '";
  message += member;
  message += "' could not be converted to ";
  message += targetType;
  message += " (found ";
  message += Core::JsonKindName(found.kind());
  if (found.IsString()) {
    message += " \"";
    message += Core::EscapeJsonString(found.Text().substr(0, 64));
    message += "\"";
  } else if (found.IsNumber()) {
    message += " " + found.Text();
  }
  message += ").";
  throw Core::JsonException(message);
}

void WriteValue(Core::JsonWriter& w, const std::optional<std::string>& value) {
  if (value) {
    w.String(*value);
  } else {
    w.Null();
  }
}

void WriteValue(Core::JsonWriter& w, const Core::Guid& value) {
  // The writer uses the unescaped path because the 36-character GUID text has nothing to escape.
  w.UnescapedString(value.ToString());
}

void WriteValue(Core::JsonWriter& w, const std::optional<Core::Guid>& value) {
  if (value) {
    WriteValue(w, *value);
  } else {
    w.Null();
  }
}

void WriteValue(Core::JsonWriter& w, int32_t value) { w.Int(value); }

void WriteValue(Core::JsonWriter& w, const std::optional<Core::Bytes>& value) {
  if (value) {
    // The Base64 text goes out unescaped, so its "+" and "/" appear as they are.
    w.UnescapedString(Core::EncodeBase64(*value));
  } else {
    w.Null();
  }
}

void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<std::string>& out) {
  if (v.IsNull()) {
    out.reset();
  } else if (v.IsString()) {
    out = v.Text();
  } else {
    ThrowMemberError(member, "a string", v);
  }
}

void ReadValue(const Core::JsonValue& v, std::string_view member, Core::Guid& out) {
  if (v.IsString()) {
    // A non-string, or a string that TryParseExactD rejects, falls through to the same error.
    if (auto guid = Core::Guid::TryParseExactD(v.Text())) {
      out = *guid;
      return;
    }
  }
  ThrowMemberError(member, "a GUID", v);
}

void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<Core::Guid>& out) {
  if (v.IsNull()) {
    out.reset();
    return;
  }
  // Delegating keeps one parsing rule and one message for the plain and the optional GUID.
  Core::Guid guid;
  ReadValue(v, member, guid);
  out = guid;
}

void ReadValue(const Core::JsonValue& v, std::string_view member, int32_t& out) {
  // AsInt64 must give a value, and that value must fit 32 bits. For example, 2147483648 fails the
  // range test and throws.
  if (auto number = v.AsInt64(); number && *number >= INT32_MIN && *number <= INT32_MAX) {
    out = static_cast<int32_t>(*number);
    return;
  }
  ThrowMemberError(member, "a 32-bit integer", v);
}

void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<Core::Bytes>& out) {
  if (v.IsNull()) {
    out.reset();
    return;
  }
  if (v.IsString()) {
    try {
      // A FormatException from the decoder is caught here, so a bad Base64 text fails as a
      // JsonException and not as a different exception kind.
      out = Core::DecodeBase64(v.Text(), false);
      return;
    } catch (const Core::FormatException&) {
      // Reported below as a JSON failure like every other reading error.
    }
  }
  ThrowMemberError(member, "Base64 bytes", v);
}

}  // namespace Tarnwick::Application::Clients::ApiClient::Detail
