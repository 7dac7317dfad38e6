// The child of a death test ends with _Exit, which runs no destructor, so a
// TempDir it made would stay in the temporary folder. Its folders go under
// a folder named after this process (childFoldersOf in support/temp_dir.h),
// which is removed here after each test, whatever the child did.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

class ChildFoldersRemover : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (inDeathTestChild()) return;
    std::error_code ignored;
    std::filesystem::remove_all(childFoldersOf(::getpid()), ignored);
  }
};

// Appended before main runs: every test of the program is covered.
const bool registered = [] {
  // The flag the parent hands a "threadsafe" child: InDeathTestChild alone
  // goes by the style flag, which a test sets in its body, after its
  // fixture has made its folders.
  inDeathTestChild = [] {
    return !GTEST_FLAG_GET(internal_run_death_test).empty() || ::testing::internal::InDeathTestChild();
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildFoldersRemover);
  return true;
}();

}  // namespace
