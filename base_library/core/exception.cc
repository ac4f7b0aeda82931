/*
 * Implements the failure types declared alongside. DataDictionary is a vector searched linearly,
 * so entries keep the order they were first set in. Exception keeps the wrapped failure both as an
 * exception_ptr and as a raw std::exception pointer found once at construction, which ToString
 * follows to chain inner texts. Type names come from a kind's own TypeName where there is one and
 * from demangled RTTI otherwise. The argument kinds build default messages and parameter suffixes,
 * and ThrowForErrno maps errno values to kinds.
 */
#include "base_library/core/exception.h"

#include <cxxabi.h>
#include <cerrno>
#include <cstring>
#include <typeinfo>

namespace Tarnwick::Core {

// A linear scan: an existing key is overwritten where it stands, and a new key is appended. Each
// Set therefore costs O(n) in the number of entries.
void DataDictionary::Set(const std::string& key, DataValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

const DataValue* DataDictionary::Find(const std::string& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// clang-tidy (bugprone-throw-keyword-missing) takes the std::exception_ptr
// member for an exception object that is created and never thrown.
// NOLINTBEGIN(bugprone-throw-keyword-missing)
Exception::Exception(std::string message, std::exception_ptr inner)
    : message_(std::move(message)), inner_(std::move(inner)) {
  // NOLINTEND(bugprone-throw-keyword-missing)
  if (inner_) {
    // libstdc++ keeps the thrown object alive as long as an exception_ptr
    // refers to it, and rethrowing does not copy it, so the raw pointer stays
    // valid for this exception's lifetime.
    try {
      // Rethrowing is the only way to reach the object behind an exception_ptr. An inner failure
      // that is not a std::exception ends in the catch-all and leaves inner_raw_ null, so
      // InnerException returns null and ToString omits it, although inner_ still holds it.
      std::rethrow_exception(inner_);
    } catch (const std::exception& e) {
      inner_raw_ = &e;
    } catch (...) {
    }
  }
}

std::string Exception::ToString() const {
  // For example "Tarnwick.Core.FormatException: bad ---> Tarnwick.Core.IOException: gone" and then
  // the end marker. Each inner text goes through ExceptionToString, so nested chains unfold
  // recursively.
  std::string text = std::string(TypeName()) + ": " + message_;
  if (inner_raw_ != nullptr) {
    text += " ---> " + ExceptionToString(*inner_raw_);
    text += "\n   --- End of inner exception stack trace ---";
  }
  return text;
}

std::string ExceptionTypeName(const std::exception& e) {
  // Our own kinds report their dotted TypeName instead of the C++ type name.
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->TypeName();
  int status = 0;
  const char* mangled = typeid(e).name();
  // __cxa_demangle returns memory from malloc. When it fails, status is nonzero and the mangled
  // name is kept; std::free of a null pointer does nothing.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  return name;
}

std::string ExceptionToString(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ToString();
  return ExceptionTypeName(e) + ": " + e.what();
}

namespace {
std::string WithParameter(std::string message, const std::string& paramName) {
  if (!paramName.empty()) message += " (Parameter '" + paramName + "')";
  return message;
}
}  // namespace

// An empty message is replaced by the default text before the suffix is added. For example ("",
// "count") gives "Value does not fall within the expected range. (Parameter 'count')".
ArgumentException::ArgumentException(std::string message, std::string paramName,
                                     std::exception_ptr inner)
    : Exception(WithParameter(message.empty() ? "Value does not fall within the expected range."
                                              : std::move(message),
                              paramName),
                std::move(inner)),
      param_name_(std::move(paramName)) {}

ArgumentNullException::ArgumentNullException(std::string paramName, std::string message)
    : ArgumentException(message.empty() ? "Value cannot be null." : std::move(message),
                        std::move(paramName)) {}

ArgumentOutOfRangeException::ArgumentOutOfRangeException(std::string paramName, std::string message,
                                                         std::optional<std::string> actualValue)
    : ArgumentException(message.empty() ? "Specified argument was out of the range of valid values."
                                        : std::move(message),
                        std::move(paramName)) {
  // The base constructor has already appended the parameter suffix, so the actual value follows
  // it: "... (Parameter 'x')\nActual value was 5.".
  if (actualValue) SetMessage(Message() + "\nActual value was " + *actualValue + ".");
}

void ThrowForErrno(int err, const std::string& what) {
  std::string message = what + ": " + std::strerror(err);
  // Every branch throws, which the [[noreturn]] declaration requires. EACCES and EPERM become
  // UnauthorizedAccessException, which is not an IOException kind.
  switch (err) {
    case ENOENT:
      throw FileNotFoundException(message);
    case ENOTDIR:
      throw DirectoryNotFoundException(message);
    case EACCES:
    case EPERM:
      throw UnauthorizedAccessException(message);
    default:
      throw IOException(message);
  }
}

}  // namespace Tarnwick::Core
