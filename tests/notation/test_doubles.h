/*
 * The doubles keep their state in public fields, so a test can script failures beforehand and read
 * back every call afterwards. The console serves one fixed input text and appends all output, the
 * logger factory renders and stores each event in one shared list, and the backend client copies
 * each sign request before answering.
 */
#pragma once
// Stand-ins for the outside world of the plugin's unit tests: a console on
// strings, a logger that records what it is given and a sign-service client
// that answers as a test scripts it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "service_clients/backend/korvane_backend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Testing {

// Every read returns the whole stdin text again without consuming it, and writes append, so
// several writes concatenate while the counters tell one write from many.
class FakeConsole final : public IConsole {
 public:
  explicit FakeConsole(std::string stdinText = {}) : stdin_text(std::move(stdinText)) {}

  std::string ReadStandardInputToEnd() override {
    // The read counter rises before the failure check, so a failed read is still counted.
    ++stdin_reads;
    if (fail_reads) throw Core::IOException("Reading standard input failed: test");
    return stdin_text;
  }
  void WriteStandardOutput(std::string_view text) override {
    // The failure check comes before counting, so a failed write changes neither the counter nor
    // the text.
    if (fail_writes) throw Core::IOException("Writing to standard output failed: test");
    ++stdout_writes;
    stdout_text += text;
  }
  void WriteStandardError(std::string_view text) override {
    if (fail_writes) throw Core::IOException("Writing to standard error failed: test");
    ++stderr_writes;
    stderr_text += text;
  }

  std::string stdin_text;
  bool fail_reads = false;
  bool fail_writes = false;
  int stdin_reads = 0;
  int stdout_writes = 0;
  int stderr_writes = 0;
  std::string stdout_text;
  std::string stderr_text;
};

struct LogEntry {
  std::string category;
  Core::LogLevel level;
  std::string messageTemplate;
  std::string message;  // the template with its values inserted
  bool hasException;
  std::string exceptionMessage;
};

// Records every event at or above `minimumLevel`; all loggers of one factory
// share one list, in logging order.
class RecordingLoggerFactory final : public Core::ILoggerFactory {
 public:
  explicit RecordingLoggerFactory(Core::LogLevel minimumLevel = Core::LogLevel::kTrace)
      : minimum_level_(minimumLevel) {}

  std::shared_ptr<Core::ILogger> CreateLogger(const std::string& category) override {
    return std::make_shared<Logger>(category, *this);
  }

  std::vector<LogEntry> entries;

 private:
  // Holds a reference to its factory, so the factory must outlive every logger it creates. The
  // minimum level is applied only through IsEnabled; Log stores whatever it is given.
  class Logger final : public Core::ILogger {
   public:
    Logger(std::string category, RecordingLoggerFactory& owner)
        : category_(std::move(category)), owner_(owner) {}
    bool IsEnabled(Core::LogLevel level) const override { return level >= owner_.minimum_level_; }
    void Log(Core::LogLevel level, const std::exception* exception,
             std::string_view messageTemplate, std::span<const Core::LogValue> values) override {
      // Stores both the raw template and the rendered text. It keeps a copy of the exception's
      // what() text, not the exception itself, and an empty string when no exception is given.
      owner_.entries.push_back({category_, level, std::string(messageTemplate),
                                Core::RenderMessageTemplate(messageTemplate, values),
                                exception != nullptr,
                                exception != nullptr ? exception->what() : ""});
    }

   private:
    std::string category_;
    RecordingLoggerFactory& owner_;
  };

  Core::LogLevel minimum_level_;
};

// Records each call; answers with `reply` (by default the bytes 1, 2, 3) or
// throws what `reply` throws.
class FakeBackendClient final : public BaseLibrary::Clients::Backend::IKorvaneBackendClient {
 public:
  // Copies of the arguments of one SignHashAsync call.
  struct Call {
    BaseLibrary::Clients::Backend::SignServiceConnectionInfo connectionInfo;
    Core::Guid certificateId;
    Core::Bytes hash;
    BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm signatureAlgorithm;
    std::optional<BaseLibrary::Clients::Backend::SignServiceHashAlgorithm> hashAlgorithm;
  };

  using IKorvaneBackendClient::SignHashAsync;
  BaseLibrary::Clients::Backend::BackendSignature SignHashAsync(
      const BaseLibrary::Clients::Backend::SignServiceConnectionInfo* signServiceConnectionInfo,
      Core::Guid certificateId, const Core::Bytes* hash,
      BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm signatureAlgorithm,
      std::optional<BaseLibrary::Clients::Backend::SignServiceHashAlgorithm> hashAlgorithm,
      Core::CancellationToken) override {
    // Dereferences both pointers to copy them, so callers must pass non-null connection info and
    // hash.
    calls.push_back(
        {*signServiceConnectionInfo, certificateId, *hash, signatureAlgorithm, hashAlgorithm});
    // A test sets reply to return a scripted signature or to throw; the call is already recorded
    // either way.
    if (reply) return reply();
    return BaseLibrary::Clients::Backend::BackendSignature(
        std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3}));
  }

  std::vector<Call> calls;
  std::function<BaseLibrary::Clients::Backend::BackendSignature()> reply;
};

}  // namespace Tarnwick::Korvanes::Notation::Testing
