#include "internal/platform/base/program_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The folder holds this very program, whatever the current folder is.
TEST(ProgramFolder, IsTheRunningProgramsFolderWhateverTheCurrentFolder) {
  const fs::path before = fs::current_path();
  const fs::path elsewhere = fs::temp_directory_path();
  auto here = ProgramFolder();
  ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
  auto there = ProgramFolder();
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(here) << here.error().Text();
  ASSERT_TRUE(there) << there.error().Text();
  EXPECT_EQ(*here, *there);
  EXPECT_TRUE(here->is_absolute()) << here->string();
  EXPECT_NE(*here, elsewhere);
  EXPECT_TRUE(fs::is_regular_file(*here / program_invocation_short_name)) << here->string();
}

}  // namespace
}  // namespace vorn
