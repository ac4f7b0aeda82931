#pragma once
// A JSON text together with the value read from it, for readers that keep
// the source text of objects and arrays: those values hold views into the
// text (JsonValue::SourceText), never copies, and the document owns the text
// so that the views stay valid as long as it lives, also when it is moved.
// It is the only way to read with source texts.
#include <memory>
#include <string>

#include "base_library/core/json_reader.h"
#include "base_library/core/json_value.h"

namespace Tarnwick::Core {

class JsonDocument {
 public:
  // Reads `text` as ParseJson does, with `options`, keeping the source text
  // of every object and array; fails as ParseJson does.
  JsonDocument(std::string text, const JsonReadOptions& options);

  const JsonValue& Root() const { return root_; }

 private:
  std::unique_ptr<const std::string> text_;  // at a fixed place for the views
  JsonValue root_;
};

}  // namespace Tarnwick::Core
