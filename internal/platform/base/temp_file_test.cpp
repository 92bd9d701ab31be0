#include "internal/platform/base/temp_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace vorn {
namespace {

// The file holds the bytes, only its owner may read it, and it goes with its last holder.
TEST(TempFileTest, PrivateFileRemovedWithItsLastHolder) {
  std::string path;
  {
    auto file = TempFile::Write("temp-file-test", std::string("a\0b", 3));
    ASSERT_TRUE(file) << file.error().Text();
    path = (*file)->Path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("temp-file-test-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ((*file)->Size(), 3);
    EXPECT_EQ(*(*file)->Read(), std::string("a\0b", 3));
    std::shared_ptr<const TempFile> copy = *file;
    file->reset();
    EXPECT_TRUE(std::filesystem::exists(path)) << "a holder is left";
    ::unlink(path.c_str());
    EXPECT_EQ(copy->Read().error().Text().rfind("temp-file-test: open temporary file: ", 0), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vorn
