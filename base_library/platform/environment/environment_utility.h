#pragma once
// Facts about the running process and operating system that the service
// clients send with their requests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

struct EnvironmentUtility {
  // The process's command line (from /proc/self/cmdline), re-joined by the
  // Windows quoting rules, with every occurrence of `apiTokenToRedact`
  // replaced by "<RedactedApiToken>".
  // Failures: an empty token is an `ArgumentException` for apiTokenToRedact;
  // a program path holding a double quote is an `ArgumentException`; an
  // unreadable /proc/self/cmdline the file error of `ThrowForErrno`.
  static std::string GetCommandLine(const std::string& apiTokenToRedact);
  // The same over a given argument vector, program path first.
  static std::string GetCommandLine(const std::string& apiTokenToRedact,
                                    const std::vector<std::string>& arguments);

  // The processor architecture in lower case: x64, x86, arm64, arm, or the
  // kernel's own word for others (from uname).
  static std::string GetOSArchitecture();
  // The architecture word for a uname machine name ("x86_64" gives "x64").
  static std::string GetOSArchitecture(std::string_view unameMachine);

  // "Linux".
  static std::string GetOSType();

  // PRETTY_NAME of /etc/os-release without its quotes, or "Linux" when the
  // file has no such line. An unreadable file fails with the file error.
  // The running system's file is read once per process (until a read
  // succeeds); the overload with a path reads the given file at every call.
  static std::string GetOSVersion();
  static std::string GetOSVersion(const std::filesystem::path& osReleasePath);

  // The effective user's name from the password database; the decimal user
  // ID when the user has no entry there.
  static std::string GetUserName();
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
