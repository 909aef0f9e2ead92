#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellumo::desktop::test {

// Says every failed check once more when the program ends. A CI log cut in its middle keeps its
// head and tail; a long case's failure, told in between, was lost with the middle.
class FailureEcho : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override;
  void OnTestEnd(const ::testing::TestInfo& info) override;
  void OnTestPartResult(const ::testing::TestPartResult& result) override;
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override;

 private:
  std::vector<std::string> failures_;
  // The running case's name: asking the UnitTest while it reports a result would wait on its own lock.
  std::string current_ = "(outside a case)";
};

}  // namespace pellumo::desktop::test
