/*
 * Parses HTTP header text and multipart/form-data bodies, and keeps a thread-safe log of received
 * requests. HeaderValue, HeaderParameter and MediaType read single header values, and
 * ParseMultipartFormData combines them with ParseHeaderBlock to split a body into named parts.
 * RequestLog gives each request an id on Add, which SetStatus later uses to attach the reply
 * status, and ToJson renders everything under the same mutex. The connection number is kept per
 * thread, so each worker reports its own.
 */
#include "tests/test_service/request_log.h"

#include "tests/test_service/encoding.h"

namespace Tarnwick::TestService {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Each header becomes a two-element [name, value] array, which keeps order and repeated names that
// a JSON object would merge.
OrderedJson HeadersJson(const HeaderList& headers) {
  OrderedJson array = OrderedJson::array();
  for (const auto& [name, value] : headers) array.push_back(OrderedJson::array({name, value}));
  return array;
}

// Lines are split on CRLF; a line with no colon is dropped, and name and value are trimmed.
HeaderList ParseHeaderBlock(std::string_view block) {
  HeaderList headers;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                           std::string(Trim(line.substr(colon + 1))));
    }
    // Skips the CRLF; on the last line end equals size, so start passes size and the loop stops.
    start = end + 2;
  }
  return headers;
}

// thread_local, so each thread serving a connection sees its own number, 0 until set.
thread_local long currentConnectionNumber = 0;

}  // namespace

long CurrentConnectionNumber() { return currentConnectionNumber; }
void SetCurrentConnectionNumber(long number) { currentConnectionNumber = number; }

// The first match wins, so a repeated header yields its earliest value.
std::optional<std::string> HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

// The search starts after the first ';', so the media type itself never matches. Example:
// `form-data; name="a\"b"; x=1` with name "name" gives a"b. A parameter with no '=' ends the
// search with nothing, even when the wanted one comes later.
std::optional<std::string> HeaderParameter(std::string_view headerValue, std::string_view name) {
  size_t pos = headerValue.find(';');
  while (pos != std::string_view::npos && pos < headerValue.size()) {
    ++pos;  // past ';'
    size_t eq = headerValue.find('=', pos);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(headerValue.substr(pos, eq - pos));
    size_t cursor = eq + 1;
    while (cursor < headerValue.size() && headerValue[cursor] == ' ') ++cursor;
    std::string value;
    if (cursor < headerValue.size() && headerValue[cursor] == '"') {
      ++cursor;
      while (cursor < headerValue.size() && headerValue[cursor] != '"') {
        // A backslash takes the next character literally; an unterminated quote takes the rest of
        // the value.
        if (headerValue[cursor] == '\\' && cursor + 1 < headerValue.size()) ++cursor;
        value += headerValue[cursor++];
      }
      // Text after the closing quote up to the next ';' is ignored.
      pos = headerValue.find(';', cursor);
    } else {
      size_t end = headerValue.find(';', cursor);
      value = std::string(Trim(headerValue.substr(
          cursor, end == std::string_view::npos ? std::string_view::npos : end - cursor)));
      pos = end;
    }
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string MediaType(std::string_view contentType) {
  // With no ';', find gives npos and the whole value is used.
  return ToLower(Trim(contentType.substr(0, contentType.find(';'))));
}

// Any malformed part makes the whole result empty, and so does a missing closing delimiter,
// because the last part's end is never found. Example: boundary b and body
// "--b\r\nContent-Disposition: form-data; name=x\r\n\r\nhi\r\n--b--" give one part named x with
// value "hi".
std::optional<std::vector<MultipartPart>> ParseMultipartFormData(std::string_view contentType,
                                                                 std::string_view body) {
  if (MediaType(contentType) != "multipart/form-data") return std::nullopt;
  auto boundary = HeaderParameter(contentType, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  std::vector<MultipartPart> parts;
  size_t pos = body.find(delimiter);
  // Text before the first delimiter (preamble) is skipped.
  if (pos == std::string_view::npos) return std::nullopt;
  for (;;) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return parts;  // the closing delimiter
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    MultipartPart part;
    size_t contentStart;
    if (body.substr(pos, 2) == "\r\n") {
      contentStart = pos + 2;  // a part without headers
    } else {
      size_t headerEnd = body.find("\r\n\r\n", pos);
      if (headerEnd == std::string_view::npos) return std::nullopt;
      part.headers = ParseHeaderBlock(body.substr(pos, headerEnd - pos));
      contentStart = headerEnd + 4;
    }
    // The CRLF before a delimiter belongs to the delimiter, not to the part's value.
    size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string_view::npos) return std::nullopt;
    part.value = std::string(body.substr(contentStart, next - contentStart));
    if (auto disposition = HeaderValue(part.headers, "Content-Disposition")) {
      part.name = HeaderParameter(*disposition, "name").value_or("");
    }
    parts.push_back(std::move(part));
    // Leaves pos on the "--" of the next delimiter, so the loop's first step moves past it.
    pos = next + 2;
  }
}

long RequestLog::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and Clear does not reset them, so an id is never reused.
  long id = nextId_++;
  entries_.push_back(Entry{id, std::move(request), std::nullopt});
  return id;
}

void RequestLog::SetStatus(long id, int status) {
  std::lock_guard lock(mutex_);
  // Searches from the newest entry; an id removed by Clear is ignored without error.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->id == id) {
      it->status = status;
      return;
    }
  }
}

nlohmann::ordered_json RequestLog::ToJson() const {
  std::lock_guard lock(mutex_);
  OrderedJson array = OrderedJson::array();
  for (const Entry& entry : entries_) {
    const RecordedRequest& r = entry.request;
    OrderedJson item;
    item["sequence"] = entry.id;
    item["timeMs"] = r.timeMs;
    item["connection"] = r.connection;
    item["operation"] = r.operation;
    item["method"] = r.method;
    item["target"] = r.target;
    item["path"] = r.path;
    item["query"] = r.query;
    item["headers"] = HeadersJson(r.headers);
    item["body"] = r.body;
    // The body is given both as text and as base64, for bodies that are not valid UTF-8.
    item["bodyBase64"] = Base64Encode(r.body);
    if (r.parts) {
      OrderedJson parts = OrderedJson::array();
      for (const MultipartPart& part : *r.parts) {
        parts.push_back(OrderedJson{
            {"name", part.name}, {"headers", HeadersJson(part.headers)}, {"value", part.value}});
      }
      item["multipart"] = std::move(parts);
    } else {
      item["multipart"] = nullptr;
    }
    // null until SetStatus has been called for this entry.
    item["status"] = entry.status ? OrderedJson(*entry.status) : OrderedJson(nullptr);
    array.push_back(std::move(item));
  }
  return array;
}

void RequestLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace Tarnwick::TestService
