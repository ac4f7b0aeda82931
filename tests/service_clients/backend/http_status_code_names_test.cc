/*
 * Pins down HttpStatusCodeNames::Find: each status in kExpected must map to its listed name, and
 * every other integer must map to nullptr. The client uses such names in its failure messages, so
 * a changed or added name shows up here. The first test walks the map, and the second sweeps a
 * range and spot-checks a few numbers that sit next to named ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "service_clients/backend/http_status_code_names.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

// The named statuses; the six with two names use the first one.
const std::map<int, std::string> kExpected = {
    {100, "Continue"},
    {101, "SwitchingProtocols"},
    {102, "Processing"},
    {103, "EarlyHints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "NonAuthoritativeInformation"},
    {204, "NoContent"},
    {205, "ResetContent"},
    {206, "PartialContent"},
    {207, "MultiStatus"},
    {208, "AlreadyReported"},
    {226, "IMUsed"},
    {300, "MultipleChoices"},
    {301, "MovedPermanently"},
    {302, "Found"},
    {303, "SeeOther"},
    {304, "NotModified"},
    {305, "UseProxy"},
    {306, "Unused"},
    {307, "TemporaryRedirect"},
    {308, "PermanentRedirect"},
    {400, "BadRequest"},
    {401, "Unauthorized"},
    {402, "PaymentRequired"},
    {403, "Forbidden"},
    {404, "NotFound"},
    {405, "MethodNotAllowed"},
    {406, "NotAcceptable"},
    {407, "ProxyAuthenticationRequired"},
    {408, "RequestTimeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "LengthRequired"},
    {412, "PreconditionFailed"},
    {413, "RequestEntityTooLarge"},
    {414, "RequestUriTooLong"},
    {415, "UnsupportedMediaType"},
    {416, "RequestedRangeNotSatisfiable"},
    {417, "ExpectationFailed"},
    {421, "MisdirectedRequest"},
    {422, "UnprocessableEntity"},
    {423, "Locked"},
    {424, "FailedDependency"},
    {426, "UpgradeRequired"},
    {428, "PreconditionRequired"},
    {429, "TooManyRequests"},
    {431, "RequestHeaderFieldsTooLarge"},
    {451, "UnavailableForLegalReasons"},
    {500, "InternalServerError"},
    {501, "NotImplemented"},
    {502, "BadGateway"},
    {503, "ServiceUnavailable"},
    {504, "GatewayTimeout"},
    {505, "HttpVersionNotSupported"},
    {506, "VariantAlsoNegotiates"},
    {507, "InsufficientStorage"},
    {508, "LoopDetected"},
    {510, "NotExtended"},
    {511, "NetworkAuthenticationRequired"},
};

// ASSERT stops at a status with no name at all, so EXPECT_EQ never compares against a null
// pointer.
TEST(HttpStatusCodeNamesTest, NamesEveryListedStatus) {
  for (const auto& [status, name] : kExpected) {
    const char* found = HttpStatusCodeNames::Find(status);
    ASSERT_NE(nullptr, found) << status;
    EXPECT_EQ(name, found) << status;
  }
}

// Any name the table gains beyond kExpected fails here, because each number the map does not hold
// must return nullptr.
TEST(HttpStatusCodeNamesTest, NamesNoOtherNumber) {
  // The sweep from -1 to 999 covers negatives, zero and every three-digit code, skipping only the
  // named statuses.
  for (int status = -1; status < 1000; ++status) {
    if (kExpected.count(status) != 0) continue;
    EXPECT_EQ(nullptr, HttpStatusCodeNames::Find(status)) << status;
  }
  // These numbers lie beside named ones or at the edges of status classes, and are listed so that
  // a failure names them directly.
  for (int status : {418, 425, 499, 509, 520, 599, 0, 99, 600}) {
    EXPECT_EQ(nullptr, HttpStatusCodeNames::Find(status)) << status;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
