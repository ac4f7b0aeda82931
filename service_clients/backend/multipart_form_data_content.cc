/*
 * Builds a multipart/form-data body from text parts kept in the order they were added, delimited
 * by a boundary that is either random or given by the caller and checked. Parts are only collected
 * by AddText and are rendered when ToBytes or ToHttpContent runs, so the header and the body
 * always use the same boundary_.
 */
#include "service_clients/backend/multipart_form_data_content.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base_library/core/exception.h"
#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// RFC 2046, section 5.1.1: bchars.
bool IsBoundaryCharacter(char c) {
  // Letters and digits always pass; the remaining string lists the other allowed characters, the
  // blank included.
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

bool IsValidBoundary(const std::string& boundary) {
  // A boundary must have 1 to 70 characters and must not end in a blank: "abc " fails here, before
  // the character scan.
  if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
  for (char c : boundary) {
    if (!IsBoundaryCharacter(c)) return false;
  }
  return true;
}

std::string QuotedString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // A quote or backslash gets a backslash in front, so the name say"x comes out as "say\"x" and
    // cannot end the name parameter early.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

MultipartFormDataContent::MultipartFormDataContent() : boundary_(CreateBoundary()) {}

MultipartFormDataContent::MultipartFormDataContent(std::string boundary)
    : boundary_(std::move(boundary)) {
  if (!IsValidBoundary(boundary_)) {
    throw Core::ArgumentException("The multipart boundary '" + boundary_ + "' is not valid.",
                                  "boundary");
  }
}

std::string MultipartFormDataContent::CreateBoundary() {
  std::array<unsigned char, 16> random{};
  // RAND_bytes returns 1 only on success, so a boundary is never built from bytes the generator
  // did not fill.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw Core::CryptographicException("Could not generate a multipart boundary: " +
                                       Core::OpenSslErrorText());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  boundary.reserve(random.size() * 2);
  for (unsigned char byte : random) {
    // The high nibble comes first, so byte 0x3C gives "3c"; 16 bytes give 32 characters, well
    // inside the 70-character limit.
    boundary.push_back(kHex[byte >> 4]);
    boundary.push_back(kHex[byte & 0x0F]);
  }
  return boundary;
}

void MultipartFormDataContent::AddText(std::string name, std::string value) {
  parts_.emplace_back(std::move(name), std::move(value));
}

std::string MultipartFormDataContent::ContentType() const {
  return "multipart/form-data; boundary=\"" + boundary_ + "\"";
}

Core::Bytes MultipartFormDataContent::ToBytes() const {
  std::string body;
  for (const auto& [name, value] : parts_) {
    body.append("--").append(boundary_).append(kCrLf);
    body.append("Content-Type: ").append(kPartContentType).append(kCrLf);
    body.append("Content-Disposition: form-data; name=").append(QuotedString(name)).append(kCrLf);
    body.append(kCrLf);
    body.append(value).append(kCrLf);
  }
  body.append("--").append(boundary_).append("--").append(kCrLf);
  return Core::Bytes(body.begin(), body.end());
}

Commons::Http::HttpContent MultipartFormDataContent::ToHttpContent() const {
  return Commons::Http::HttpContent::FromBytes(ToBytes(), ContentType());
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
