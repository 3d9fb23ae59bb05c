#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of HTTP
// clients. It runs on its own thread, so a client may block the test's
// thread; it answers one connection at a time with scripted answers, closes
// every connection after the answer and records each request.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray content_type = "application/json";
        int delay_ms = 0;  // waits this long before answering (ends early when the server stops)
    };

    using Handler = std::function<Answer(const Request&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool listening() const { return _listen_fd >= 0; }
    quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>"
    QString url() const;

    // The answer to every request for the path; unknown paths get 404.
    void set_answer(const QByteArray& path, Answer answer);
    // Answers every request, in place of the answers by path.
    void set_handler(Handler handler);

    std::vector<Request> requests() const;

private:
    void run();
    void serve(int fd);
    Answer answer_for(const Request& request);

    int _listen_fd = -1;
    int _wake_fds[2] = {-1, -1};
    quint16 _port = 0;
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::condition_variable _stopped;
    QMap<QByteArray, Answer> _answers;
    Handler _handler;
    std::vector<Request> _requests;
    std::thread _thread;
};
