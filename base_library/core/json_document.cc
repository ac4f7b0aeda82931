/*
 * Moves the text to a heap string and parses that string, so the root's source views point into
 * text the document owns.
 */
#include "base_library/core/json_document.h"

#include <utility>

namespace Tarnwick::Core {

// text_ is declared before root_, so it is initialized first and *text_ already exists when Parse
// reads it.
JsonDocument::JsonDocument(std::string text, const JsonReadOptions& options)
    : text_(std::make_unique<const std::string>(std::move(text))),
      root_(JsonSourceTextReader::Parse(*text_, options)) {}

}  // namespace Tarnwick::Core
