/*
 * Runs describe-key from start to finish. It reads and version-checks the request, deserializes
 * it, and lets ModeUtility pick the frontend or backend describer from the key ID. It then
 * serializes the describer's result and writes it. Writing is the last step, so any earlier
 * failure leaves standard output empty.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command.h"

#include "Tarnwick.Korvanes.Notation/commands/command_streams.h"
#include "Tarnwick.Korvanes.Notation/utilities/mode_utility.h"
#include "base_library/core/activity.h"
#include "base_library/core/null_guard.h"
#include "base_library/utilities/object_extensions.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

DescribeKeyCommand::DescribeKeyCommand(std::unique_ptr<IKeyDescriber> frontendKeyDescriber,
                                       std::unique_ptr<IKeyDescriber> backendKeyDescriber,
                                       std::shared_ptr<Core::ILogger> log,
                                       std::shared_ptr<IConsole> console)
    : frontend_key_describer_(std::move(frontendKeyDescriber)),
      backend_key_describer_(std::move(backendKeyDescriber)),
      log_(std::move(log)),
      console_(std::move(console)) {
  // The guards check the moved-in members, in the same order as the parameters.
  Core::NullGuard(frontend_key_describer_, "frontendKeyDescriber");
  Core::NullGuard(backend_key_describer_, "backendKeyDescriber");
  Core::NullGuard(log_, "log");
  Core::NullGuard(console_, "console");
}

void DescribeKeyCommand::ExecuteAsync() {
  // The activity lives for the whole method, so it covers reading, describing and writing.
  Core::Activity activity("Notation.DescribeKey");
  std::string inputJson = ReadCheckedRequest(*console_, *log_);

  // The literal null has been rejected by the contract-version check.
  auto input = TARNWICK_ASSERT_NOT_NULL(
      DescribeKeyCommandInputSourceGenerationContext::Deserialize(inputJson));

  // Only the key ID decides the mode. Both describers stay owned by this command; the chosen one
  // is only referenced.
  const auto& describer = Utilities::ModeUtility::ChooseImplementationForCurrentMode(
      input->KeyId(), frontend_key_describer_, backend_key_describer_);
  DescribeKeyCommandOutputDto output = describer->ExecuteAsync(*input);

  // The response is fully serialized before anything is written, so a serialization failure writes
  // nothing.
  std::string outputJson = DescribeKeyCommandOutputSourceGenerationContext::Serialize(output);
  WriteResponse(*console_, *log_, outputJson);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
