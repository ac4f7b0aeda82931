#include "base_library/core/activity.h"

#include <openssl/rand.h>

#include <cstdio>

namespace Tarnwick::Core {
namespace {
thread_local Activity* g_current = nullptr;

std::string NewTraceId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    for (auto& b : bytes) b = 0;
    bytes[15] = 1;  // a trace ID of all zeros is invalid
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
