// The account's message searches off the GUI thread: the main window's search for the query shapes
// the store cannot answer quickly, and the worker that the history browser and the files page read
// through as well. Made with the controller and kept across accounts; the worker thread starts with
// the first main window.
#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

class Account;
class MainWindow;
class MessageSearchWorker;
struct MessageHit;

class MessageSearchWiring : public QObject {
  Q_OBJECT

 public:
  // `account` answers the signed-in account, null while there is none.
  explicit MessageSearchWiring(std::function<Account*()> account);
  ~MessageSearchWiring() override;
  MessageSearchWiring(const MessageSearchWiring&) = delete;
  MessageSearchWiring& operator=(const MessageSearchWiring&) = delete;

  // The main window's message search: the store's search for long queries, one- and two-code-point
  // queries on the worker, the newest one winning.
  void wireMainWindow(MainWindow* window);
  // Hits of the store's search as the main window lists them; none from locked chats.
  [[nodiscard]] QList<MessageHit> messageHitsOf(const std::vector<StoredMessage>& rows) const;
  // Made on first use, kept for the controller's lifetime.
  [[nodiscard]] MessageSearchWorker& worker();

 private:
  std::function<Account*()> account_;
  std::unique_ptr<MessageSearchWorker> worker_;
};

}  // namespace pellumo::desktop
