// The contacts column and the contact manager with 5,000 friends: the first build of the list, one
// search keystroke, and the manager's filter keystroke. Targets: first build at most 300 ms, a
// keystroke at most 16.7 ms (one frame).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <string>

#include "bench/support/english.h"
#include "core/models/contact_book.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/contact_manager_window.h"
#include "desktop/ui/i18n.h"

namespace {

using namespace pellumo;
using namespace pellumo::desktop;

const char* const kSyllables[] = {"an", "bo", "chen", "da", "fei", "gu", "hao", "jin", "ke", "li",
                                  "ming", "na", "ou", "peng", "qi", "ran", "shu", "tian", "wen", "xu"};

ContactBook friends(int count) {
  ContactBook book;
  for (int i = 0; i < count; ++i) {
    ContactEntry entry;
    entry.friendId = std::to_string(100000 + i);
    const std::string first = kSyllables[i % 20];
    const std::string second = kSyllables[(i / 20) % 20];
    entry.nickname = first + " " + second + " " + std::to_string(i);
    entry.pinyin = first + second + std::to_string(i);
    entry.pinyinAbbr = first.substr(0, 1) + second.substr(0, 1);
    entry.initial = std::string(1, char(first[0] - 'a' + 'A'));
    entry.starred = i % 97 == 0;
    if (i % 13 == 0) entry.tags = {"work"};
    if (i % 29 == 0) entry.tags.push_back("family");
    book.friends[entry.friendId] = entry;
  }
  return book;
}

using ::pellumo::bench::english;

// A new list shown at a main-window size, then the book: everything a first visit of the tab does.
void BM_ContactListFirstBuild(benchmark::State& state) {
  const ContactBook book = friends(int(state.range(0)));
  for (auto _ : state) {
    ContactList list(english(), nullptr);
    list.resize(260, 800);
    list.show();
    list.setContacts(book);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list.rowCount());
  }
}
BENCHMARK(BM_ContactListFirstBuild)->Arg(5000)->Unit(benchmark::kMillisecond);

// One more letter typed into the list's search box, alternating so every run rebuilds.
void BM_ContactListSearchKeystroke(benchmark::State& state) {
  ContactList list(english(), nullptr);
  list.resize(260, 800);
  list.show();
  list.setContacts(friends(int(state.range(0))));
  QCoreApplication::processEvents();
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    list.setSearchText(longer ? QStringLiteral("bo") : QStringLiteral("b"));
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list.rowCount());
  }
}
BENCHMARK(BM_ContactListSearchKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);

// Clearing the search: back to every section and all friends.
void BM_ContactListSearchCleared(benchmark::State& state) {
  ContactList list(english(), nullptr);
  list.resize(260, 800);
  list.show();
  list.setContacts(friends(int(state.range(0))));
  QCoreApplication::processEvents();
  bool searching = false;
  for (auto _ : state) {
    searching = !searching;
    list.setSearchText(searching ? QStringLiteral("q") : QString());
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list.rowCount());
  }
}
BENCHMARK(BM_ContactListSearchCleared)->Arg(5000)->Unit(benchmark::kMillisecond);

// The title cache announcing a change that left the friends as they were.
void BM_ContactListUnchangedBook(benchmark::State& state) {
  const ContactBook book = friends(int(state.range(0)));
  ContactList list(english(), nullptr);
  list.setContacts(book);
  for (auto _ : state) {
    list.setContacts(book);
    benchmark::DoNotOptimize(list.rebuildCount());
  }
}
BENCHMARK(BM_ContactListUnchangedBook)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ContactManagerFilterKeystroke(benchmark::State& state) {
  ContactManagerWindow window(english(), nullptr);
  window.show();
  window.setContacts(friends(int(state.range(0))));
  QCoreApplication::processEvents();
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    window.setSearchText(longer ? QStringLiteral("ch") : QStringLiteral("c"));
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.rowNames().size());
  }
}
BENCHMARK(BM_ContactManagerFilterKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
