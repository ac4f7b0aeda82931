#pragma once
// Shared set-up of the configuration tests: a scratch directory that holds
// the configuration file and stands in for the user's and the machine's
// folders (registry hives, data-protection key, certificate stores), and an
// environment that points there.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base_library/configuration/configuration_exception.h"
#include "base_library/configuration/korvane_configuration_builder.h"
#include "base_library/platform/environment/environment_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

class ConfigurationTest : public ::testing::Test {
 protected:
  ConfigurationTest() {
    env_.Set("XDG_CONFIG_HOME", UserConfigHome().string());
    env_.Set("TARNWICK_SYSTEM_CONFIG_DIR", SystemConfigDir().string());
  }

  std::filesystem::path UserConfigHome() const { return dir_.path() / "user-config"; }
  std::filesystem::path SystemConfigDir() const { return dir_.path() / "system-config"; }

  // Writes the configuration file and names it in TARNWICK_CONFIG_FILE.
  std::filesystem::path WriteConfigFile(const std::string& content) {
    auto file = dir_.Write("tarnwick.json", content);
    env_.Set("TARNWICK_CONFIG_FILE", file.string());
    return file;
  }

  KorvaneOptions Load() {
    warnings_.str("");
    return KorvaneConfigurationBuilder::Load(env_, warnings_);
  }

  // The message of the `ConfigurationException` that `action` raises.
  template <class Action>
  static std::string ConfigurationFailure(Action&& action) {
    try {
      action();
    } catch (const ConfigurationException& e) {
      return e.Message();
    }
    ADD_FAILURE() << "no ConfigurationException";
    return {};
  }
  std::string LoadFailure() {
    return ConfigurationFailure([this] { Load(); });
  }

  // Protects `token` with the companion command under the scratch user's
  // key and returns its output line without the line break.
  std::string ProtectWithTool(const std::string& token) {
    Testing::ProcessOptions options;
    options.environment["XDG_CONFIG_HOME"] = UserConfigHome().string();
    options.stdinText = token + "\n";
    Testing::ProcessResult result =
        Testing::RunProcess({Testing::BuiltProgram("tarnwick-protect-token")}, options);
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    std::string line = result.stdoutText;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  Testing::ScratchDir dir_;
  Platform::MapEnvironmentReader env_;
  std::ostringstream warnings_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
