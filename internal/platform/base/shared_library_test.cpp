#include "internal/platform/base/shared_library.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsAnErrorNotACrash) {
  auto missing = SharedLibrary::Open("libvorn-none.so.1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("load libvorn-none.so.1: ", 0), 0u)
      << missing.error().Text();
  EXPECT_FALSE(SharedLibraryLoaded("libvorn-none.so.1"));

  auto libz = SharedLibrary::Open("libz.so.1");
  ASSERT_TRUE(libz) << libz.error().Text();
  EXPECT_TRUE(SharedLibraryLoaded("libz.so.1"));
  const char* (*version)() = nullptr;
  ASSERT_TRUE(libz->Bind("zlibVersion", version));
  EXPECT_STRNE(version(), "");
  auto none = libz->Function("vorn_no_such_function");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "libz.so.1: no function vorn_no_such_function");
}

}  // namespace
}  // namespace vorn
