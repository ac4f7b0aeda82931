/*
 * Both unavailable-mode implementations ignore their input and throw the same NotationException
 * with code Error, its message built from the mode name given at construction.
 */
#include "Tarnwick.Korvanes.Notation/commands/unavailable_mode.h"

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {

// Marked noreturn so the value-returning ExecuteAsync bodies below can end without a return
// statement.
[[noreturn]] void ThrowUnavailable(const std::string& modeName) {
  throw ErrorHandling::NotationException(modeName + " mode is not available yet.",
                                         ErrorHandling::ErrorCodes::Error);
}

}  // namespace

// With mode name "Frontend" the message reads "Frontend mode is not available yet.".
DescribeKey::DescribeKeyCommandOutputDto UnavailableKeyDescriber::ExecuteAsync(
    const DescribeKey::DescribeKeyCommandInputDto&) {
  ThrowUnavailable(mode_name_);
}

GenerateSignature::SigningResult UnavailableSignatureGenerator::ExecuteAsync(
    const GenerateSignature::GenerateSignatureCommandInputDto&) {
  ThrowUnavailable(mode_name_);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
