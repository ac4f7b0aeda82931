#pragma once
// The frontend-client factory: one per run, created at start-up from the
// options loaded then, it builds a short-lived service container with a
// frontend client for each frontend-mode request.
#include <functional>
#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/disposable_korvane_frontend_client.h"
#include "base_library/clients/user_agent_information.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands {

// Makes a new frontend client configured from the given (the request's
// updated) options. The caller owns the result and disposes it when the
// request is done.
using FrontendClientFactory = std::function<std::unique_ptr<DisposableKorvaneFrontendClient>(
    const BaseLibrary::Configuration::KorvaneOptions&)>;

// The log file the per-request container writes, the same as the main
// container's.
inline constexpr const char* kFrontendLogFileName = "Tarnwick.Korvanes.Notation.txt";

// How the frontend client announces itself: product name
// "Tarnwick.Korvanes.Notation", the three-part version, no further entries.
BaseLibrary::Clients::UserAgentInformation GetFrontendUserAgentInformation();

// The factory. Each call builds a new container with logging set up from
// `startupOptions` (a request cannot change logging; while the container
// lives the process has a second logging pipeline writing the same log
// file) and the frontend client registered with the frontend user agent and
// the options passed to the call, then resolves the client. The function
// holds `startupOptions`; its copies share them, so any copy serves every
// request alike. A null `startupOptions` fails with "[NullGuard] startupOptions
// is null.". Failures of the registrations (for example a log level the
// logging set-up refuses, or resilience settings the pipeline refuses)
// reach the caller of the factory; nothing is left behind then. `log`
// (optional) is handed to every client made, for a failure of disposing its
// container that its destructor cannot pass on; it should log through the
// main container, which outlives the request's.
FrontendClientFactory CreateFrontendClientFactory(
    std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> startupOptions,
    std::shared_ptr<Core::ILogger> log = nullptr);

}  // namespace Tarnwick::Korvanes::Notation::Commands
