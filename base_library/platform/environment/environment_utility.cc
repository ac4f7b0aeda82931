/*
 * Gathers the facts the clients report about the process and the system. The command line is
 * rebuilt from /proc/self/cmdline by splitting at NUL bytes, quoting each argument in turn and
 * then replacing the API token in the joined text. The architecture comes from uname, the version
 * from an os-release file, and the user name from the password database. The quoting helpers only
 * append to the string they are given.
 */
#include "base_library/platform/environment/environment_utility.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/core/text.h"
#include "base_library/core/utf8.h"
#include "base_library/platform/environment/user_account.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {
namespace {

// Reports whether any character decoded from `text` counts as white space for Core::IsWhiteSpace.
bool ContainsWhiteSpace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (Core::IsWhiteSpace(Core::DecodeUtf8(text, pos))) return true;
  }
  return false;
}

// The program path: quoted only when empty or holding white space, never
// escaped, so a double quote cannot be represented.
void AppendProgramPath(std::string& out, const std::string& path) {
  if (path.find('"') != std::string::npos) {
    throw Core::ArgumentException("The argv[0] argument cannot include a double quote.");
  }
  // An empty path is written as "" so that it still fills the first argument slot.
  if (path.empty() || ContainsWhiteSpace(path)) {
    out += '"' + path + '"';
  } else {
    out += path;
  }
}

// Any other argument, quoted so that the Windows command-line parser reads
// it back unchanged.
void AppendArgument(std::string& out, const std::string& argument) {
  // A non-empty argument with no white space and no quote passes through as it is, so abc stays
  // abc, while a b becomes "a b".
  if (!argument.empty() && !ContainsWhiteSpace(argument) &&
      argument.find('"') == std::string::npos) {
    out += argument;
    return;
  }
  out += '"';
  size_t i = 0;
  while (i < argument.size()) {
    char c = argument[i++];
    if (c == '\\') {
      size_t backslashes = 1;
      while (i < argument.size() && argument[i] == '\\') {
        ++i;
        ++backslashes;
      }
      if (i == argument.size()) {
        out.append(backslashes * 2, '\\');  // before the closing quote
      } else if (argument[i] == '"') {
        out.append(backslashes * 2 + 1, '\\');
        out += '"';
        ++i;
      } else {
        out.append(backslashes, '\\');
      }
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string EnvironmentUtility::GetCommandLine(const std::string& apiTokenToRedact) {
  std::string raw = Core::ReadRegularFile("/proc/self/cmdline", "/proc/self/cmdline");
  std::vector<std::string> arguments;
  size_t start = 0;
  // The NUL after the last argument ends the loop without adding an empty argument, but an empty
  // argument between two NULs is kept.
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return GetCommandLine(apiTokenToRedact, arguments);
}

std::string EnvironmentUtility::GetCommandLine(const std::string& apiTokenToRedact,
                                               const std::vector<std::string>& arguments) {
  // The token is checked before anything is joined, so an empty token fails even when the argument
  // vector is empty.
  if (apiTokenToRedact.empty()) {
    throw Core::ArgumentException("String cannot be of zero length.", "apiTokenToRedact");
  }
  std::string commandLine;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) commandLine += ' ';
    if (i == 0) {
      AppendProgramPath(commandLine, arguments[i]);
    } else {
      AppendArgument(commandLine, arguments[i]);
    }
  }
  // Redaction runs on the joined, quoted text, so the token is replaced wherever it appears there,
  // including inside a longer argument.
  return Core::ReplaceAll(commandLine, apiTokenToRedact, Configuration::kRedactedApiToken);
}

std::string EnvironmentUtility::GetOSArchitecture() {
  utsname name{};
  if (::uname(&name) != 0) return "unknown";
  return GetOSArchitecture(name.machine);
}

std::string EnvironmentUtility::GetOSArchitecture(std::string_view unameMachine) {
  std::string machine = Core::ToLowerInvariant(unameMachine);
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" ||
      machine == "x86") {
    return "x86";
  }
  // This is tested before the general arm prefix, so armv8l gives arm64 and armv7l gives arm. An
  // unknown word such as riscv64 comes back lower-cased.
  if (machine == "aarch64" || machine == "arm64" || machine.starts_with("armv8")) return "arm64";
  if (machine.starts_with("arm")) return "arm";
  return machine;
}

std::string EnvironmentUtility::GetOSType() { return "Linux"; }

std::string EnvironmentUtility::GetOSVersion() {
  // Every client's User-Agent and the request metadata ask for it, several
  // times per run, and the installed system does not change under a running
  // process. A failed read is not kept (the initialisation did not complete),
  // so the next call reads the file again.
  static const std::string version = GetOSVersion("/etc/os-release");
  return version;
}

std::string EnvironmentUtility::GetOSVersion(const std::filesystem::path& osReleasePath) {
  const std::string text = Core::ReadRegularFile(osReleasePath, osReleasePath.string());
  size_t start = 0;
  // Walks the text line by line, taking \r, \n or \r\n as one break. An empty file yields one
  // empty line and then "Linux".
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.starts_with("PRETTY_NAME=")) {
      // Only the first PRETTY_NAME line is used. Its value runs from the first "=" up to any
      // further "=", so PRETTY_NAME="Example OS 1.0" ends as Example OS 1.0.
      std::string_view value = line.substr(line.find('=') + 1);
      value = value.substr(0, value.find('='));
      // Leading and trailing quotes are stripped separately, so a value quoted on only one side
      // loses that quote as well.
      if (value.starts_with('"') || value.ends_with('"')) {
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
      }
      return std::string(value);
    }
    if (end == text.size()) break;
    // "\r\n" is one line break.
    start =
        (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? end + 2 : end + 1;
  }
  return "Linux";
}

std::string EnvironmentUtility::GetUserName() {
  // A password entry with an empty name falls back to the numeric ID, just as a missing entry
  // does.
  if (std::optional<Platform::UserAccount> account = Platform::EffectiveUserAccount();
      account && !account->Name.empty()) {
    return account->Name;
  }
  return std::to_string(::geteuid());
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
