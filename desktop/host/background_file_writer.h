// Writes files whole through QSaveFile on a thread of its own, in the order asked: the asking thread
// hands over a function that makes the text (holding a snapshot of what it needs) and pays for no
// more than that. The newest text of a file replaces one not yet started; the destructor waits for
// what is queued.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pellumo::desktop {

class BackgroundFileWriter {
 public:
  BackgroundFileWriter() = default;
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // `text` runs on the writing thread.
  void write(const QString& path, std::function<QByteArray()> text);
  // Waits until everything queued was tried; true when every write tried so far succeeded.
  [[nodiscard]] bool waitUntilWritten();
  // Files written so far.
  [[nodiscard]] int written() const;

 private:
  struct Job {
    QString path;
    std::function<QByteArray()> text;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::thread thread_;
  QList<Job> jobs_;
  bool writing_ = false;
  bool stopping_ = false;
  bool allOk_ = true;
  int written_ = 0;
};

}  // namespace pellumo::desktop
