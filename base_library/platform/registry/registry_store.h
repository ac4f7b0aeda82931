#pragma once
// A file-backed registry, read only: hives of keys and typed values, in the
// registry's own naming (HKEY_CURRENT_USER, REG_SZ, ...).
//
// Each hive is one JSON file: HKEY_CURRENT_USER lives in the user's folder
// ("<user config>/registry/HKEY_CURRENT_USER.json"), every other hive in the
// machine-wide folder ("<system config>/registry/<HIVE>.json"). A hive file is
// one JSON object that maps key paths (the part after the hive,
// backslash-separated) to objects of values; each value is
// {"type": "REG_SZ" | "REG_EXPAND_SZ" | "REG_DWORD" | "REG_QWORD" |
// "REG_MULTI_SZ" | "REG_BINARY", "data": ...} with a string, a string, a
// number, a number, an array of strings and Base64 text as data. Key and
// value names compare without regard to letter case; the value named ""
// is the key's default value. The store only reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Platform::Registry {

enum class RegistryHive {
  kClassesRoot,
  kCurrentUser,
  kLocalMachine,
  kUsers,
  kPerformanceData,
  kCurrentConfig,
};

enum class RegistryValueKind { kString, kExpandString, kDWord, kQWord, kMultiString, kBinary };

struct RegistryValue {
  RegistryValueKind Kind = RegistryValueKind::kString;
  // kString and kExpandString: std::string (an expandable string already
  // expanded); kDWord: uint32_t; kQWord: uint64_t; kMultiString: the list;
  // kBinary: the bytes.
  std::variant<std::string, uint32_t, uint64_t, std::vector<std::string>, Core::Bytes> Data;

  // The text of a string or expandable string value; null for other kinds.
  const std::string* AsString() const;
};

class RegistryStore {
 public:
  // `environment` supplies the folder locations and the references of
  // expandable strings; it must outlive the store.
  explicit RegistryStore(const IEnvironmentReader& environment = ProcessEnvironment());

  // Reads one value. `keyName` starts with a hive name (any letter case),
  // optionally followed by a backslash and the subkey path; an empty
  // `valueName` selects the key's default value. A missing hive file, key or
  // value gives none.
  // Failures: a key name that does not start with a hive name is an
  // `ArgumentException`; a hive file the user may not read is a
  // `SecurityException`; a hive file that is not in the format above, or
  // another read error, is an `IOException`.
  std::optional<RegistryValue> GetValue(std::string_view keyName, std::string_view valueName) const;

  // The file that holds a hive, or none when the user folder is unknown.
  std::optional<std::filesystem::path> HiveFile(RegistryHive hive) const;

 private:
  const IEnvironmentReader& environment_;
};

// Replaces every %NAME% whose variable is set with its value; references to
// unset variables and single "%" stay as they are.
std::string ExpandEnvironmentReferences(std::string_view text,
                                        const IEnvironmentReader& environment);

}  // namespace Tarnwick::Platform::Registry
