// The entry point of every Qt test program: the application exists before the first test, so a
// case passes alone as it does after its neighbours (which used to make it for the whole program).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/failure_echo.h"
#include "tests/support/qt_app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The listeners own what they are given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new pellumo::desktop::test::FailureEcho);
  // Listing the cases (CTest's discovery) needs no application.
  if (!GTEST_FLAG_GET(list_tests)) pellumo::desktop::test::qtApp();
  const int result = RUN_ALL_TESTS();
  // The results are written; leave without the exit-time destructors. Qt 6.4's sound cache waits in
  // its own for a sample still decoding on its thread, which waits for the cache's lock: a test that
  // ended while a sound loaded hung there after it passed.
  std::fflush(nullptr);
  std::_Exit(result);
}
