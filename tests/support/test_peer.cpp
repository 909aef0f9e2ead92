/*
 * Runs an HTTP/1.1 server and a WebSocket server on loopback, both driven by the event loop of the
 * thread they live on, with answers scripted by the test. Incoming HTTP bytes collect in a buffer
 * per socket until a request is whole; it is then recorded, announced by signal, and answered from
 * the fixed routes or the handler, at once, after a delay or as a stream fed by one shared timer.
 * A socket's `disconnected` signal takes it out of the client lists, buffers and streams, so code
 * that may have closed a socket looks there before going on. A nesting counter brackets the peer's
 * work and calls the hook at the outermost begin and end. Ports and addresses are usable once
 * `start` has returned true.
 */
#include "tests/support/test_peer.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace pellumo::testing {

namespace {

// A status outside the list still gives a well-formed line, e.g. `HTTP/1.1 418 Status`; clients go
// by the number, not the phrase.
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The C locale keeps day and month names English on every machine, as HTTP requires, and the time
// is taken in UTC so that the literal GMT holds.
QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Delivers the socket notifications of the peer's own connections as the peer's work: the kernel
// takes what the peer wrote (a long answer or push over several turns) and hands in what came only
// in turns of their own, after the call that wrote returned.
class SocketWork : public QObject {
public:
    // Being the peer's child, the filter dies with it, and Qt drops a destroyed object from the
    // application's filters.
    explicit SocketWork(TestPeer* peer) : QObject(peer), peer_(peer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() != QEvent::SockAct && event->type() != QEvent::SockClose) || !ofPeer(watched))
            return false;
        // Delivers the event by hand so that `work` spans its whole handling, including the slots
        // it sets off. Returning true then keeps Qt from delivering it a second time.
        const TestPeer::Work work(peer_);
        watched->event(event);
        return true;
    }

private:
    // A notifier of a socket the peer accepted (its local port is one the peer listens on), or of
    // the peer's own servers.
    bool ofPeer(QObject* object) const
    {
        // A notifier sits below its socket in the object tree, so the search climbs through the
        // parents, looking at four objects at most, the watched one included.
        for (int depth = 0; object != nullptr && depth < 4; object = object->parent(), ++depth) {
            if (object == peer_)
                return true;
            if (const auto* socket = qobject_cast<QAbstractSocket*>(object)) {
                const quint16 port = socket->localPort();
                // A client in the same process has the peer's port as its remote port, not its
                // local one, so its turns are left out. Port 0 must not match: an unbound socket
                // and a server that isn't listening both report it.
                return port != 0 && (port == peer_->httpPort() || port == peer_->wsPort());
            }
        }
        return false;
    }

    TestPeer* peer_;
};

}  // namespace

QByteArray PeerRequest::header(const QByteArray& name) const
{
    // Names are stored in lower case, so lowering the wanted one makes the lookup ignore case. The
    // first of several equal headers wins, and an absent one gives an empty array.
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

PeerResponse PeerResponse::json(const QByteArray& body, int status)
{
    PeerResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    r.body = body;
    return r;
}

// Both texts go in as they are: `dataJson` must be JSON already, and `msg` must not need escaping.
// The HTTP status stays 200 whatever `code` is, e.g. code 7 gives
// `{"code":7,"msg":"","data":null}`.
PeerResponse PeerResponse::envelope(int code, const QByteArray& dataJson, const QByteArray& msg)
{
    return json("{\"code\":" + QByteArray::number(code) + ",\"msg\":\"" + msg + "\",\"data\":" + dataJson + "}");
}

PeerResponse PeerResponse::redirect(const QByteArray& location, int status)
{
    PeerResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

TestPeer::TestPeer(QObject* parent)
    : QObject(parent)
    , http_(new QTcpServer(this))
    , ws_(new QWebSocketServer(QStringLiteral("test-peer"), QWebSocketServer::NonSecureMode, this))
{
    connect(http_, &QTcpServer::newConnection, this, &TestPeer::onHttpConnection);
    streamTimer_ = new QTimer(this);
    // Only configured here: `writeResponse` starts the timer with a stream and `pumpStreams` stops
    // it after the last, so an idle peer doesn't wake every millisecond.
    streamTimer_->setInterval(1);
    connect(streamTimer_, &QTimer::timeout, this, &TestPeer::pumpStreams);
    connect(ws_, &QWebSocketServer::newConnection, this, &TestPeer::onWsConnection);
}

TestPeer::~TestPeer() = default;

// Port 0 lets the system choose free ports, so peers running side by side don't collide; the
// chosen numbers can be read only after this call.
bool TestPeer::start()
{
    return http_->listen(QHostAddress::LocalHost, 0) && ws_->listen(QHostAddress::LocalHost, 0);
}

quint16 TestPeer::httpPort() const { return http_->serverPort(); }
quint16 TestPeer::wsPort() const { return ws_->serverPort(); }
QString TestPeer::httpUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(httpPort()); }
QString TestPeer::wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(wsPort()); }

TestPeer::Work::Work(TestPeer* peer) : peer_(peer)
{
    // Only the step from 0 to 1 calls the hook. When `respond` calls `writeResponse` the count
    // runs 1, 2, 1, 0, and the hook hears one true and one false.
    if (peer_->working_++ == 0 && peer_->workHook_)
        peer_->workHook_(true);
}

TestPeer::Work::~Work()
{
    if (--peer_->working_ == 0 && peer_->workHook_)
        peer_->workHook_(false);
}

void TestPeer::setWorkHook(std::function<void(bool begins)> hook)
{
    // A later call swaps the function and keeps the filter already installed; with an empty
    // function the brackets still count but call nothing.
    workHook_ = std::move(hook);
    // Application filters see only the main thread's objects: a peer on a thread of its own has
    // no turns of the benchmark's to share.
    if (socketWork_ != nullptr || !workHook_ || QCoreApplication::instance() == nullptr ||
        thread() != QCoreApplication::instance()->thread())
        return;
    socketWork_ = new SocketWork(this);
    QCoreApplication::instance()->installEventFilter(socketWork_);
}

void TestPeer::setHandler(Handler handler) { handler_ = std::move(handler); }

void TestPeer::route(const QByteArray& method, const QByteArray& path, const PeerResponse& response)
{
    // Replacing in place keeps one entry per method and path, so a test can change an answer
    // between two requests. Paths are compared exactly, without the query.
    for (auto& entry : routes_) {
        if (entry.first.first == method && entry.first.second == path) {
            entry.second = response;
            return;
        }
    }
    routes_.append({{method, path}, response});
}

QList<PeerRequest> TestPeer::requestsTo(const QByteArray& path) const
{
    QList<PeerRequest> out;
    for (const PeerRequest& r : requests_) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void TestPeer::dropHttpConnections()
{
    // Works on a copy because `abort` emits `disconnected`, whose handler removes the socket from
    // `httpClients_` while this loop is running.
    const auto clients = httpClients_;
    for (QTcpSocket* s : clients)
        s->abort();
}

void TestPeer::setBinaryHandler(BinaryHandler handler) { binaryHandler_ = std::move(handler); }

int TestPeer::webSocketClients() const { return int(wsClients_.size()); }

bool TestPeer::sendBinary(const QByteArray& message)
{
    const Work work(this);
    if (wsClients_.isEmpty())
        return false;
    // The result is also false when the socket took fewer bytes than the message has.
    return wsClients_.last()->sendBinaryMessage(message) == message.size();
}

void TestPeer::dropWebSockets()
{
    // A copy for the same reason as with HTTP: the `disconnected` handler edits `wsClients_`
    // during the loop.
    const auto clients = wsClients_;
    for (QWebSocket* s : clients)
        s->abort();
}

bool TestPeer::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is asked once more at the deadline, so a result from the last round of
        // events still counts. It runs many times and should therefore have no side effects.
        if (timer.elapsed() >= timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void TestPeer::onHttpConnection()
{
    while (QTcpSocket* socket = http_->nextPendingConnection()) {
        httpClients_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onHttpData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            httpClients_.removeAll(socket);
            buffers_.remove(socket);
            // `pumpStreams` erases a stream once its last piece is written, so an entry found here
            // still had filler to send.
            if (streams_.remove(socket) > 0)
                ++streamsCutShort_;
            // Deleted later, since this runs inside a signal of the socket itself.
            socket->deleteLater();
        });
    }
}

void TestPeer::onHttpData(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // One read can bring part of a request or several at once. The loop takes whole requests off
    // the front and leaves an unfinished one in the buffer for the next `readyRead`.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        PeerRequest request;
        // `GET /v1/echo?x=1 HTTP/1.1` gives method `GET`, path `/v1/echo` and query `x=1`. `value`
        // yields an empty array where a short line lacks a part, instead of reading out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        // A request without Content-Length counts as having no body, so whatever follows its
        // headers is read as the next request.
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The 4 is the blank line's `\r\n\r\n`: with headers ending at 60 and a length of 14, the
        // request is whole at 78 bytes.
        if (buffer.size() < headerEnd + 4 + length) {
            // Room for the whole body at once: large uploads arrive in many small reads.
            buffer.reserve(headerEnd + 4 + length);
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        // A fresh buffer for what follows: one emptied at its front moves its bytes on every append.
        buffer = QByteArray(buffer.constData() + headerEnd + 4 + length, buffer.size() - (headerEnd + 4 + length));
        requests_.append(request);
        // Emitted before the answer is chosen, so a directly connected slot can still change a
        // route or watch the socket for this very request.
        emit requestReceived(request);
        respond(socket, request);
        // Answering may have aborted the socket, and its `disconnected` handler then removed the
        // buffer; `buffer` would refer to an erased entry.
        if (!httpClients_.contains(socket))
            return;
    }
}

void TestPeer::respond(QTcpSocket* socket, const PeerRequest& request)
{
    const Work work(this);
    PeerResponse response;
    // Stands when no route matches and no handler is set; a handler's response replaces it whole,
    // status included.
    response.status = 404;
    bool routed = false;
    for (const auto& entry : std::as_const(routes_)) {
        if (entry.first.first == request.method && entry.first.second == request.path) {
            response = entry.second;
            routed = true;
            break;
        }
    }
    if (!routed && handler_)
        response = handler_(request);
    if (response.delayMs <= 0) {
        writeResponse(socket, request, response);
        return;
    }
    // The client may leave during the delay and its socket be deleted; the guard then turns null
    // and the answer is dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [this, guard, request, response] {
        if (guard)
            writeResponse(guard, request, response);
    });
}

void TestPeer::writeResponse(QTcpSocket* socket, const PeerRequest& request, const PeerResponse& response)
{
    const Work work(this);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasDate = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        hasDate = hasDate || name.toLower() == "date";
    }
    if (!hasDate)
        out += "Date: " + httpDate() + "\r\n";
    const bool head = request.method == "HEAD";
    if (response.chunked) {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes are hexadecimal: a 26-byte body is announced as `1a`. An empty body must not
        // be written as a chunk, because size 0 ends the answer. With a stream to follow, that
        // ending is left to `pumpStreams`.
        if (!head && !response.body.isEmpty())
            out += QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
        if (!head && response.streamBytes <= 0)
            out += "0\r\n\r\n";
    } else {
        // Counts body and filler together: 5 bytes of body and 3145735 of filler give 3145740.
        // HEAD gets the same length without the bytes.
        out += "Content-Length: " + QByteArray::number(response.body.size() + qMax<qint64>(0, response.streamBytes)) +
               "\r\n\r\n";
        if (!head)
            out += response.body;
    }
    if (!head && response.streamBytes > 0) {
        socket->write(out);
        if (!streamClock_.isValid())
            streamClock_.start();
        // The lower limits of 1 keep a zero or negative setting from producing empty pieces that
        // never finish. The first piece is due at once.
        streams_.insert(socket, Stream{response.streamBytes, response.streamFill, response.chunked,
                                       qMax<qint64>(1, response.streamPieceBytes), qMax(1, response.streamIntervalMs),
                                       streamClock_.elapsed()});
        streamTimer_->start();
        return;
    }
    if (response.drop) {
        // `dropAfterBytes` counts from the status line, headers included. The flush comes first
        // because `abort` throws away what is still unsent.
        socket->write(out.left(response.dropAfterBytes));
        socket->flush();
        socket->abort();
        return;
    }
    socket->write(out);
}

void TestPeer::pumpStreams()
{
    const Work work(this);
    constexpr qint64 kPiece = 64 * 1024;
    constexpr qint64 kQueued = 256 * 1024;  // what the peer holds unsent at most
    for (auto it = streams_.begin(); it != streams_.end();) {
        QTcpSocket* socket = it.key();
        // A client that stops reading leaves the queue full, so its stream stands still without
        // using more memory. Each timer tick writes at most one piece per socket.
        if (socket->bytesToWrite() < kQueued && streamClock_.elapsed() >= it->nextAtMs) {
            it->nextAtMs = streamClock_.elapsed() + it->intervalMs;
            // 3145735 bytes in pieces of 65536 make 48 full pieces and a last one of 7.
            const qint64 n = qMin(qMin(kPiece, it->piece), it->remaining);
            const QByteArray piece(n, it->fill);
            socket->write(it->chunked ? QByteArray::number(n, 16) + "\r\n" + piece + "\r\n" : piece);
            it->remaining -= n;
            streamedBytes_ += n;
        }
        if (it->remaining > 0) {
            ++it;
            continue;
        }
        if (it->chunked)
            socket->write("0\r\n\r\n");
        it = streams_.erase(it);
    }
    if (streams_.isEmpty())
        streamTimer_->stop();
}

void TestPeer::onWsConnection()
{
    while (QWebSocket* socket = ws_->nextPendingConnection()) {
        // Counted before the refusal, so attempts against a refusing peer can be seen too.
        ++wsConnectionsSeen_;
        if (refuseWs_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        wsClients_.append(socket);
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
            // Kept before the handler runs, so the handler already finds the message in
            // `receivedBinary`.
            if (recordBinary_)
                received_.append(message);
            const Work work(this);
            if (binaryHandler_)
                binaryHandler_(message);
            emit binaryReceived(message);
        });
        connect(socket, &QWebSocket::aboutToClose, this, [socket] { socket->setProperty("closeHandshake", true); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // Without a close frame the socket never went through its closing handshake.
            const bool handshake = socket->property("closeHandshake").toBool();
            wsCloseCodes_.append(handshake ? int(socket->closeCode())
                                           : int(QWebSocketProtocol::CloseCodeAbnormalDisconnection));
            // The lists are settled before the signal goes out: a slot sees the client gone and
            // its close code recorded.
            wsClients_.removeAll(socket);
            socket->deleteLater();
            emit webSocketDisconnected();
        });
        emit webSocketConnected();
    }
}

}  // namespace pellumo::testing
