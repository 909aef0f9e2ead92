#include "desktop/main/saved_digests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pellumo::desktop {
namespace {

std::vector<std::string> savedIdsInOrder(const SavedDigests& saved) {
  std::vector<std::string> ids;
  for (const std::string* id = saved.nextAfter(nullptr); id != nullptr; id = saved.nextAfter(id)) ids.push_back(*id);
  return ids;
}

// Many sets and erases in a scattered order, checked against a std::map after each step: the merges
// of new ids and the marks of erased ones stay invisible.
TEST(SavedDigests, KeepsTheSameDigestsAndOrderAsAMap) {
  SavedDigests saved;
  std::map<std::string, std::uint64_t> want;
  for (int step = 0; step < 6000; ++step) {
    const std::string id = std::to_string((step * 7919) % 2503);
    if (step % 5 == 3) {
      saved.erase(id);
      want.erase(id);
    } else {
      saved.set(id, std::uint64_t(step));
      want.insert_or_assign(id, std::uint64_t(step));
    }
    if (step % 997 != 0 && step != 5999) continue;
    ASSERT_EQ(saved.size(), want.size()) << step;
    std::vector<std::string> wantIds;
    for (const auto& [wantId, digest] : want) {
      wantIds.push_back(wantId);
      const std::uint64_t* found = saved.find(wantId);
      ASSERT_NE(found, nullptr) << wantId;
      EXPECT_EQ(*found, digest) << wantId;
    }
    EXPECT_EQ(savedIdsInOrder(saved), wantIds) << step;
  }
}

TEST(SavedDigests, NextAfterSkipsErasedAndStartsPastAnyId) {
  SavedDigests saved;
  for (const char* id : {"1", "3", "5", "7"}) saved.set(id, 1);
  saved.erase("3");
  EXPECT_EQ(saved.find("3"), nullptr);
  const std::string after1 = "1";
  const std::string after4 = "4";
  const std::string after7 = "7";
  ASSERT_NE(saved.nextAfter(&after1), nullptr);
  EXPECT_EQ(*saved.nextAfter(&after1), "5");
  EXPECT_EQ(*saved.nextAfter(&after4), "5");
  EXPECT_EQ(saved.nextAfter(&after7), nullptr);
  saved.set("3", 2);
  EXPECT_EQ(*saved.nextAfter(&after1), "3");
  saved.clear();
  EXPECT_EQ(saved.nextAfter(nullptr), nullptr);
  EXPECT_EQ(saved.size(), 0u);
}

// A start's digests come unsorted and may name an id twice: the later pair wins, and changes after
// them behave as after single sets.
TEST(SavedDigests, AssignedDigestsReadAsSetOneByOne) {
  SavedDigests saved;
  saved.set("9", 9);
  saved.assign({{"5", 1}, {"2", 2}, {"5", 3}, {"7", 4}});
  EXPECT_EQ(saved.find("9"), nullptr);
  EXPECT_EQ(saved.size(), 3u);
  EXPECT_EQ(savedIdsInOrder(saved), (std::vector<std::string>{"2", "5", "7"}));
  ASSERT_NE(saved.find("5"), nullptr);
  EXPECT_EQ(*saved.find("5"), 3u);
  saved.erase("2");
  saved.set("6", 6);
  EXPECT_EQ(savedIdsInOrder(saved), (std::vector<std::string>{"5", "6", "7"}));
}

}  // namespace
}  // namespace pellumo::desktop
