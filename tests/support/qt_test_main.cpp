// The entry point of every Qt test program: the application exists before the first test, so a
// case passes alone as it does after its neighbours (which used to make it for the whole program).
#include <gtest/gtest.h>

#include "tests/support/qt_app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (CTest's discovery) needs no application.
  if (!GTEST_FLAG_GET(list_tests)) pellumo::desktop::test::qtApp();
  return RUN_ALL_TESTS();
}
