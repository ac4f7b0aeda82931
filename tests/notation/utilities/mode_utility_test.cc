/*
 * Checks ModeUtility. IsValidAndExistingPath accepts only rooted paths that name an existing
 * directory. ChooseImplementationForCurrentMode returns a reference to its backend argument for
 * such a path and to its frontend argument otherwise. Each test builds a throwaway tree with
 * ScratchDir.
 */
#include "Tarnwick.Korvanes.Notation/utilities/mode_utility.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

TEST(ModeUtilityTest, OnlyRootedPathsOfExistingDirectoriesAreValid) {
  Tarnwick::Testing::ScratchDir scratch;
  std::filesystem::create_directory(scratch.path() / "channel");
  scratch.Write("file.txt", "x");
  // A symlink to a directory counts as a directory, as a trailing slash does. A regular file, a
  // missing entry, relative paths, the empty string and a path with a leading space all fail.
  std::filesystem::create_directory_symlink(scratch.path() / "channel", scratch.path() / "link");
  const std::string root = scratch.path().string();

  struct Case {
    std::string path;
    bool expected;
  } cases[] = {
      {root + "/channel", true},
      {root + "/channel/", true},
      {root + "/link", true},
      {"/", true},
      {root + "/missing", false},
      {root + "/file.txt", false},
      {"channel", false},
      {".", false},
      {"./", false},
      {"", false},
      {"project/policy", false},
      {std::string(" ") + root, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeUtility::IsValidAndExistingPath(c.path), c.expected) << "'" << c.path << "'";
  }
}

TEST(ModeUtilityTest, ChoosesTheBackendForAChannelDirectory) {
  Tarnwick::Testing::ScratchDir scratch;
  const std::string frontend = "frontend", backend = "backend";
  // Addresses are compared, so the function must return one of the references it was given, not a
  // copy of the string.
  EXPECT_EQ(
      &ModeUtility::ChooseImplementationForCurrentMode(scratch.path().string(), frontend, backend),
      &backend);
  // A key ID such as "project/policy" is not rooted, and a rooted path that does not exist also
  // falls back to the frontend.
  EXPECT_EQ(&ModeUtility::ChooseImplementationForCurrentMode("project/policy", frontend, backend),
            &frontend);
  EXPECT_EQ(&ModeUtility::ChooseImplementationForCurrentMode((scratch.path() / "missing").string(),
                                                             frontend, backend),
            &frontend);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
