/*
 * Adds the process ID and the kernel thread ID to events as "ProcessId" and "ThreadId", read from
 * a per-thread cache. `CurrentIds` refreshes a thread's cache whenever the fork counter differs
 * from the one it recorded. `ForkGeneration` registers, on its first call, a child handler that
 * bumps that counter, so a forked child looks its IDs up again.
 */
#include "base_library/logging/process_enrichers.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {
constexpr const char* kProcessId = "ProcessId";
constexpr const char* kThreadId = "ThreadId";

// Both IDs are system calls; they are cached per thread and looked up again
// after a fork, whose child has IDs of its own.
std::atomic<uint64_t> g_forkGeneration{0};

uint64_t ForkGeneration() {
  // The function-local static makes the `pthread_atfork` registration run once per process,
  // thread-safely, on the first lookup.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1); });
    return true;
  }();
  (void)registered;
  return g_forkGeneration.load(std::memory_order_relaxed);
}

struct CachedIds {
  // The counter starts at 0, so this initial value makes the first call on each thread look the
  // IDs up.
  uint64_t generation = ~uint64_t{0};
  int64_t processId = 0;
  int64_t threadId = 0;
};

const CachedIds& CurrentIds() {
  thread_local CachedIds ids;
  uint64_t generation = ForkGeneration();
  if (ids.generation != generation) {
    ids.generation = generation;
    ids.processId = ::getpid();
    ids.threadId = ::gettid();
  }
  return ids;
}
}  // namespace

void ProcessIdEnricher::Enrich(LogEvent& logEvent,
                               const ILogEventPropertyFactory& propertyFactory) {
  // When the property is already set, the check returns before the ID lookup and the property
  // creation happen.
  if (logEvent.HasProperty(kProcessId)) return;
  logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(kProcessId, CurrentIds().processId));
}

void ThreadIdEnricher::Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) {
  if (logEvent.HasProperty(kThreadId)) return;
  logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(kThreadId, CurrentIds().threadId));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
