#include "base_library/core/activity.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace Tarnwick::Core {
namespace {
thread_local Activity* g_current = nullptr;

// The kernel's random source, not OpenSSL's: a trace ID needs no more, and
// initialising OpenSSL (configuration file, algorithm tables) would cost a
// command that never uses it several milliseconds of its start-up.
std::string NewTraceId() {
  unsigned char bytes[16] = {};
  ssize_t got;
  do {
    got = ::getrandom(bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes)) std::fill(std::begin(bytes), std::end(bytes), 0);
  // A trace ID of all zeros is invalid.
  if (std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; })) {
    bytes[15] = 1;
  }
  static const char* kHex = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}
}  // namespace

Activity::Activity(std::string operationName)
    : operation_name_(std::move(operationName)), parent_(g_current) {
  g_current = this;
}

const std::string& Activity::TraceId() const {
  if (trace_id_.empty()) trace_id_ = parent_ != nullptr ? parent_->TraceId() : NewTraceId();
  return trace_id_;
}

Activity::~Activity() { g_current = parent_; }

const Activity* Activity::Current() { return g_current; }

}  // namespace Tarnwick::Core
