// The contact manager's batch requests: one friend edit per request signal, at most four on the wire
// at once, the failures counted, and one report to the window when the last answer is in.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace pellumo::desktop {

class ApiClient;
class ContactManagerWindow;

class FriendBatch : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxInFlight = 4;

  struct Hooks {
    // The main window's contact manager window, when both exist; null otherwise.
    std::function<ContactManagerWindow*()> window;
    // Reloads friends, groups and channels of the title cache.
    std::function<void()> refreshTitles;
  };

  FriendBatch(ApiClient& api, Hooks hooks, QObject* parent);

  void requestTags(const QString& userId, const QStringList& tags);
  void requestDelete(const QString& userId);

  // Requests asked for and not answered yet (queued ones included), and failures so far.
  [[nodiscard]] int pending() const { return pending_; }
  [[nodiscard]] int failed() const { return failed_; }
  [[nodiscard]] int inFlight() const { return inFlight_; }

 private:
  struct Job {
    QString userId;
    QStringList tags;
    bool remove = false;
  };

  void enqueue(Job job);
  void startQueued();
  void answered(const Job& job, int code);

  ApiClient& api_;
  Hooks hooks_;
  QList<Job> queue_;
  int pending_ = 0;
  int failed_ = 0;
  int inFlight_ = 0;
};

}  // namespace pellumo::desktop
