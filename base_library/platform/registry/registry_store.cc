/*
 * Reads typed values from JSON files named after Windows registry hives, one file per hive.
 * GetValue splits the key name into hive and subkey and locates the hive file: the current user's
 * hive lives under the user folder, and every other hive under the machine folder. It parses that
 * file again on every call, finds the key and then the value, both without regard to letter case,
 * and converts the value by its declared type. The store's environment is used both to locate the
 * folders and to expand REG_EXPAND_SZ text.
 */
#include "base_library/platform/registry/registry_store.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/text.h"
#include "base_library/platform/environment/platform_directories.h"

namespace Tarnwick::Platform::Registry {
namespace {

struct HiveName {
  RegistryHive hive;
  const char* name;
};
// This table is shared by NameOf and GetValue, and its names double as the hive file names.
constexpr std::array<HiveName, 6> kHives{{
    {RegistryHive::kClassesRoot, "HKEY_CLASSES_ROOT"},
    {RegistryHive::kCurrentUser, "HKEY_CURRENT_USER"},
    {RegistryHive::kLocalMachine, "HKEY_LOCAL_MACHINE"},
    {RegistryHive::kUsers, "HKEY_USERS"},
    {RegistryHive::kPerformanceData, "HKEY_PERFORMANCE_DATA"},
    {RegistryHive::kCurrentConfig, "HKEY_CURRENT_CONFIG"},
}};

// A hive missing from the table maps to the empty name, which HiveFile turns into a file named
// ".json".
const char* NameOf(RegistryHive hive) {
  for (const auto& h : kHives) {
    if (h.hive == hive) return h.name;
  }
  return "";
}

// Backslash-separated path with empty segments dropped, so that "A\\B\" and
// "A\B" name the same key.
std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  for (const std::string& segment : Core::Split(path, '\\')) {
    if (segment.empty()) continue;
    if (!out.empty()) out.push_back('\\');
    out += segment;
  }
  return out;
}

[[noreturn]] void ThrowMalformed(const std::filesystem::path& file, const std::string& reason) {
  throw Core::IOException("The registry hive file '" + file.string() + "' is not valid: " + reason);
}

// The hive file's root object, or none when the file does not exist.
std::optional<Core::JsonValue> ReadHiveFile(const std::filesystem::path& file) {
  // Only a regular file is read: a FIFO planted in its place would block.
  Core::UniqueFd fd = Core::OpenRegularFile(file, O_RDONLY);
  if (!fd) {
    // errno is saved before any other call can change it. A missing file, or a missing folder on
    // its path, means the hive holds no values rather than an error.
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::nullopt;
    // Denied access becomes a security failure whose message does not name the file.
    if (err == EACCES || err == EPERM) {  // EPERM: not a regular file
      throw Core::SecurityException("Requested registry access is not allowed.");
    }
    Core::ThrowForErrno(err, file.string());
  }
  std::string text = Core::ReadToEnd(fd, file.string());
  Core::JsonValue root;
  // The reader skips one leading byte-order mark; a second one is an error.
  try {
    root = Core::ParseJson(text, {.allowComments = true});
  } catch (const Core::JsonException& e) {
    ThrowMalformed(file, e.Message());
  }
  // The lookups below need named members, so a root that is an array or a scalar is rejected here.
  if (!root.IsObject()) ThrowMalformed(file, "the root is not an object.");
  return root;
}

// The last member whose name matches without regard to letter case.
const Core::JsonValue* FindIgnoringCase(const Core::JsonValue& object, std::string_view name,
                                        bool keyPath) {
  const Core::JsonValue* found = nullptr;
  for (const auto& [memberName, value] : object.Members()) {
    std::string candidate = keyPath ? NormalizeKeyPath(memberName) : memberName;
    if (Core::EqualsOrdinalIgnoreCase(candidate, name)) found = &value;
  }
  return found;
}

RegistryValue ConvertValue(const Core::JsonValue& entry, const std::filesystem::path& file,
                           const IEnvironmentReader& environment) {
  if (!entry.IsObject()) ThrowMalformed(file, "a value is not an object.");
  const Core::JsonValue* type = entry.Find("type");
  const Core::JsonValue* data = entry.Find("data");
  if (type == nullptr || !type->IsString()) ThrowMalformed(file, "a value has no \"type\" text.");
  if (data == nullptr) ThrowMalformed(file, "a value has no \"data\".");
  const std::string& kind = type->Text();
  RegistryValue value;
  // Each declared type demands its own data shape. A mismatch or an unknown type raises the
  // malformed-file error naming the file.
  if (kind == "REG_SZ" || kind == "REG_EXPAND_SZ") {
    if (!data->IsString())
      ThrowMalformed(file, "the data of a " + kind + " value is not a string.");
    bool expand = kind == "REG_EXPAND_SZ";
    value.Kind = expand ? RegistryValueKind::kExpandString : RegistryValueKind::kString;
    // Expansion happens when the value is read, using the store's environment, so the file itself
    // keeps its %NAME% references.
    value.Data = expand ? ExpandEnvironmentReferences(data->Text(), environment) : data->Text();
  } else if (kind == "REG_DWORD") {
    std::optional<uint64_t> number = data->AsUInt64();
    // The number must fit in 32 bits: 4294967295 is accepted and 4294967296 is rejected.
    if (!number || *number > UINT32_MAX) {
      ThrowMalformed(file, "the data of a REG_DWORD value is not a 32-bit unsigned number.");
    }
    value.Kind = RegistryValueKind::kDWord;
    value.Data = static_cast<uint32_t>(*number);
  } else if (kind == "REG_QWORD") {
    std::optional<uint64_t> number = data->AsUInt64();
    if (!number)
      ThrowMalformed(file, "the data of a REG_QWORD value is not a 64-bit unsigned number.");
    value.Kind = RegistryValueKind::kQWord;
    value.Data = *number;
  } else if (kind == "REG_MULTI_SZ") {
    if (!data->IsArray()) ThrowMalformed(file, "the data of a REG_MULTI_SZ value is not an array.");
    std::vector<std::string> texts;
    for (const Core::JsonValue& item : data->Items()) {
      if (!item.IsString()) ThrowMalformed(file, "a REG_MULTI_SZ entry is not a string.");
      texts.push_back(item.Text());
    }
    value.Kind = RegistryValueKind::kMultiString;
    value.Data = std::move(texts);
  } else if (kind == "REG_BINARY") {
    if (!data->IsString())
      ThrowMalformed(file, "the data of a REG_BINARY value is not Base64 text.");
    try {
      // Base64 errors are rethrown as the malformed-file error, so every format problem reaches
      // the caller as one kind of exception.
      value.Data = Core::DecodeBase64(data->Text());
    } catch (const Core::FormatException&) {
      ThrowMalformed(file, "the data of a REG_BINARY value is not Base64 text.");
    }
    value.Kind = RegistryValueKind::kBinary;
  } else {
    ThrowMalformed(file, "unknown value type '" + kind + "'.");
  }
  return value;
}

}  // namespace

// Only the two string kinds answer. For them, get_if still yields null if Data holds some other
// alternative.
const std::string* RegistryValue::AsString() const {
  if (Kind != RegistryValueKind::kString && Kind != RegistryValueKind::kExpandString) {
    return nullptr;
  }
  return std::get_if<std::string>(&Data);
}

RegistryStore::RegistryStore(const IEnvironmentReader& environment) : environment_(environment) {}

std::optional<std::filesystem::path> RegistryStore::HiveFile(RegistryHive hive) const {
  std::string fileName = std::string(NameOf(hive)) + ".json";
  // With XDG_CONFIG_HOME=/c, the current user's file is
  // /c/tarnwick/registry/HKEY_CURRENT_USER.json. By default, the local machine's file is
  // /etc/tarnwick/registry/HKEY_LOCAL_MACHINE.json.
  if (hive == RegistryHive::kCurrentUser) {
    std::optional<std::filesystem::path> user = UserConfigDirectory(environment_);
    if (!user) return std::nullopt;
    return *user / "registry" / fileName;
  }
  return SystemConfigDirectory(environment_) / "registry" / fileName;
}

std::optional<RegistryValue> RegistryStore::GetValue(std::string_view keyName,
                                                     std::string_view valueName) const {
  // For HKEY_CURRENT_USER\Software\X, the hive text is HKEY_CURRENT_USER and the subkey is
  // Software\X. A name without a backslash has an empty subkey, which matches a root member whose
  // normalised name is empty.
  size_t separator = keyName.find('\\');
  std::string_view hiveText = keyName.substr(0, separator);
  std::string_view subKey =
      separator == std::string_view::npos ? std::string_view() : keyName.substr(separator + 1);
  const HiveName* hive = nullptr;
  for (const auto& h : kHives) {
    if (Core::EqualsIgnoreCaseAscii(hiveText, h.name)) hive = &h;
  }
  if (hive == nullptr) {
    throw Core::ArgumentException("Registry key name must start with a valid base key name.",
                                  "keyName");
  }

  std::optional<std::filesystem::path> file = HiveFile(hive->hive);
  if (!file) return std::nullopt;
  std::optional<Core::JsonValue> root = ReadHiveFile(*file);
  if (!root) return std::nullopt;

  const Core::JsonValue* key = FindIgnoringCase(*root, NormalizeKeyPath(subKey), true);
  if (key == nullptr) return std::nullopt;
  // The member found for a key path must itself be an object holding that key's values.
  if (!key->IsObject()) ThrowMalformed(*file, "a key is not an object.");
  const Core::JsonValue* entry = FindIgnoringCase(*key, valueName, false);
  if (entry == nullptr) return std::nullopt;
  return ConvertValue(*entry, *file, environment_);
}

// Replaces each %NAME% whose variable is set: %HOME%\x with HOME=/h gives /h\x. An empty name, as
// in %%, is never looked up and stays as it is.
std::string ExpandEnvironmentReferences(std::string_view text,
                                        const IEnvironmentReader& environment) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    // A lone or final % has no partner, so the rest of the text from pos is copied unchanged.
    if (open == std::string_view::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    std::string name(text.substr(open + 1, close - open - 1));
    std::optional<std::string> value = name.empty() ? std::nullopt : environment.Get(name);
    if (value) {
      out += *value;
      pos = close + 1;
    } else {
      // Keep the unresolved reference; its closing "%" may open the next one.
      out.push_back('%');
      out += name;
      // Tracing %NOPE%HOME% with only HOME=/h set: %NOPE is copied, scanning resumes at the second
      // %, and %HOME% then expands, giving %NOPE/h.
      pos = close;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace Tarnwick::Platform::Registry
