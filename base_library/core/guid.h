#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::Core {

// A GUID held as its 32 hexadecimal digits in text order.
class Guid {
 public:
  Guid() = default;  // all zeros
  static Guid FromBytes(const std::array<uint8_t, 16>& bytes);
  static Guid NewGuid();

  // Any standard form: 32 digits ("N"), hyphenated 8-4-4-4-12 ("D"), "D" in
  // braces ("B") or parentheses ("P"), or the hexadecimal-groups form in
  // braces ("X"); either letter case; white space around allowed.
  static std::optional<Guid> TryParse(std::string_view text);
  // Only the 36-character hyphenated form, nothing around it.
  static std::optional<Guid> TryParseExactD(std::string_view text);

  // 36 lower-case characters, hyphens after digits 8, 12, 16 and 20.
  std::string ToString() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  bool IsEmpty() const;

  bool operator==(const Guid&) const = default;
  auto operator<=>(const Guid&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace Tarnwick::Core
