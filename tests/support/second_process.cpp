/*
 * Forks a child that carries out orders sent over a pair of pipes, one for requests and one for
 * answers. The public methods turn their arguments into a command letter and a text; ask() sends
 * them and blocks until the child's loop echoes the letter with its result. The child keeps the
 * lock's descriptor and the SQLite connection between orders, so an unlock or close acts on what
 * an earlier order left open. A failed exchange yields an empty answer, which callers see as false
 * or -1.
 */
#include "tests/support/second_process.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pellumo::testing {

namespace {

bool writeAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A closed pipe reads as 0 bytes and gives false, which is what ends the child's loop.
bool readAll(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A message is the letter, a four-byte length in the machine's own byte order, then the text: the
// answer "1" takes six bytes.
bool sendMessage(int fd, char command, const std::string& text) {
  const auto size = static_cast<uint32_t>(text.size());
  return writeAll(fd, &command, 1) && writeAll(fd, &size, sizeof size) && writeAll(fd, text.data(), text.size());
}

bool receiveMessage(int fd, char* command, std::string* text) {
  uint32_t size = 0;
  if (!readAll(fd, command, 1) || !readAll(fd, &size, sizeof size)) return false;
  text->assign(size, '\0');
  return size == 0 || readAll(fd, text->data(), size);
}

// The child's side: one order at a time until the pipe closes.
[[noreturn]] void serve(int in, int out) {
  int lockFd = -1;
  sqlite3* db = nullptr;
  char command = 0;
  std::string argument;
  while (receiveMessage(in, &command, &argument)) {
    std::string answer;
    switch (command) {
      case 'l': {
        const int fd = ::open(argument.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes a held lock fail at once; a waiting child would leave ask() blocked too.
        const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (taken) {
          lockFd = fd;
        } else if (fd >= 0) {
          ::close(fd);
        }
        answer = taken ? "1" : "0";
        break;
      }
      case 'u':
        answer = lockFd >= 0 && ::close(lockFd) == 0 ? "1" : "0";
        lockFd = -1;
        break;
      case 'o': {
        // The first newline parts path from query, so the query may span lines but the path may
        // not.
        const std::string path = argument.substr(0, argument.find('\n'));
        const std::string query = argument.substr(argument.find('\n') + 1);
        long long value = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
          sqlite3_stmt* statement = nullptr;
          if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
          }
          // An unfinalized statement would make the later sqlite3_close() fail as busy; finalizing
          // null does nothing.
          sqlite3_finalize(statement);
        }
        answer = std::to_string(value);
        break;
      }
      case 'c':
        answer = db != nullptr && sqlite3_close(db) == SQLITE_OK ? "1" : "0";
        db = nullptr;
        break;
      default:
        answer = "?";
        break;
    }
    if (!sendMessage(out, command, answer)) break;
  }
  // Skips the exit handlers and stdio buffers inherited from the parent.
  _exit(0);
}

}  // namespace

SecondProcess::SecondProcess() {
  int down[2];
  int up[2];
  if (::pipe2(down, O_CLOEXEC) != 0) return;
  if (::pipe2(up, O_CLOEXEC) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return;
  }
  const pid_t pid = ::fork();
  // Each side closes the ends it does not use: a child still holding down[1] would never see its
  // request pipe end.
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  if (pid < 0) {
    ::close(down[1]);
    ::close(up[0]);
    return;
  }
  pid_ = pid;
  toChild_ = down[1];
  fromChild_ = up[0];
}

SecondProcess::~SecondProcess() {
  crash();
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
}

std::string SecondProcess::ask(char command, const std::string& argument) {
  if (pid_ <= 0 || !sendMessage(toChild_, command, argument)) return {};
  char answered = 0;
  std::string answer;
  if (!receiveMessage(fromChild_, &answered, &answer) || answered != command) return {};
  return answer;
}

bool SecondProcess::lockFile(const std::string& path) { return ask('l', path) == "1"; }

bool SecondProcess::unlockFile() { return ask('u', {}) == "1"; }

long long SecondProcess::openStore(const std::string& path, const std::string& query) {
  const std::string answer = ask('o', path + '\n' + query);
  return answer.empty() ? -1 : std::strtoll(answer.c_str(), nullptr, 10);
}

bool SecondProcess::closeStore() { return ask('c', {}) == "1"; }

void SecondProcess::crash() {
  // Makes a second call harmless, and keeps kill() from getting -1, which addresses every process
  // it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Once the child is reaped its descriptors are closed, so its lock is gone when this returns.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace pellumo::testing
