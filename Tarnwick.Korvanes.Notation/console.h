#pragma once
// The process's standard streams as the plugin uses them: standard input
// read whole, each document written in one call. The program works on the
// real streams (`SystemConsole`); tests pass a console of their own.
#include <memory>
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::Notation {

class IConsole {
 public:
  virtual ~IConsole() = default;
  // Reads standard input to its end. Fails with a `Core::IOException` kind.
  virtual std::string ReadStandardInputToEnd() = 0;
  // Write the whole text, nothing added. Fail with a `Core::IOException`
  // kind (for example when the reader has gone away).
  virtual void WriteStandardOutput(std::string_view text) = 0;
  virtual void WriteStandardError(std::string_view text) = 0;
};

// File descriptors 0, 1 and 2, unbuffered. A descriptor that was closed
// when the process started (see `Platform::PrepareProcess`, which `main`
// calls first) holds /dev/null: standard input then reads as empty, and a
// document for an output stream is refused with a `Core::IOException` kind,
// as its reader cannot receive it.
class SystemConsole final : public IConsole {
 public:
  // The one instance of the process; it lives until the process ends.
  static std::shared_ptr<IConsole> Instance();

  std::string ReadStandardInputToEnd() override;
  void WriteStandardOutput(std::string_view text) override;
  void WriteStandardError(std::string_view text) override;
};

}  // namespace Tarnwick::Korvanes::Notation
