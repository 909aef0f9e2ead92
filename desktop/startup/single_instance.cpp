#include "desktop/startup/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace pellumo::desktop {
namespace {

// Set on a socket while the rest of an over-long line is skipped.
constexpr char kDiscardingProperty[] = "pellumoDiscardingLine";

}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();
}

bool SingleInstance::isListening() const { return server_ != nullptr && server_->isListening(); }

SingleInstance::Delivery SingleInstance::deliver(const QString& serverName, const QString& message, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName, QIODevice::ReadWrite);
  if (!socket.waitForConnected(timeoutMs)) return Delivery::NotConnected;

  QByteArray line = message.toUtf8();
  // Half a link is worse than none: an over-long message only raises the window.
  if (line.size() > kMessageLimit) line.clear();
  line.append('\n');
  bool written = socket.write(line) == line.size();
  while (written && socket.bytesToWrite() > 0) written = socket.waitForBytesWritten(timeoutMs);
  if (written) socket.waitForReadyRead(timeoutMs);  // the answer itself is not needed

  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return written ? Delivery::Written : Delivery::WriteFailed;
}

bool SingleInstance::sendToRunning(const QString& serverName, const QString& message, int timeoutMs) {
  return deliver(serverName, message, timeoutMs) == Delivery::Written;
}

bool SingleInstance::tryRun(const QString& message, int timeoutMs) {
  const Delivery first = deliver(serverName_, message, timeoutMs);
  if (first == Delivery::Written) return true;
  if (first == Delivery::WriteFailed) return false;

  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(serverName_)) {
    const Delivery second = deliver(serverName_, message, timeoutMs);
    if (second != Delivery::NotConnected) {
      delete server_;
      server_ = nullptr;
      return second == Delivery::Written;
    }
    // Nobody answers on the name: a socket left behind by a crashed process.
    QLocalServer::removeServer(serverName_);
    server_->listen(serverName_);
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
  return false;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onMessage(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      onMessage(socket);
      socket->deleteLater();
    });
    onMessage(socket);
  }
}

void SingleInstance::onMessage(QLocalSocket* socket) {
  for (;;) {
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype newline = pending.indexOf('\n');
    if (socket->property(kDiscardingProperty).toBool()) {
      if (newline < 0) {
        socket->skip(pending.size());
        return;
      }
      socket->skip(newline + 1);
      socket->setProperty(kDiscardingProperty, false);
      continue;
    }
    if (newline < 0) {
      // A line already longer than any message: drop it whole, up to its line feed.
      if (pending.size() > kMessageLimit) {
        socket->skip(pending.size());
        socket->setProperty(kDiscardingProperty, true);
      }
      return;
    }
    const QByteArray line = socket->read(newline + 1);
    if (newline > kMessageLimit) continue;
    if (socket->state() == QLocalSocket::ConnectedState) {
      socket->write("ok\n");
      socket->flush();
    }
    emit messageReceived(QString::fromUtf8(line.trimmed()));
  }
}

QString singleInstanceServerName(const QString& productId) {
  const QByteArray digest =
      QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  const QString name = productId + u'-' + QString::fromLatin1(digest);
  // A plain name would land in the shared temporary folder, where another user could take it first.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? name : runtime + u'/' + name;
}

}  // namespace pellumo::desktop
