#pragma once
// The names the sign-service client gives HTTP statuses in the messages of
// its problem-details failures: one word per status, for example
// "BadRequest" for 400 and "InternalServerError" for 500.
namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

struct HttpStatusCodeNames {
  // The name of one of the 61 named statuses (100-103, 200-208, 226,
  // 300-308, 400-417, 421-424, 426, 428, 429, 431, 451, 500-508, 510, 511),
  // or null for any other number. Where a status has two names, the first
  // of the pair is used (300 "MultipleChoices", 301 "MovedPermanently", 302
  // "Found", 303 "SeeOther", 307 "TemporaryRedirect", 422
  // "UnprocessableEntity").
  static const char* Find(int statusCode);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
