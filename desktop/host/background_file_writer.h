// Writes files whole through QSaveFile on a thread of its own, in the order asked: the asking thread
// hands over a function that makes the text (holding a snapshot of what it needs) and pays for no
// more than that. The newest text of a file replaces one not yet started, so one write of it is under
// way at most and the last text given is the last written; the destructor waits for what is queued.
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

  // Puts the text where it belongs, on the writing thread; true when it is there.
  using Commit = std::function<bool(const QByteArray& text)>;

  // `text` runs on the writing thread.
  void write(const QString& path, std::function<QByteArray()> text);
  // The same for a text kept elsewhere than in a file of its own: `commit` puts it there (and says
  // why when it cannot); `key` names it as a path names a file.
  void write(const QString& key, std::function<QByteArray()> text, Commit commit);
  // Waits until everything queued was tried; true when every write tried so far succeeded.
  [[nodiscard]] bool waitUntilWritten();
  // Files written so far.
  [[nodiscard]] int written() const;

 private:
  struct Job {
    QString path;
    std::function<QByteArray()> text;
    Commit commit;  // none: the file at `path`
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
