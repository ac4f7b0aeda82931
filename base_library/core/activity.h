#pragma once
#include <string>

namespace Tarnwick::Core {

// A tracing activity. Constructing one makes it the current activity of the
// thread; destroying it restores the previous one. A root activity gets a
// fresh W3C trace ID (16 random bytes as 32 lower-case hex digits); a child
// shares its parent's trace ID. Activities must be destroyed in reverse order
// of creation (use them as scoped objects).
class Activity {
 public:
  explicit Activity(std::string operationName);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

  const std::string& OperationName() const { return operation_name_; }
  // Drawn when first asked for (a child takes its parent's), so that a run
  // that logs nothing pays nothing for the random source.
  const std::string& TraceId() const;
  const Activity* Parent() const { return parent_; }

  static const Activity* Current();

 private:
  std::string operation_name_;
  mutable std::string trace_id_;
  Activity* parent_;
};

}  // namespace Tarnwick::Core
