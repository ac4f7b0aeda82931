/*
 * Implements the service's byte and text helpers: strict Base64, random GUIDs and hex, case and
 * whitespace helpers, gzip, zlib and Brotli compression of reply bodies, and JSON re-escaping.
 * RandomBytes draws from OpenSSL's RAND_bytes for both NewGuid and RandomHex, and GzipCompress and
 * DeflateCompress differ only in the window bits they pass to ZlibCompress.
 */
#include "tests/test_service/encoding.h"

#include <brotli/encode.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <stdexcept>

namespace Tarnwick::TestService {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the index of c in kAlphabet, or -1 for any other character, which Base64Decode rejects.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Throws rather than return unfilled bytes when OpenSSL fails; a count of zero skips the call and
// gives an empty string.
std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  return bytes;
}

// zlib's deflate with the given window bits: 15 + 16 writes the gzip format,
// 15 the zlib format.
std::string ZlibCompress(std::string_view data, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The buffer exceeds deflateBound so that a single deflate call with Z_FINISH can write the
  // whole stream; if it cannot, the result is not Z_STREAM_END and the function throws.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  size_t written = stream.total_out;
  // Ends the stream before the result check so zlib's state is also freed on the throwing path;
  // total_out was read just before.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(written);
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Whole groups of three bytes become four characters; the loop stops with zero, one or two bytes
  // left over.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // Leftover bytes are zero-filled to 24 bits: one byte gives two characters and "==", two give
  // three and "=", e.g. "Ma" gives "TWE=".
  if (i < bytes.size()) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' counts as padding only in the final quartet at positions 2 and 3; a non-'=' character
      // after it fails the check below.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Padding drops output bytes: "TWE=" has values 19, 22, 4 and one pad, so only bytes 77 and 97
    // ("Ma") are appended.
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::string NewGuid() {
  std::string bytes = RandomBytes(16);
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the RFC 4122
  // variant.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  std::string hex = ToLower(HexUpper(bytes));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool IsGuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Comparing sizes first skips both lower-case copies when the lengths differ.
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

// Returns a view into `text`, so the caller's string must outlive it; empty or all-whitespace
// input gives an empty view.
std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string RandomHex(size_t count) { return ToLower(HexUpper(RandomBytes(count))); }

std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string GzipCompress(std::string_view data) { return ZlibCompress(data, 15 + 16); }

std::string DeflateCompress(std::string_view data) { return ZlibCompress(data, 15); }

std::string BrotliCompress(std::string_view data) {
  // size is the buffer capacity going into BrotliEncoderCompress and the written length coming
  // out; a zero bound gets a fallback capacity instead.
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 64;
  std::string out(size, '\0');
  if (BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) != BROTLI_TRUE) {
    throw std::runtime_error("BrotliEncoderCompress failed");
  }
  out.resize(size);
  return out;
}

// Every other character is copied unchanged, so escapes nlohmann already wrote (non-ASCII, quotes,
// control characters) pass through as they are.
std::string EscapeLikeWebFramework(std::string json) {
  std::string out;
  out.reserve(json.size() + 16);
  for (char c : json) {
    switch (c) {
      case '+':
        out += "\\u002B";
        break;
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '\'':
        out += "\\u0027";
        break;
      case '`':
        out += "\\u0060";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace Tarnwick::TestService
