#pragma once
// A small HTTP/1.1 server inside the test process, on 127.0.0.1 and a free
// port, driven by the test's event loop. Each path gets a scripted answer
// (status, headers, body, a delay, a body streamed without end, no answer
// at all); every request is recorded with its headers. One request per
// connection ("Connection: close").

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // as on the request line
    QMap<QByteArray, QByteArray> headers;  // names in lower case
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool sendLength = true;     // a Content-Length header for body
    int delayMs = 0;            // before the head is sent
    bool neverAnswer = false;   // read the request, then stay silent
    qint64 streamBytes = 0;     // after the head, this many filler bytes (no length)
    qint64 announceLength = -1; // a Content-Length of its own (with streamBytes)
};

class HttpTestServer {
public:
    HttpTestServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
        });
    }

    ~HttpTestServer() {
        // The sockets go with server_, after the fields their signals use.
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            it.key()->disconnect();
            it.key()->abort();
        }
        server_.close();
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    void close() { server_.close(); }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& target) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(target);
    }

    // The answer for requests whose path (target without its query) is path.
    void route(const QByteArray& path, const ScriptedReply& reply) { routes_[path] = reply; }
    // Answers instead of the routes when set.
    std::function<ScriptedReply(const RecordedRequest&)> handler;

    const QList<RecordedRequest>& requests() const { return requests_; }
    int requestCount() const { return int(requests_.size()); }
    int requestCount(const QByteArray& path) const {
        return int(std::count_if(requests_.begin(), requests_.end(),
                                 [&](const RecordedRequest& r) { return pathOf(r.target) == path; }));
    }
    // The most requests that were being answered at one time.
    int mostAtOnce() const { return mostAtOnce_; }
    int answering() const { return answering_; }
    // Connections the client closed before the answer was complete.
    int droppedByClient() const { return droppedByClient_; }

    static QByteArray pathOf(const QByteArray& target) {
        const qsizetype query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
        bool complete = false;
        qint64 streamLeft = 0;
    };

    void accept(QTcpSocket* socket) {
        connections_.insert(socket, Connection{});
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { writeMore(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            const Connection connection = connections_.take(socket);
            if (connection.answered && !connection.complete) {
                ++droppedByClient_;
                --answering_;
            }
            socket->deleteLater();
        });
    }

    void readRequest(QTcpSocket* socket) {
        Connection& connection = connections_[socket];
        connection.buffer += socket->readAll();
        if (connection.answered) return;
        const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        requests_.append(request);
        connection.answered = true;
        mostAtOnce_ = std::max(mostAtOnce_, ++answering_);
        const ScriptedReply reply = handler ? handler(request) : routes_.value(pathOf(request.target), notFound());
        if (reply.neverAnswer) return;
        QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
    }

    static ScriptedReply notFound() {
        ScriptedReply reply;
        reply.status = 404;
        reply.body = "no such path\n";
        return reply;
    }

    void answer(QTcpSocket* socket, const ScriptedReply& reply) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (reply.announceLength >= 0) head += "Content-Length: " + QByteArray::number(reply.announceLength) + "\r\n";
        else if (reply.sendLength && reply.streamBytes == 0)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "\r\n";
        Connection& connection = connections_[socket];
        connection.streamLeft = reply.streamBytes;
        socket->write(head + reply.body);
        if (connection.streamLeft == 0) finish(socket);
    }

    void writeMore(QTcpSocket* socket) {
        Connection& connection = connections_[socket];
        if (connection.streamLeft <= 0 || socket->bytesToWrite() > 256 * 1024) return;
        const qint64 chunk = std::min<qint64>(connection.streamLeft, 64 * 1024);
        connection.streamLeft -= chunk;
        socket->write(QByteArray(chunk, 'x'));
        if (connection.streamLeft == 0) finish(socket);
    }

    void finish(QTcpSocket* socket) {
        Connection& connection = connections_[socket];
        connection.complete = true;
        --answering_;
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, ScriptedReply> routes_;
    QHash<QTcpSocket*, Connection> connections_;
    QList<RecordedRequest> requests_;
    int answering_ = 0;
    int mostAtOnce_ = 0;
    int droppedByClient_ = 0;
};
