#pragma once
// Reading JSON text into `JsonValue`s: strict JSON (RFC 8259) with the
// program's few options, in time close to linear in the text and with memory
// close to the text's size (a string is allocated once, at its final size).
#include <optional>
#include <string_view>

#include "base_library/core/json_value.h"

namespace Tarnwick::Core {

struct JsonReadOptions {
  bool allowComments = false;  // /* */ and // comments skipped
  int maxDepth = 64;           // deeper nesting is an error (and it bounds
                               // the reader's recursion)
  // Error positions in a text that starts with a byte-order mark: counted
  // in the text as given, the mark included (false), or in the text after
  // the mark (true), as for a file whose mark only names its encoding; a
  // broken second mark is then worded as a broken first one ("invalid BOM").
  bool positionsAfterByteOrderMark = false;
};

// Parses exactly one JSON value with only white space around it. Trailing
// commas are never accepted. One leading UTF-8 byte-order mark is skipped
// (`WithoutUtf8ByteOrderMark`); a text that still starts with one fails.
// Failures are `JsonException`s whose message names what is wrong and where
// (line and column; see `positionsAfterByteOrderMark`), never quoting the
// text. The time taken is linear in the size of the text, times at most the
// logarithm of the member count for objects with many members, whatever
// their names.
JsonValue ParseJson(std::string_view text, const JsonReadOptions& options = {});

// Receives objects member by member while the text is read, for readers that
// build typed records as they go: each member's value is handed over as soon
// as it has been read (a repeated name arrives again), and the end of an
// object as soon as its closing brace has been read. An exception thrown by
// the handler ends the reading and reaches the caller.
class JsonObjectHandler {
 public:
  virtual ~JsonObjectHandler() = default;
  // An object starts, either as the document's root (`member` absent) or as
  // the value of `member` inside the innermost object the handler took.
  // Returning true takes the object: its members and end arrive through
  // Member and EndObject, and it reaches nobody as a value.
  virtual bool StartObject(std::optional<std::string_view> member) = 0;
  // A member of a taken object whose value is not itself a taken object.
  virtual void Member(std::string_view name, JsonValue value) = 0;
  // The innermost taken object has ended.
  virtual void EndObject() = 0;
};

// ParseJson with the objects that `handler` takes passed to it as they are
// read. Returns the root value; null when the handler took the root.
JsonValue ParseJson(std::string_view text, const JsonReadOptions& options,
                    JsonObjectHandler& handler);

class JsonDocument;

// ParseJson whose objects and arrays also keep a view of their text as
// written (JsonValue::SourceText). Only JsonDocument reads this way: it owns
// the text, so that no view outlives what it points into.
class JsonSourceTextReader {
  friend class JsonDocument;
  static JsonValue Parse(std::string_view text, const JsonReadOptions& options);
};

}  // namespace Tarnwick::Core
