#pragma once
// The program's failure types. Every failure the program raises on purpose is
// an `Exception`; callers tell kinds apart by type (catch order or
// dynamic_cast), never by message text. Each exception carries an ordered
// data dictionary of diagnostic values that travel with it up to the log.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base_library/core/header_map.h"

namespace Tarnwick::Core {

class Exception;

// A structured value stored in a data dictionary (for example parsed problem
// details). It knows how to show itself in a log line.
class DataObject {
 public:
  virtual ~DataObject() = default;
  // JSON text of the object, as written into log lines.
  virtual std::string ToLogJson() const = 0;
};

// One value of a data dictionary. `std::exception_ptr` holds a failure object
// (null pointer never stored: use `nullptr_t` for null).
using DataValue = std::variant<std::nullptr_t, int64_t, bool, std::string, HeaderMap,
                               std::exception_ptr, std::shared_ptr<const DataObject>>;

// Ordered dictionary of text keys to values. Setting an existing key replaces
// its value in place.
class DataDictionary {
 public:
  using Entry = std::pair<std::string, DataValue>;
  void Set(const std::string& key, DataValue value);
  const DataValue* Find(const std::string& key) const;
  bool Contains(const std::string& key) const { return Find(key) != nullptr; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::exception_ptr inner = nullptr);
  ~Exception() override = default;

  const char* what() const noexcept override { return message_.c_str(); }
  // The full message, including what a kind appends (for example the
  // parameter name of argument failures).
  const std::string& Message() const { return message_; }
  // Full type name shown in log lines, for example "Tarnwick.Core.FormatException".
  virtual const char* TypeName() const { return "Tarnwick.Core.Exception"; }

  // The wrapped failure, or null. Valid as long as this exception lives.
  const std::exception* InnerException() const { return inner_raw_; }
  std::exception_ptr InnerExceptionPtr() const { return inner_; }

  DataDictionary& Data() { return data_; }
  const DataDictionary& Data() const { return data_; }

  // Full text: type, message and the inner failures, as written into logs.
  std::string ToString() const;

 protected:
  // For kinds that add to the message after the base is constructed.
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
  std::exception_ptr inner_;
  const std::exception* inner_raw_ = nullptr;
  DataDictionary data_;
};

// Full text of any failure: our own kinds through `Exception::ToString`,
// other standard exceptions as their dynamic type and what().
std::string ExceptionToString(const std::exception& e);
// Type name of any failure.
std::string ExceptionTypeName(const std::exception& e);

#define TARNWICK_EXCEPTION_KIND(Name, Base, FullName)          \
  class Name : public Base {                                   \
   public:                                                     \
    using Base::Base;                                          \
    const char* TypeName() const override { return FullName; } \
  };

// Argument failures: the message gains " (Parameter 'name')" when a parameter
// name is given.
class ArgumentException : public Exception {
 public:
  ArgumentException(std::string message, std::string paramName = {},
                    std::exception_ptr inner = nullptr);
  const std::string& ParamName() const { return param_name_; }
  const char* TypeName() const override { return "Tarnwick.Core.ArgumentException"; }

 private:
  std::string param_name_;
};

class ArgumentNullException : public ArgumentException {
 public:
  // Message defaults to "Value cannot be null.".
  explicit ArgumentNullException(std::string paramName, std::string message = {});
  const char* TypeName() const override { return "Tarnwick.Core.ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
 public:
  explicit ArgumentOutOfRangeException(std::string paramName, std::string message = {},
                                       std::optional<std::string> actualValue = std::nullopt);
  const char* TypeName() const override { return "Tarnwick.Core.ArgumentOutOfRangeException"; }
};

TARNWICK_EXCEPTION_KIND(InvalidOperationException, Exception,
                        "Tarnwick.Core.InvalidOperationException")
TARNWICK_EXCEPTION_KIND(FormatException, Exception, "Tarnwick.Core.FormatException")
TARNWICK_EXCEPTION_KIND(UriFormatException, FormatException, "Tarnwick.Core.UriFormatException")
TARNWICK_EXCEPTION_KIND(OverflowException, Exception, "Tarnwick.Core.OverflowException")
TARNWICK_EXCEPTION_KIND(JsonException, Exception, "Tarnwick.Core.JsonException")
TARNWICK_EXCEPTION_KIND(IOException, Exception, "Tarnwick.Core.IOException")
TARNWICK_EXCEPTION_KIND(FileNotFoundException, IOException, "Tarnwick.Core.FileNotFoundException")
TARNWICK_EXCEPTION_KIND(DirectoryNotFoundException, IOException,
                        "Tarnwick.Core.DirectoryNotFoundException")
TARNWICK_EXCEPTION_KIND(UnauthorizedAccessException, Exception,
                        "Tarnwick.Core.UnauthorizedAccessException")
TARNWICK_EXCEPTION_KIND(SecurityException, Exception, "Tarnwick.Core.SecurityException")
TARNWICK_EXCEPTION_KIND(CryptographicException, Exception, "Tarnwick.Core.CryptographicException")
// A transport, connection or protocol failure while sending an HTTP request.
TARNWICK_EXCEPTION_KIND(HttpRequestException, Exception, "Tarnwick.Core.HttpRequestException")
// A time limit of the resilience pipeline elapsed.
TARNWICK_EXCEPTION_KIND(TimeoutRejectedException, Exception,
                        "Tarnwick.Commons.Http.Resilience.TimeoutRejectedException")
TARNWICK_EXCEPTION_KIND(OperationCanceledException, Exception,
                        "Tarnwick.Core.OperationCanceledException")

// Builds an exception of kind E from an errno value: missing files and
// folders become the not-found kinds, permission problems the access kind,
// everything else the I/O kind. The message is `what` + ": " + strerror.
[[noreturn]] void ThrowForErrno(int err, const std::string& what);

}  // namespace Tarnwick::Core
