/*
 * Loads the C maths library and calls a function found in it, then checks the null results for an
 * unknown symbol and an unknown library.
 */
#include "platform/base/library.h"

#include <gtest/gtest.h>

namespace platform::base {
namespace {

TEST(LibraryTest, LoadsByNameAndFindsFunctions) {
  std::string error;
  auto library = Library::Open("libm.so.6", &error);
  ASSERT_NE(library, nullptr) << error;
  auto* cosine = library->GetFunction<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  // cos(0) is exactly 1, so no tolerance is needed.
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library->Symbol("no_such_symbol_here"), nullptr);
}

TEST(LibraryTest, MissingLibraryIsNullWithMessage) {
  std::string error;
  EXPECT_EQ(Library::Open("libkvx-does-not-exist.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::base
