/*
 * Converts contract enumeration values between their 32-bit numbers, member names and JSON forms,
 * driven only by a ContractEnumDescription table. Lookups scan the members span linearly and
 * return the first match. Reading tries, in order, a JSON number, an exact contract string, a
 * decimal integer string, and finally a comma-separated list of contract strings whose numbers are
 * OR-ed together. Each rejection goes through ThrowNotConvertible, which names the type, the JSON
 * kind found and the path.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

#include <charconv>
#include <limits>

#include "base_library/core/exception.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

[[noreturn]] void ThrowNotConvertible(const Core::JsonValue& value,
                                      const ContractEnumDescription& description,
                                      std::string_view path) {
  throw Core::JsonException(
      "The JSON value could not be converted to " + std::string(description.typeName) + " (found " +
      Core::JsonKindName(value.kind()) + "). Path: " + std::string(path) + ".");
}

// True for an optional single sign followed by at least one ASCII digit. "", "+", "-" and "1a"
// give false.
bool IsSignedDecimalInteger(std::string_view text) {
  size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The value of a signed decimal integer text, or none when it lies outside
// the 32-bit range.
std::optional<int32_t> ParseInt32(std::string_view text) {
  // Precondition: the text passed IsSignedDecimalInteger, so it is not empty. from_chars rejects a
  // leading '+', hence the strip; a '-' stays for from_chars to parse.
  if (text[0] == '+') text.remove_prefix(1);
  int32_t number = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // Out of range gives result_out_of_range: "2147483648" yields no value, while "-2147483648"
  // parses.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

const ContractEnumMember* ContractEnumDescription::FindByNumber(int32_t number) const {
  for (const auto& member : members) {
    if (member.number == number) return &member;
  }
  return nullptr;
}

const ContractEnumMember* ContractEnumDescription::FindByContractString(
    std::string_view text) const {
  for (const auto& member : members) {
    if (member.contractString == text) return &member;
  }
  return nullptr;
}

std::string ContractEnumToString(const ContractEnumDescription& description, int32_t value) {
  const ContractEnumMember* member = description.FindByNumber(value);
  return member != nullptr ? std::string(member->memberName) : std::to_string(value);
}

void WriteContractEnum(Core::JsonWriter& writer, const ContractEnumDescription& description,
                       int32_t value) {
  const ContractEnumMember* member = description.FindByNumber(value);
  if (member != nullptr) {
    writer.String(member->contractString);
  } else {
    writer.Int(value);
  }
}

int32_t ReadContractEnum(const Core::JsonValue& value, const ContractEnumDescription& description,
                         std::string_view path) {
  if (value.IsNumber()) {
    std::optional<int64_t> number = value.AsInt64();
    // No value from AsInt64, or a value outside int32, both fail; for example 3000000000 is
    // rejected.
    if (!number || *number < std::numeric_limits<int32_t>::min() ||
        *number > std::numeric_limits<int32_t>::max()) {
      ThrowNotConvertible(value, description, path);
    }
    return static_cast<int32_t>(*number);
  }
  if (!value.IsString()) ThrowNotConvertible(value, description, path);

  std::string_view text = Core::TrimWhiteSpace(value.Text());
  // An exact member match is tried before numeric parsing, so a member whose contract string is
  // all digits is read by its member number.
  if (const ContractEnumMember* member = description.FindByContractString(text)) {
    return member->number;
  }
  if (IsSignedDecimalInteger(text)) {
    std::optional<int32_t> number = ParseInt32(text);
    if (!number) ThrowNotConvertible(value, description, path);
    return *number;
  }
  // Each comma-separated part must name a member. With members A=1 and B=4, "A, B" reads as 5. A
  // single word that names no member also ends up here and fails.
  int32_t combined = 0;
  for (const std::string& part : Core::Split(text, ',')) {
    const ContractEnumMember* member = description.FindByContractString(Core::TrimWhiteSpace(part));
    if (member == nullptr) ThrowNotConvertible(value, description, path);
    combined |= member->number;
  }
  return combined;
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
