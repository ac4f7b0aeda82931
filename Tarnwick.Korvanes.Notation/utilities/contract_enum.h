#pragma once
// The enumerations of the Notation plugin contract. Each member has a number,
// a member name (its text form in messages and logs) and a contract string
// (its JSON form). An enumeration is stored as a 32-bit signed integer, and a
// value that names no member is carried along unchanged.
//
// Each enumeration `E` provides `const ContractEnumDescription&
// DescribeContractEnum(E)` in its own namespace; the templates below find it
// by argument-dependent lookup.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base_library/core/json_value.h"
#include "base_library/core/json_writer.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

struct ContractEnumMember {
  int32_t number;
  std::string_view memberName;
  std::string_view contractString;
};

struct ContractEnumDescription {
  // Full type name, shown in reading errors.
  std::string_view typeName;
  std::span<const ContractEnumMember> members;

  const ContractEnumMember* FindByNumber(int32_t number) const;
  const ContractEnumMember* FindByContractString(std::string_view text) const;
};

// The member name, or the number in decimal when no member has it.
std::string ContractEnumToString(const ContractEnumDescription& description, int32_t value);

// Writes the contract string in quotes, or a bare JSON number when no member
// has the value.
void WriteContractEnum(Core::JsonWriter& writer, const ContractEnumDescription& description,
                       int32_t value);

// Reads one enumeration value: a JSON integer within the 32-bit range (also
// one that names no member); or a JSON string that, with white space at both
// ends ignored, is a contract string (letter case significant), an
// optionally signed decimal integer within the 32-bit range, or contract
// strings separated by commas (the value is the bitwise OR of their
// numbers). Anything else, null included, fails with `Core::JsonException`
// naming the type and `path`.
int32_t ReadContractEnum(const Core::JsonValue& value, const ContractEnumDescription& description,
                         std::string_view path);

template <class E>
std::string ContractEnumToString(E value) {
  return ContractEnumToString(DescribeContractEnum(value), static_cast<int32_t>(value));
}

template <class E>
std::optional<std::string_view> ContractString(E value) {
  const ContractEnumMember* member =
      DescribeContractEnum(value).FindByNumber(static_cast<int32_t>(value));
  if (member == nullptr) return std::nullopt;
  return member->contractString;
}

template <class E>
void WriteContractEnum(Core::JsonWriter& writer, E value) {
  WriteContractEnum(writer, DescribeContractEnum(value), static_cast<int32_t>(value));
}

template <class E>
E ReadContractEnum(const Core::JsonValue& value, std::string_view path) {
  return static_cast<E>(ReadContractEnum(value, DescribeContractEnum(E{}), path));
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
