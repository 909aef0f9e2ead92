// The engine's Transport over a Qt WebSocket.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

#include "core/engine/transport.h"

class QWebSocket;

namespace pellumo::desktop {

class QtTransport : public QObject, public Transport {
  Q_OBJECT
 public:
  // The largest message taken from the service: far above any real sync page. A larger one ends
  // the connection before it is held whole.
  static constexpr quint64 kMaxMessageBytes = quint64(16) * 1024 * 1024;

  struct Callbacks {
    std::function<void()> opened;
    std::function<void()> closed;
    // The message's bytes, valid during the call only.
    std::function<void(std::string_view bytes)> frame;
  };

  QtTransport(QUrl url, Callbacks callbacks, QObject* parent = nullptr);
  ~QtTransport() override;

  // Starts over with a new socket; the old one is dropped without a closed report.
  void open() override;
  // Closes the socket (with a normal close frame when connected); no callback follows.
  void close() override;
  // One binary message; false without a connected socket or when not all of it was taken.
  bool send(const std::string& bytes) override;

  [[nodiscard]] bool isConnected() const { return connected_; }

 private:
  void dropSocket();
  void onConnected(QWebSocket* socket);
  void onBinaryMessage(QWebSocket* socket, const QByteArray& message);
  void onLost(QWebSocket* socket);

  QUrl url_;
  Callbacks callbacks_;
  QWebSocket* socket_ = nullptr;
  bool connected_ = false;
};

}  // namespace pellumo::desktop
