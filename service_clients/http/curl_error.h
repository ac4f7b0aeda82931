#pragma once
// The one place where libcurl's result codes become the program's failures.
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace Tarnwick::Commons::Http {

// curl's message for a result: the error buffer when it holds one, else
// curl's text for the code.
std::string CurlMessage(CURLcode code, const char* errorBuffer);

// Raises the failure for a libcurl result other than CURLE_OK. The message is
// curl's own (the error buffer when it holds one, else curl's text for the
// code).
// - A timeout, or an abort by the progress callback, of a transfer that ran
//   under `deadline`: `RequestDeadlineExceededException` with that deadline.
// - An abort by the progress callback without a deadline:
//   `Core::OperationCanceledException`.
// - Out of memory: `std::bad_alloc`.
// - Set-up faults (unknown or unsupported options, bad arguments, a URL curl
//   cannot use or a scheme other than http and https):
//   `Core::InvalidOperationException`; they are programming or
//   configuration errors, not transport failures, and are never retried.
// - Everything else (resolution, connection, TLS, protocol, reading and
//   writing): `Core::HttpRequestException`.
[[noreturn]] void ThrowForCurlCode(CURLcode code, const char* errorBuffer,
                                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace Tarnwick::Commons::Http
