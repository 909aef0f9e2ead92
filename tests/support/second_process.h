// Another process on the same files, as a second copy of the program or a backup tool that reads
// the store would be. Forked when made, before the test opens anything, it takes orders over a
// pipe and touches nothing but files: no Qt, no threads.
#pragma once

#include <sys/types.h>

#include <string>

namespace pellumo::testing {

class SecondProcess {
 public:
  SecondProcess();
  // Ends the process (as a crash would, unless it ended already) and waits for it.
  ~SecondProcess();
  SecondProcess(const SecondProcess&) = delete;
  SecondProcess& operator=(const SecondProcess&) = delete;

  [[nodiscard]] bool isRunning() const { return pid_ > 0; }

  // Takes the flock() of the file (made when missing) without waiting, keeping it open, as a
  // copy of the program holds its account folder: true when taken, false when another has it.
  [[nodiscard]] bool lockFile(const std::string& path);
  // Lets go of the lock taken last.
  [[nodiscard]] bool unlockFile();
  // Opens the SQLite file for reading and writing, as a plain reader does, and runs `query`
  // returning one number; -1 on any failure. The connection stays open.
  [[nodiscard]] long long openStore(const std::string& path, const std::string& query);
  // Closes that connection, as the reader's end does.
  [[nodiscard]] bool closeStore();
  // Killed at once, as a crash ends a process: the system lets go of what it held.
  void crash();

 private:
  [[nodiscard]] std::string ask(char command, const std::string& argument);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

}  // namespace pellumo::testing
