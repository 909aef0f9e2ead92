/*
 * Collects failed checks as GoogleTest reports them and prints them again at the end of the
 * program. The running case's name is noted at its start and replaced at its end, so a failure
 * outside a case is not put down to the last one.
 */
#include "tests/support/failure_echo.h"

#include <cstdio>

namespace pellumo::desktop::test {

namespace {

// Enough to read a sweep's list of problems; a runaway message is cut, not echoed whole.
constexpr std::size_t kMaxEchoedChars = 6000;
constexpr std::size_t kMaxEchoedFailures = 20;

}  // namespace

void FailureEcho::OnTestStart(const ::testing::TestInfo& info) {
  current_ = std::string(info.test_suite_name()) + "." + info.name();
}

void FailureEcho::OnTestEnd(const ::testing::TestInfo& /*info*/) { current_ = "(outside a case)"; }

void FailureEcho::OnTestPartResult(const ::testing::TestPartResult& result) {
  // The first 20 failures are kept; later ones are not stored.
  if (!result.failed() || failures_.size() >= kMaxEchoedFailures) return;
  std::string text = current_ + " at " + (result.file_name() != nullptr ? result.file_name() : "?") + ":" +
                     std::to_string(result.line_number()) + "\n" + result.message();
  // A text of 7000 characters keeps its first 6000 and gains the mark.
  if (text.size() > kMaxEchoedChars) text = text.substr(0, kMaxEchoedChars) + "\n[cut]";
  failures_.push_back(std::move(text));
}

void FailureEcho::OnTestProgramEnd(const ::testing::UnitTest& /*unit*/) {
  if (failures_.empty()) return;
  std::printf("\nThe failed checks once more:\n");
  for (const std::string& failure : failures_) std::printf("--- %s\n", failure.c_str());
  std::fflush(stdout);
}

}  // namespace pellumo::desktop::test
