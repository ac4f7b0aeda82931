#pragma once

namespace Tarnwick::Korvanes::Notation::Commands {

// One plugin operation. `ExecuteAsync` reads its request (when it has one),
// writes exactly one document to standard output and fails with an exception
// otherwise; on failure nothing has been written to standard output.
class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void ExecuteAsync() = 0;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
