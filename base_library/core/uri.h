#pragma once
#include <string>
#include <string_view>

namespace Tarnwick::Core {

// An absolute URI. Keeps the text it was created from (`OriginalString`) and
// the normalised form that the URL parser renders (`AbsoluteUri`: scheme and
// host in lower case, default port dropped, path escaped). Equality compares
// the normalised forms.
class Uri {
 public:
  // Parses an absolute URI (scheme and authority); otherwise fails with
  // `UriFormatException` carrying the parser's message.
  explicit Uri(std::string_view text);
  static bool TryCreate(std::string_view text, Uri& out);

  const std::string& OriginalString() const { return original_; }
  const std::string& AbsoluteUri() const { return absolute_; }
  const std::string& Scheme() const { return scheme_; }
  const std::string& Host() const { return host_; }
  const std::string& Path() const { return path_; }

  bool operator==(const Uri& other) const { return absolute_ == other.absolute_; }

 private:
  Uri() = default;
  std::string original_, absolute_, scheme_, host_, path_;
};

// The URL text with its user information ("user:password@") replaced by
// "***@", for every place a URL is shown: logs, messages, error documents and
// the options' text forms. Text without an authority or without user
// information comes back unchanged. The request itself keeps the real URL.
std::string RedactUserInformation(std::string_view url);

// Percent-encoding of RFC 3986: unreserved characters stay, every other byte
// becomes %XX with upper-case hex digits ("%" included).
std::string EscapeDataString(std::string_view utf8);

}  // namespace Tarnwick::Core
