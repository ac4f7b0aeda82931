#pragma once
// The wire JSON of the REST API's models, driven by a member table that each
// model declares (`static constexpr auto JsonMembers()`, a tuple of
// `JsonMember`s in declaration order).
//
// Writing: compact, every member in table order under its JSON name, absent
// values as null, GUIDs in the 36-character lower-case form, byte members as
// plain Base64 (their "+" and "/" are not escaped), texts with the default
// escaping, enumerations by member name.
//
// Reading is strict: member names match exactly and unknown members are
// skipped; a missing member keeps the model's default; null is accepted only
// for nullable members; enumerations only as member names, GUIDs only in the
// hyphenated form, bytes only as standard Base64, integers only as JSON
// numbers. Every reading failure is a `Core::JsonException`.
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/guid.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/json_writer.h"

namespace Tarnwick::Application::Clients::ApiClient {

// One member of a model's JSON form.
template <class T, class M>
struct JsonMember {
  std::string_view Name;
  M T::*Pointer;
};

template <class T, class M>
constexpr JsonMember<T, M> Member(std::string_view name, M T::*pointer) {
  return {name, pointer};
}

// The member names of an API enumeration, indexed by the member's number, and
// the enumeration's name for messages. Specialised next to each enumeration.
template <class E>
struct ApiEnumTraits;

template <class E>
concept ApiEnum = std::is_enum_v<E> && requires {
  { ApiEnumTraits<E>::kNames.size() } -> std::convertible_to<size_t>;
  { ApiEnumTraits<E>::kTypeName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept ApiModel = requires {
  T::JsonMembers();
};

// The member's name, or nothing for a value that names no member.
template <ApiEnum E>
std::optional<std::string_view> EnumMemberName(E value) {
  const auto& names = ApiEnumTraits<E>::kNames;
  auto index = static_cast<std::underlying_type_t<E>>(value);
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return std::nullopt;
  return names[static_cast<size_t>(index)];
}

// Exact member-name lookup.
template <ApiEnum E>
std::optional<E> ParseEnumMember(std::string_view name) {
  const auto& names = ApiEnumTraits<E>::kNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

namespace Detail {

[[noreturn]] void ThrowMemberError(std::string_view member, std::string_view targetType,
                                   const Core::JsonValue& found);

void WriteValue(Core::JsonWriter& w, const std::optional<std::string>& value);
void WriteValue(Core::JsonWriter& w, const Core::Guid& value);
void WriteValue(Core::JsonWriter& w, const std::optional<Core::Guid>& value);
void WriteValue(Core::JsonWriter& w, int32_t value);
void WriteValue(Core::JsonWriter& w, const std::optional<Core::Bytes>& value);

void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<std::string>& out);
void ReadValue(const Core::JsonValue& v, std::string_view member, Core::Guid& out);
void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<Core::Guid>& out);
void ReadValue(const Core::JsonValue& v, std::string_view member, int32_t& out);
void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<Core::Bytes>& out);

template <ApiEnum E>
void WriteValue(Core::JsonWriter& w, E value) {
  if (auto name = EnumMemberName(value)) {
    w.String(*name);
  } else {
    w.Int(static_cast<int64_t>(value));
  }
}

template <ApiEnum E>
void WriteValue(Core::JsonWriter& w, const std::optional<E>& value) {
  if (value) {
    WriteValue(w, *value);
  } else {
    w.Null();
  }
}

template <ApiModel T>
void WriteValue(Core::JsonWriter& w, const T& model);

template <ApiModel T>
void WriteValue(Core::JsonWriter& w, const std::optional<T>& model) {
  if (model) {
    WriteValue(w, *model);
  } else {
    w.Null();
  }
}

template <ApiModel T>
void WriteValue(Core::JsonWriter& w, const std::optional<std::vector<T>>& items) {
  if (!items) {
    w.Null();
    return;
  }
  w.StartArray();
  for (const auto& item : *items) WriteValue(w, item);
  w.EndArray();
}

template <ApiModel T>
void WriteValue(Core::JsonWriter& w, const T& model) {
  w.StartObject();
  std::apply(
      [&](const auto&... members) {
        ((w.Key(members.Name), WriteValue(w, model.*(members.Pointer))), ...);
      },
      T::JsonMembers());
  w.EndObject();
}

template <ApiEnum E>
void ReadValue(const Core::JsonValue& v, std::string_view member, E& out) {
  if (v.IsString()) {
    if (auto parsed = ParseEnumMember<E>(v.Text())) {
      out = *parsed;
      return;
    }
  }
  ThrowMemberError(member, ApiEnumTraits<E>::kTypeName, v);
}

template <ApiEnum E>
void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<E>& out) {
  if (v.IsNull()) {
    out.reset();
    return;
  }
  E value{};
  ReadValue(v, member, value);
  out = value;
}

template <ApiModel T>
T ReadModel(const Core::JsonValue& v, std::string_view member);

template <ApiModel T>
void ReadValue(const Core::JsonValue& v, std::string_view member, std::optional<T>& out) {
  if (v.IsNull()) {
    out.reset();
    return;
  }
  out = ReadModel<T>(v, member);
}

template <ApiModel T>
void ReadValue(const Core::JsonValue& v, std::string_view member,
               std::optional<std::vector<T>>& out) {
  if (v.IsNull()) {
    out.reset();
    return;
  }
  if (!v.IsArray()) ThrowMemberError(member, "an array", v);
  std::vector<T> items;
  items.reserve(v.Items().size());
  for (const auto& item : v.Items()) items.push_back(ReadModel<T>(item, member));
  out = std::move(items);
}

template <ApiModel T>
T ReadModel(const Core::JsonValue& v, std::string_view member) {
  if (!v.IsObject()) ThrowMemberError(member, T::kTypeName, v);
  T model{};
  std::apply(
      [&](const auto&... members) {
        auto readOne = [&](const auto& m) {
          if (const Core::JsonValue* found = v.Find(m.Name)) {
            ReadValue(*found, m.Name, model.*(m.Pointer));
          }
        };
        (readOne(members), ...);
      },
      T::JsonMembers());
  return model;
}

}  // namespace Detail

// Appends the model's wire form to a writer (for nesting into larger documents).
template <ApiModel T>
void WriteJson(Core::JsonWriter& writer, const T& model) {
  Detail::WriteValue(writer, model);
}

// The model's compact wire form.
template <ApiModel T>
std::string ToJson(const T& model) {
  Core::JsonWriter writer;
  Detail::WriteValue(writer, model);
  return writer.Take();
}

// Reads a model from a parsed JSON object. A value that is not an object
// (null included) fails: the caller decides what a null document means.
template <ApiModel T>
T FromJson(const Core::JsonValue& value) {
  return Detail::ReadModel<T>(value, "$");
}

// Parses a JSON text (no comments, no trailing commas) and reads a model.
template <ApiModel T>
T FromJson(std::string_view text) {
  return FromJson<T>(Core::ParseJson(text));
}

}  // namespace Tarnwick::Application::Clients::ApiClient
