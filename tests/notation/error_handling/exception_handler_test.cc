/*
 * Checks that ExceptionHandler::Handle sends each exception to exactly one of six callbacks,
 * picked by the exception's type, and passes that callback the arguments taken from the exception.
 * Dispatched supplies six recording lambdas and returns which one ran, with its arguments
 * flattened to text, so each table row compares two strings. The other tests show two more things:
 * an empty callback is refused with an ArgumentNullException naming the parameter, and an
 * exception thrown by the chosen callback leaves Handle unchanged.
 */
#include "Tarnwick.Korvanes.Notation/error_handling/exception_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/clients/korvane_client_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {
namespace {

using Application::Clients::ApiClient::ProblemDetails;
using BaseLibrary::Clients::KorvaneClientConfigurationException;
using BaseLibrary::Clients::KorvaneClientException;
using BaseLibrary::Clients::KorvaneClientProblemDetailsException;
using BaseLibrary::Clients::KorvaneClientResponseException;
using BaseLibrary::Configuration::ConfigurationException;

// Which handler ran, with its arguments in text form.
struct Dispatch {
  std::string handler;
  std::string arguments;
};

// Passes Handle one lambda per kind, in its parameter order, and records the last one called. The
// counter check fails the test if Handle runs none of them or more than one, so the returned value
// only means something when calls is 1.
Dispatch Dispatched(const std::exception& failure) {
  Dispatch seen;
  int calls = 0;
  ExceptionHandler::Handle(
      failure,
      [&] {
        ++calls;
        seen = {"validation", ""};
      },
      [&](ErrorCodes code) {
        ++calls;
        // The notation callback receives the exception's code; the row built without a code shows
        // that the default is ValidationError.
        seen = {"notation", ToString(code)};
      },
      [&] {
        ++calls;
        seen = {"client configuration", ""};
      },
      [&](const ProblemDetails* problemDetails, std::optional<int32_t> statusCode,
          ErrorCodes code) {
        ++calls;
        // Flattens the client arguments as problem details, status and code, with '-' for a null
        // pointer or an empty optional; for example, a response exception with 401 becomes '- 401
        // AccessDenied'.
        seen = {"client", std::string(problemDetails ? problemDetails->ToJson() : "-") + " " +
                              (statusCode ? std::to_string(*statusCode) : "-") + " " +
                              ToString(code)};
      },
      [&](std::optional<int32_t> last) {
        ++calls;
        // An empty last status prints as '-', which tells a timeout with nothing in its Data
        // dictionary apart from one carrying a recorded status.
        seen = {"timeout", last ? std::to_string(*last) : "-"};
      },
      [&] {
        ++calls;
        seen = {"generic", ""};
      });
  EXPECT_EQ(calls, 1);
  return seen;
}

// Sets one entry in the exception's Data dictionary, then moves the exception into a shared_ptr of
// its own concrete type, so Handle still sees the derived type through the std::exception
// reference.
template <class E>
std::shared_ptr<std::exception> WithData(E e, const std::string& key, Core::DataValue value) {
  e.Data().Set(key, std::move(value));
  return std::make_shared<E>(std::move(e));
}

// The rows show that derived types go to their most specific handler (URI format goes to
// validation, client configuration is not treated as client). Only 401 and 403 become
// AccessDenied, and a status stored in Data under HttpStatusCode is ignored. Everything unlisted,
// including std::runtime_error and the plain base Exception, falls to generic.
TEST(ExceptionHandlerTest, SortsFailuresIntoSixKinds) {
  // Only Status is set, so the expected problem-details text shows the other four fields as null.
  ProblemDetails forbidden;
  forbidden.Status = 403;
  struct Case {
    const char* name;
    std::shared_ptr<std::exception> failure;
    std::string handler;
    std::string arguments;
  } cases[] = {
      {"configuration", std::make_shared<ConfigurationException>("x"), "validation", ""},
      {"format", std::make_shared<Core::FormatException>("x"), "validation", ""},
      {"derived format (URI)", std::make_shared<Core::UriFormatException>("x"), "validation", ""},
      {"JSON", std::make_shared<Core::JsonException>("x"), "validation", ""},
      {"notation with its code",
       std::make_shared<NotationException>("x", ErrorCodes::UnsupportedContractVersion), "notation",
       "UnsupportedContractVersion"},
      {"notation default code", std::make_shared<NotationException>("x"), "notation",
       "ValidationError"},
      {"client configuration before client",
       std::make_shared<KorvaneClientConfigurationException>("x"), "client configuration", ""},
      {"client without status", std::make_shared<KorvaneClientException>("x"), "client",
       "- - Error"},
      {"client response 500",
       std::make_shared<KorvaneClientResponseException>("x", 500, Core::HeaderMap{}), "client",
       "- 500 Error"},
      {"client response 401",
       std::make_shared<KorvaneClientResponseException>("x", 401, Core::HeaderMap{}), "client",
       "- 401 AccessDenied"},
      {"client response 403",
       std::make_shared<KorvaneClientResponseException>("x", 403, Core::HeaderMap{}), "client",
       "- 403 AccessDenied"},
      {"client response 404",
       std::make_shared<KorvaneClientResponseException>("x", 404, Core::HeaderMap{}), "client",
       "- 404 Error"},
      {"problem details 403",
       std::make_shared<KorvaneClientProblemDetailsException>("x", 403, Core::HeaderMap{},
                                                              forbidden),
       "client",
       R"({"type":null,"title":null,"status":403,"detail":null,"instance":null} 403 AccessDenied)"},
      {"status in the data dictionary is not the response's own",
       WithData(KorvaneClientException("x"), "HttpStatusCode", int64_t{401}), "client",
       "- - Error"},
      {"timeout with last status",
       WithData(Core::TimeoutRejectedException("x"), "LastHttpStatusCode", int64_t{429}), "timeout",
       "429"},
      {"timeout without last status", std::make_shared<Core::TimeoutRejectedException>("x"),
       "timeout", "-"},
      {"argument null", std::make_shared<Core::ArgumentNullException>("KeyId", "m"), "generic", ""},
      {"invalid operation", std::make_shared<Core::InvalidOperationException>("x"), "generic", ""},
      {"overflow", std::make_shared<Core::OverflowException>("x"), "generic", ""},
      {"I/O", std::make_shared<Core::IOException>("x"), "generic", ""},
      {"HTTP request", std::make_shared<Core::HttpRequestException>("x"), "generic", ""},
      {"standard library", std::make_shared<std::runtime_error>("x"), "generic", ""},
      {"plain base", std::make_shared<Core::Exception>("x"), "generic", ""},
  };
  // Every row runs even after one fails; the streamed name identifies which row broke.
  for (const auto& c : cases) {
    Dispatch seen = Dispatched(*c.failure);
    EXPECT_EQ(seen.handler, c.handler) << c.name;
    EXPECT_EQ(seen.arguments, c.arguments) << c.name;
  }
}

// Each row leaves exactly one callback empty and expects a message naming that parameter twice,
// e.g. '[NullGuard] handleValidationException is null. (Parameter 'handleValidationException')'.
TEST(ExceptionHandlerTest, EveryHandlerIsRequired) {
  auto none = [] {};
  auto code = [](ErrorCodes) {};
  auto client = [](const ProblemDetails*, std::optional<int32_t>, ErrorCodes) {};
  auto timeout = [](std::optional<int32_t>) {};
  // A FormatException would dispatch to the validation callback. Rows that leave a different
  // callback empty still throw, which shows every callback is checked before dispatch, not only
  // the one that would run.
  Core::FormatException failure("x");
  struct Case {
    const char* expected;
    std::function<void()> call;
  } cases[] = {
      {"handleValidationException",
       [&] { ExceptionHandler::Handle(failure, {}, code, none, client, timeout, none); }},
      {"handleNotationException",
       [&] { ExceptionHandler::Handle(failure, none, {}, none, client, timeout, none); }},
      {"handleKorvaneClientConfigurationException",
       [&] { ExceptionHandler::Handle(failure, none, code, {}, client, timeout, none); }},
      {"handleKorvaneClientException",
       [&] { ExceptionHandler::Handle(failure, none, code, none, {}, timeout, none); }},
      {"handleTimeoutRejectedException",
       [&] { ExceptionHandler::Handle(failure, none, code, none, client, {}, none); }},
      {"handleGenericException",
       [&] { ExceptionHandler::Handle(failure, none, code, none, client, timeout, {}); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only when Handle returns normally, which counts as a failure for that row.
      ADD_FAILURE() << c.expected;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), std::string("[NullGuard] ") + c.expected + " is null. (Parameter '" +
                                 c.expected + "')");
    }
  }
}

// The validation callback throws IOException, and that exact type must leave Handle, so Handle
// neither catches nor wraps a failure raised inside a callback.
TEST(ExceptionHandlerTest, FailureOfTheHandlerLeavesUnchanged) {
  auto none = [] {};
  EXPECT_THROW(
      ExceptionHandler::Handle(
          Core::JsonException("x"), [] { throw Core::IOException("stderr closed"); },
          [](ErrorCodes) {}, none, [](const ProblemDetails*, std::optional<int32_t>, ErrorCodes) {},
          [](std::optional<int32_t>) {}, none),
      Core::IOException);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
