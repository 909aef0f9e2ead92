#include "desktop/host/qt_transport.h"

#include <QWebSocket>

#include <utility>

namespace pellumo::desktop {

QtTransport::QtTransport(QUrl url, Callbacks callbacks, QObject* parent)
    : QObject(parent), url_(std::move(url)), callbacks_(std::move(callbacks)) {}

QtTransport::~QtTransport() { dropSocket(); }

void QtTransport::open() {
  dropSocket();
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
  socket_ = socket;
  socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
  connect(socket, &QWebSocket::connected, this, [this, socket] { onConnected(socket); });
  connect(socket, &QWebSocket::binaryMessageReceived, this,
          [this, socket](const QByteArray& message) { onBinaryMessage(socket, message); });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] { onLost(socket); });
  connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) { onLost(socket); });
  socket->open(url_);
}

void QtTransport::close() { dropSocket(); }

bool QtTransport::send(const std::string& bytes) {
  if (socket_ == nullptr || !connected_) return false;
  const QByteArray message(bytes.data(), qsizetype(bytes.size()));
  return socket_->sendBinaryMessage(message) == qint64(bytes.size());
}

void QtTransport::dropSocket() {
  QWebSocket* socket = std::exchange(socket_, nullptr);
  connected_ = false;
  if (socket == nullptr) return;
  socket->disconnect(this);
  // A connected socket says goodbye with a normal close frame, so the service does not see a lost
  // connection; close() writes the frame out before it returns.
  if (socket->state() == QAbstractSocket::ConnectedState) {
    socket->close(QWebSocketProtocol::CloseCodeNormal);
  } else {
    socket->abort();
  }
  socket->deleteLater();
}

void QtTransport::onConnected(QWebSocket* socket) {
  if (socket != socket_) return;
  connected_ = true;
  if (callbacks_.opened) callbacks_.opened();
}

void QtTransport::onBinaryMessage(QWebSocket* socket, const QByteArray& message) {
  if (socket != socket_) return;
  if (!callbacks_.frame) return;
  // A share of the message, not a copy of its bytes: the socket may reuse its own buffer while a
  // receiver runs events, and the view must stay whole until the call returns.
  const QByteArray held = message;
  callbacks_.frame(std::string_view(held.constData(), size_t(held.size())));
}

void QtTransport::onLost(QWebSocket* socket) {
  if (socket != socket_) return;
  dropSocket();
  if (callbacks_.closed) callbacks_.closed();
}

}  // namespace pellumo::desktop
