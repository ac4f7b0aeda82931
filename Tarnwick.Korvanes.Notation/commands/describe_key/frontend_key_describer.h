#pragma once
#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

// describe-key in frontend mode: finds the one signing policy that the key
// ID "<ProjectSlug>/<SigningPolicySlug>" names and derives the Notation key
// specification from its key.
class FrontendKeyDescriber final : public IKeyDescriber {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.DescribeKey.FrontendKeyDescriber";

  // All required, guarded in this order: "[NullGuard] options is null.",
  // "[NullGuard] apiClientFactory is null." (an empty function), "[NullGuard]
  // log is null.". `options` are the start-up options; they are never
  // changed.
  FrontendKeyDescriber(std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
                       FrontendClientFactory apiClientFactory, std::shared_ptr<Core::ILogger> log);

  // Failures, in the order they can occur: the key ID's and the
  // pluginConfig's; the client's (a missing organization ID or API token,
  // error replies, time limits); no or several matching policies, a
  // `NotationException` (ValidationError) "Key with ID '<keyId>' cannot be
  // resolved uniquely (matches: <n>)."; a key Notation does not support
  // (`KeySpecFactory::Create`). The per-request client is disposed before
  // this returns or fails.
  DescribeKeyCommandOutputDto ExecuteAsync(const DescribeKeyCommandInputDto& input) override;

 private:
  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options_;
  FrontendClientFactory api_client_factory_;
  std::shared_ptr<Core::ILogger> log_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
