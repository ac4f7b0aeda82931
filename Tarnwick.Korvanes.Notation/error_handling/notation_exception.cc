/*
 * Defines the constructor that forwards the message and optional inner failure to Core::Exception
 * and keeps the error code.
 */
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

NotationException::NotationException(std::string message, ErrorCodes errorCode,
                                     std::exception_ptr inner)
    : Core::Exception(std::move(message), std::move(inner)), error_code_(errorCode) {}

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
