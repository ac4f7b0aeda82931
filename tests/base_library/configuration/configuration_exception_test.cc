/*
 * Checks that a ConfigurationException made from a message alone puts "Configuration exception: "
 * before that message in what(), reports its dotted type name, and has no inner exception.
 */
#include "base_library/configuration/configuration_exception.h"

#include <gtest/gtest.h>

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

TEST(ConfigurationExceptionTest, MessageStartsWithItsPrefix) {
  ConfigurationException e("Invalid value 'x' in environment variable 'TARNWICK_API_URL'.");
  EXPECT_STREQ(e.what(),
               "Configuration exception: Invalid value 'x' in environment variable "
               "'TARNWICK_API_URL'.");
  EXPECT_STREQ(e.TypeName(), "Tarnwick.Korvanes.BaseLibrary.Configuration.ConfigurationException");
  // The constructor here is given only a message, so no inner exception is attached.
  EXPECT_EQ(e.InnerException(), nullptr);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
