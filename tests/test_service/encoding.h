#pragma once
// Small text and byte helpers of the test service. Byte strings are held in
// std::string (as cpp-httplib does), one octet per char.
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::TestService {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string Base64Encode(std::string_view bytes);
// Strict decoding: only the standard alphabet, correct padding, no white
// space. Returns nothing for any other text.
std::optional<std::string> Base64Decode(std::string_view text);

// A random (version 4) GUID as 36 lower-case characters with hyphens.
std::string NewGuid();
// True for 32 hexadecimal digits of either case in groups 8-4-4-4-12.
bool IsGuid(std::string_view text);
std::string ToLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view text);
// `count` random bytes as lower-case hexadecimal digits.
std::string RandomHex(size_t count);
// Upper-case hexadecimal digits of `bytes`.
std::string HexUpper(std::string_view bytes);

// Content codings for replies. Throw std::runtime_error on library failures.
std::string GzipCompress(std::string_view data);
std::string DeflateCompress(std::string_view data);  // the zlib format, as HTTP "deflate" means
std::string BrotliCompress(std::string_view data);

// JSON text with the escaping of the service's web framework: besides the
// JSON essentials, every non-ASCII character and + < > & ' ` are written as
// \u sequences. Input is compact JSON as nlohmann writes it with
// ensure_ascii; those characters can only occur inside its strings.
std::string EscapeLikeWebFramework(std::string json);

}  // namespace Tarnwick::TestService
