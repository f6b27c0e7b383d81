/*
 * Feeds check_flag() pointers and integer codes and compares its whole standard error text and its
 * result: mode 0 tests the pointer itself, mode 1 the int it points to.
 */
#include <gtest/gtest.h>

#include "core/check_flag.h"
#include "support/scratch.h"

namespace {

std::string report(void* value, const char* label, int mode, int* result) {
  return captureOutput([&] { *result = check_flag(value, label, mode); }).err;
}

TEST(CheckFlag, FailuresAreFramedOnStderrAndSuccessesAreSilent) {
  int result;
  int code = -1;
  EXPECT_EQ(report(&code, "KINSol", 1, &result),
            "\nSUNDIALS_ERROR: KINSol() failed with flag = -1\n\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(report(nullptr, "N_VNew_Serial", 0, &result),
            "\nSUNDIALS_ERROR: N_VNew_Serial() failed - returned NULL pointer\n\n");
  EXPECT_EQ(result, 1);
  // Positive codes count as success, just like zero.
  for (int ok : {0, 1, 99}) {
    code = ok;
    EXPECT_EQ(report(&code, "CVode", 1, &result), "");
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(report(&code, "CVodeCreate", 0, &result), "");
  EXPECT_EQ(result, 0);
}

}  // namespace
