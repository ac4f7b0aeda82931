#pragma once
#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/command.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

// describe-key: reads the request from standard input, checks its contract
// version, has the describer of the key ID's mode describe the key and
// writes the response.
class DescribeKeyCommand final : public ICommand {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.DescribeKey.DescribeKeyCommand";

  // All required, guarded in this order.
  DescribeKeyCommand(std::unique_ptr<IKeyDescriber> frontendKeyDescriber,
                     std::unique_ptr<IKeyDescriber> backendKeyDescriber,
                     std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console);

  void ExecuteAsync() override;

 private:
  std::unique_ptr<IKeyDescriber> frontend_key_describer_;
  std::unique_ptr<IKeyDescriber> backend_key_describer_;
  std::shared_ptr<Core::ILogger> log_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
