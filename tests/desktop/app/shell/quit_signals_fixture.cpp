// A small program around the termination signals' watcher as the program's entry uses it, for the
// watcher's tests: they send it SIGTERM while its GUI thread is free, busy for long, or stuck in
// the teardown after the event loop, and read its store afterwards. Arguments: the mode ("free",
// "busy" or "stuck") and a database file it writes to in WAL mode all along.
#include <QCoreApplication>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/app/shell/quit_signals.h"

namespace {

constexpr auto kLong = std::chrono::seconds(60);

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Commits row after row for `span`, as a store would while the GUI thread is busy.
void writeFor(sqlite3* db, std::chrono::seconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    sqlite3_exec(db, "INSERT INTO rows(text) VALUES (hex(randomblob(64)))", nullptr, nullptr, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  const QByteArray mode = argv[1];
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[2], &db) != SQLITE_OK) return 3;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS rows(id INTEGER PRIMARY KEY, text TEXT)",
               nullptr, nullptr, nullptr);

  pellumo::desktop::QuitSignals quitSignals(pellumo::desktop::QuitSignals::Limits{1000, 1500});
  QObject::connect(&quitSignals, &pellumo::desktop::QuitSignals::quitRequested, &app,
                   [] { QCoreApplication::quit(); });
  QTimer::singleShot(0, &app, [mode, db] {
    say("ready");
    if (mode == "busy") writeFor(db, kLong);
  });
  const int code = QCoreApplication::exec();
  say("event loop ended");
  if (mode == "stuck") writeFor(db, kLong);
  sqlite3_close(db);
  say("closed");
  return code;
}
