#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace pellumo::testing {

// One HTTP request as the peer received it. Header names are lower-case.
struct PeerRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // target without the query
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

// What the peer answers. `drop` closes the connection after writing `dropAfterBytes` bytes of the
// response (0: nothing at all), which looks like a broken connection to the client.
// `streamBytes` filler bytes (`streamFill`) follow `body`, written a piece each millisecond (about
// 64 MB a second, a fast network) and only as the client takes them, so a huge answer costs the
// peer little and a client that stops reading leaves it unsent. `chunked` sends the body with
// chunked transfer coding instead of a Content-Length. `streamPieceBytes` and `streamIntervalMs`
// slow the stream down: one piece of that size per interval (a trickle of 1 byte a second is
// {1, 1000}).
struct PeerResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool drop = false;
    qint64 dropAfterBytes = 0;
    qint64 streamBytes = 0;
    char streamFill = ' ';
    qint64 streamPieceBytes = 64 * 1024;
    int streamIntervalMs = 1;
    bool chunked = false;

    static PeerResponse json(const QByteArray& body, int status = 200);
    static PeerResponse envelope(int code, const QByteArray& dataJson = "null", const QByteArray& msg = "");
    // A redirect to `location` (301, 302, 303, 307 or 308).
    static PeerResponse redirect(const QByteArray& location, int status = 302);
};

// A scriptable local server for tests: HTTP/1.1 (keep-alive, Content-Length bodies) and a WebSocket
// endpoint, both on 127.0.0.1 with free ports. Requests and binary messages are recorded.
class TestPeer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<PeerResponse(const PeerRequest&)>;
    using BinaryHandler = std::function<void(const QByteArray&)>;

    explicit TestPeer(QObject* parent = nullptr);
    ~TestPeer() override;

    [[nodiscard]] bool start();
    [[nodiscard]] quint16 httpPort() const;
    [[nodiscard]] quint16 wsPort() const;
    [[nodiscard]] QString httpUrl() const;  // "http://127.0.0.1:<port>"
    [[nodiscard]] QString wsUrl() const;    // "ws://127.0.0.1:<port>/ws"

    // The handler answers every request; without one (or for an unrouted path) the peer answers 404.
    void setHandler(Handler handler);
    // A fixed answer for one method and path; it takes precedence over the handler.
    void route(const QByteArray& method, const QByteArray& path, const PeerResponse& response);

    [[nodiscard]] const QList<PeerRequest>& requests() const { return requests_; }
    [[nodiscard]] QList<PeerRequest> requestsTo(const QByteArray& path) const;
    void clearRequests() { requests_.clear(); }
    // Closes every open HTTP connection at once.
    void dropHttpConnections();
    // Filler bytes of streamed answers handed to the network so far, and how many streamed answers
    // lost their connection before they were sent whole.
    [[nodiscard]] qint64 streamedBytes() const { return streamedBytes_; }
    [[nodiscard]] int streamsCutShort() const { return streamsCutShort_; }

    void setBinaryHandler(BinaryHandler handler);
    [[nodiscard]] const QList<QByteArray>& receivedBinary() const { return received_; }
    // false: binary messages are handed on but not kept (long benchmark runs).
    void setRecordBinary(bool record) { recordBinary_ = record; }
    [[nodiscard]] int webSocketClients() const;
    [[nodiscard]] int webSocketConnectionsSeen() const { return wsConnectionsSeen_; }
    // The close code each finished WebSocket connection ended with, in order (1006 when it ended
    // without a close frame).
    [[nodiscard]] const QList<int>& webSocketCloseCodes() const { return wsCloseCodes_; }
    // The newest WebSocket client's connection on the peer's side; null when none is connected.
    [[nodiscard]] QWebSocket* newestWebSocket() const { return wsClients_.isEmpty() ? nullptr : wsClients_.last(); }
    // Sends to the newest WebSocket client; false when none is connected.
    bool sendBinary(const QByteArray& message);
    // Aborts every WebSocket connection, as a dropped network would.
    void dropWebSockets();
    // Refuses new WebSocket connections (they are aborted right after the upgrade).
    void setRefuseWebSockets(bool refuse) { refuseWs_ = refuse; }

    // Runs the event loop until `condition` holds or `timeoutMs` passed; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

    // Called with true before and false after the work the peer does on its thread (answering a
    // request, taking or sending a frame, its sockets writing out what it wrote to them in later
    // turns): a benchmark sharing the thread leaves it out of its turns.
    void setWorkHook(std::function<void(bool begins)> hook);
    // Brackets work of the peer for the hook, once however deeply it nests.
    class Work {
    public:
        explicit Work(TestPeer* peer);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        TestPeer* peer_;
    };

signals:
    void requestReceived(const pellumo::testing::PeerRequest& request);
    void binaryReceived(const QByteArray& message);
    void webSocketConnected();
    void webSocketDisconnected();

private:
    void onHttpConnection();
    void onHttpData(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const PeerRequest& request);
    void writeResponse(QTcpSocket* socket, const PeerRequest& request, const PeerResponse& response);
    void onWsConnection();
    void pumpStreams();

    struct Stream {
        qint64 remaining = 0;
        char fill = ' ';
        bool chunked = false;
        qint64 piece = 0;
        int intervalMs = 1;
        qint64 nextAtMs = 0;  // on the peer's clock
    };

    QTcpServer* http_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    Handler handler_;
    BinaryHandler binaryHandler_;
    std::function<void(bool)> workHook_;
    QObject* socketWork_ = nullptr;  // the application's filter that brackets the sockets' turns
    int working_ = 0;
    QList<QPair<QPair<QByteArray, QByteArray>, PeerResponse>> routes_;
    QList<PeerRequest> requests_;
    QList<QByteArray> received_;
    bool recordBinary_ = true;
    QList<QWebSocket*> wsClients_;
    QList<QTcpSocket*> httpClients_;
    QHash<QTcpSocket*, QByteArray> buffers_;  // partly received requests
    QHash<QTcpSocket*, Stream> streams_;      // answers still being streamed
    QTimer* streamTimer_ = nullptr;
    QElapsedTimer streamClock_;
    qint64 streamedBytes_ = 0;
    int streamsCutShort_ = 0;
    int wsConnectionsSeen_ = 0;
    QList<int> wsCloseCodes_;
    bool refuseWs_ = false;
};

}  // namespace pellumo::testing
