#pragma once

namespace Tarnwick::Core {

// Operations keep the cancellation parameter of their contract; this program
// runs one flow per process and never cancels, so the token never fires.
class CancellationToken {
 public:
  static CancellationToken None() { return {}; }
  bool IsCancellationRequested() const { return false; }
};

}  // namespace Tarnwick::Core
