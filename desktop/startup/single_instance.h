// One running instance per user: a second start hands its one-line message (a link, "--login-start"
// or nothing) to the running instance over a local socket and exits.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pellumo::desktop {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Longest message in UTF-8 bytes; a longer one is never cut, it travels as an empty message.
  static constexpr int kMessageLimit = 8192;

  explicit SingleInstance(QString serverName, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True once a running instance accepted the connection and the whole line was written.
  [[nodiscard]] static bool sendToRunning(const QString& serverName, const QString& message, int timeoutMs);
  // True when a running instance took the message; false when this process now listens (or, when
  // a running instance answered but could not be given the message, runs on without listening).
  [[nodiscard]] bool tryRun(const QString& message, int timeoutMs);

  [[nodiscard]] const QString& serverName() const { return serverName_; }
  [[nodiscard]] bool isListening() const;

 signals:
  // One per line received, trimmed; an empty line means "show the window".
  void messageReceived(QString message);

 private:
  enum class Delivery { NotConnected, Written, WriteFailed };
  [[nodiscard]] static Delivery deliver(const QString& serverName, const QString& message, int timeoutMs);
  void onNewConnection();
  void onMessage(QLocalSocket* socket);

  QString serverName_;
  QLocalServer* server_ = nullptr;
};

// "<product id>-<12 hex digits of SHA-1(home folder)>", as a full path inside the user's private
// runtime folder when the system has one.
[[nodiscard]] QString singleInstanceServerName(const QString& productId);

}  // namespace pellumo::desktop
