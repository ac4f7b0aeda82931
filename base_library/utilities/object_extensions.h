#pragma once
// Internal invariant checks. A failed check raises an invalid-operation error
// ("AssertNotNull for parameter '<expression>' failed[: <message>]"); it never
// ends the process.
#include <optional>
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

struct ObjectExtensions {
  static std::string BuildMessage(const std::optional<std::string>& message,
                                  const std::string& paramName);

  // Returns the value when present (pointer, smart pointer or optional).
  template <class P>
  static P&& AssertNotNull(P&& value, const char* expression,
                           const std::optional<std::string>& message = std::nullopt) {
    if (!value) throw Core::InvalidOperationException(BuildMessage(message, expression));
    return std::forward<P>(value);
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities

// Checks `expr` and passes the expression's source text to the message.
#define TARNWICK_ASSERT_NOT_NULL(expr) \
  ::Tarnwick::Korvanes::BaseLibrary::Utilities::ObjectExtensions::AssertNotNull((expr), #expr)
