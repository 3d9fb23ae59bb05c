/*
 * Accepts loopback connections on a background thread, one at a time, and takes each through read,
 * record, answer and close. The constructor opens the wake pipe and the socket and then starts
 * run(), which hands each client to serve(), which asks answer_for() what to send. The caller's
 * thread and the server's thread share the answers, the handler and the recorded requests under
 * one mutex. At destruction a byte in the pipe ends any wait in poll, and the condition variable
 * ends a delayed answer.
 */
#include "support/loopback_http_server.h"

#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Limits each single wait for data, not the whole request: a client that sends a little every 4
// seconds is never cut off.
constexpr int IO_TIMEOUT_MS = 5000;

// A status outside the list still gets a well-formed status line: 503 goes out as "HTTP/1.1 503
// Status".
QByteArray reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        default:
            return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    // Any early return in here leaves _listen_fd at -1, so listening() reports false and no thread
    // exists.
    if (::pipe2(_wake_fds, O_CLOEXEC) != 0)
        return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    _listen_fd = fd;
    _port = ntohs(address.sin_port);
    // Started last, so run() can read the descriptors without the mutex: they are set before the
    // thread exists and stay the same until it is joined.
    _thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // Setting the flag under the mutex keeps serve() from checking it, missing the
        // notification and then sleeping out its full delay.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stopped.notify_all();
    // The byte is never read back, so the pipe stays readable and later polls in run() and serve()
    // see the stop as well.
    if (_wake_fds[1] >= 0)
        (void)::write(_wake_fds[1], "x", 1);
    // The thread still polls these descriptors, so it has to end before they are closed.
    if (_thread.joinable())
        _thread.join();
    for (int fd : {_listen_fd, _wake_fds[0], _wake_fds[1]})
        if (fd >= 0)
            ::close(fd);
}

QString LoopbackHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void LoopbackHttpServer::set_answer(const QByteArray& path, Answer answer) {
    std::lock_guard lock(_mutex);
    _answers.insert(path, std::move(answer));
}

void LoopbackHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(_mutex);
    _handler = std::move(handler);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

void LoopbackHttpServer::run() {
    while (!_stopping) {
        pollfd fds[2] = {{_listen_fd, POLLIN, 0}, {_wake_fds[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, goes back to the loop condition,
        // which checks for a stop.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0 || _stopping)
            return;
        const int client = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

void LoopbackHttpServer::serve(int fd) {
    // Reads until the request is complete; false when the client went away,
    // took too long or the server is stopping.
    QByteArray data;
    // Shared by the header and the body loop; one call appends at most 8192 bytes.
    auto read_more = [&]() {
        pollfd fds[2] = {{fd, POLLIN, 0}, {_wake_fds[0], POLLIN, 0}};
        if (::poll(fds, 2, IO_TIMEOUT_MS) <= 0 || fds[1].revents != 0)
            return false;
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, qsizetype(n));
        return true;
    };

    // The search covers all the data so far, so a blank line split between two reads is still
    // found.
    qsizetype header_end = -1;
    while ((header_end = data.indexOf("\r\n\r\n")) < 0)
        if (!read_more())
            return;

    Request request;
    // Splitting at '\n' leaves a '\r' at the end of the lines, which the trimmed() calls below
    // remove.
    const QList<QByteArray> lines = data.left(header_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    // value() gives empty bytes for a missing part, so a malformed request line does not index out
    // of range. "GET /a?x=1 HTTP/1.1" gives the path "/a?x=1": the query is part of the key that
    // set_answer() needs.
    request.method = request_line.value(0);
    request.path = request_line.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric length reads as 0 and gives an empty body. With header_end 60 and a
    // length of 10, the body starts at 64 and reading goes on until 74 bytes are there.
    const qsizetype body_length = request.headers.value("content-length").toLongLong();
    const qsizetype body_start = header_end + 4;
    while (data.size() - body_start < body_length)
        if (!read_more())
            return;
    request.body = data.mid(body_start, body_length);
    {
        // Recorded before the delay and the sending, so a test whose client gives up early still
        // finds the request in requests().
        std::lock_guard lock(_mutex);
        _requests.push_back(request);
    }

    const Answer answer = answer_for(request);
    if (answer.delay_ms > 0) {
        // wait_for releases the mutex while it waits, so the test can call requests() meanwhile.
        // It returns true only on a stop, and then nothing is sent.
        std::unique_lock lock(_mutex);
        if (_stopped.wait_for(lock, std::chrono::milliseconds(answer.delay_ms),
                              [this] { return _stopping.load(); }))
            return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                          reason_phrase(answer.status) + "\r\nContent-Type: " + answer.content_type +
                          "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.body;
    qsizetype sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL: a client that gave up must not end the test process.
        const ssize_t n =
            ::send(fd, response.constData() + sent, size_t(response.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        // send() may take only part of the response; the next round goes on from this offset.
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
}

LoopbackHttpServer::Answer LoopbackHttpServer::answer_for(const Request& request) {
    // The handler is copied under the mutex and called after its release, so it can itself call
    // requests() or set_answer() without a deadlock.
    Handler handler;
    {
        std::lock_guard lock(_mutex);
        // Once a handler is set, the answers by path are ignored; setting an empty handler brings
        // them back.
        if (!_handler) {
            const auto it = _answers.constFind(request.path);
            if (it != _answers.constEnd())
                return *it;
            Answer missing;
            missing.status = 404;
            return missing;
        }
        handler = _handler;
    }
    return handler(request);
}
