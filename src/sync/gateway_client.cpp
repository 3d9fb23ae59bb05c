/*
 * Talks to a gateway over HTTP: checks that it answers, signs a user in, and downloads a center's
 * collections one by one into a single payload. The public calls go through request(), which
 * checks the address, sends, waits in a local event loop and turns the outcome into a CallResult.
 * That result only says whether the exchange worked; the callers then also test the "ok" field
 * inside the answer. Calls share no connection or session, only the settings and a process-wide
 * time-out factor.
 */
#include "sync/gateway_client.h"

#include "config/settings.h"
#include "core/json_codec.h"
#include "diagnostics/logging.h"
#include "sync/backup_payload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace {

const QString INVALID_ANSWER = QStringLiteral("Phản hồi gateway không hợp lệ.");
const QString LOGIN_FAILED = QStringLiteral("Đăng nhập gateway thất bại.");
const QString NO_CENTER = QStringLiteral("Gateway không trả về thông tin trung tâm.");
const QByteArray USER_AGENT = QByteArrayLiteral("Tesmora-Desktop/1.0.4");

// Read once per request, so a change affects later calls, not one already waiting. Atomic because
// requests may run on several threads.
std::atomic<double> timeout_scale{1.0};

// ok covers the exchange alone: a reply below status 400 with {"ok": false} still has ok true here
// and an empty message.
struct CallResult {
    bool ok = false;
    Document answer;
    QString message;
};

CallResult call_failed(const QString& method, const QString& path, const QString& error) {
    // Method, path and error only: the bodies hold passwords and hashes.
    qCWarning(lc_gateway).noquote()
        << QStringLiteral("Gateway request failed: %1 %2 — %3").arg(method, path, error);
    return {false, {}, error};
}

// Prefers the gateway's own "error" text. A body that is not a JSON object, such as a proxy's HTML
// page with status 502, leaves the answer empty and gives "HTTP 502".
CallResult error_status(int status, const QByteArray& body) {
    CallResult result;
    if (auto parsed = parse_json_value(QString::fromUtf8(body).toUtf8()); parsed && parsed->is_document())
        result.answer = parsed->as_document();
    const Value* error = result.answer.find(u"error");
    result.message = error ? error->text() : QString();
    if (result.message.isEmpty())
        result.message = QStringLiteral("HTTP %1").arg(status);
    return result;
}

// One call: the common headers, a JSON body for POST, and at most the
// time-out. The manager lives only for the call, on the calling thread, so a
// call works from any thread.
CallResult request(const QString& method, const QString& path, const std::optional<Document>& body,
                   double timeout_seconds = GATEWAY_DEFAULT_TIMEOUT) {
    const QString base = gateway_base_url();
    // Checked on each call before anything is built, so neither the key nor a password leaves for
    // an address that is refused.
    if (const QString problem = gateway_address_problem(base); !problem.isEmpty())
        return call_failed(method, path, problem);

    QNetworkRequest req(QUrl(base + path));
    req.setRawHeader("Accept", "application/json");
    // The header goes out even when no key is configured, empty.
    const QByteArray key = gateway_api_key().toUtf8();
    // Qt removes a raw header whose value is a null QByteArray, so a null key is replaced by an
    // empty, non-null one.
    req.setRawHeader("X-API-Key", key.isNull() ? QByteArrayLiteral("") : key);
    req.setHeader(QNetworkRequest::UserAgentHeader, USER_AGENT);
    QByteArray data;
    if (body) {
        data = dump_json(*body);
        req.setRawHeader("Content-Type", "application/json; charset=utf-8");
    }

    // No handler for TLS errors: they end the call, so the password never
    // reaches a peer whose certificate did not verify.
    QNetworkAccessManager manager;
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(body ? manager.post(req, data) : manager.get(req));
    const double seconds = timeout_seconds * timeout_scale.load();
    // The caller blocks here, but timers and queued events of this thread still run, so other
    // state may have changed by the time the call returns.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A time-out of 5 s with scale 0.1 gives 500 ms. A product under one millisecond truncates to
    // 0 and is raised to 1.
    timer.start(std::max(1, int(seconds * 1000)));
    // The sign-in runs on the GUI thread: the user must not act on a screen
    // that is waiting for the answer.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Either signal ends the loop; an unfinished reply means the timer came first.
    if (!reply->isFinished()) {
        reply->abort();
        return call_failed(method, path, QStringLiteral("Request timed out after %1 s").arg(seconds));
    }

    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP response at all, for example a refused connection.
    const int status = status_attribute.isValid() ? status_attribute.toInt() : 0;
    const QByteArray raw = reply->readAll();
    // Must come before the reply->error() test: Qt reports these statuses as errors too, and the
    // gateway's explanation in the body would be lost.
    if (status >= 400)
        return error_status(status, raw);
    if (reply->error() != QNetworkReply::NoError || status == 0)
        return call_failed(method, path, reply->errorString());

    const QByteArray text = QString::fromUtf8(raw).toUtf8();  // invalid bytes replaced
    if (text.isEmpty())
        return {true, {}, {}};
    const std::optional<Value> parsed = parse_json_value(text);
    if (!parsed)
        return call_failed(method, path, QStringLiteral("The gateway's answer is not JSON"));
    if (!parsed->is_document())
        return {false, {}, INVALID_ANSWER};
    return {true, parsed->as_document(), {}};
}

void report(const GatewayProgress& progress, const QString& text) {
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
        // A failing progress display must not end the download.
    }
}

}  // namespace

QString gateway_base_url() {
    QString url = settings().DESKTOP_GATEWAY_URL.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString gateway_api_key() {
    return settings().DESKTOP_GATEWAY_API_KEY.trimmed();
}

// Returns empty text for a usable address, otherwise the reason for refusal. Strict parsing
// rejects malformed text instead of repairing it.
QString gateway_address_problem(const QString& base_url) {
    if (base_url.trimmed().isEmpty())
        return QStringLiteral("No gateway address is configured (DESKTOP_GATEWAY_URL).");
    const QUrl url(base_url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QStringLiteral("Invalid gateway address (DESKTOP_GATEWAY_URL).");
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return {};
    if (scheme == u"http") {
        const QString host = url.host().toLower();
        if (host == u"127.0.0.1" || host == u"localhost" || host == u"::1")
            return {};
        return QStringLiteral(
            "Insecure gateway address (DESKTOP_GATEWAY_URL): use https; plain http is allowed only for "
            "127.0.0.1, localhost or [::1].");
    }
    return QStringLiteral("Invalid gateway address (DESKTOP_GATEWAY_URL): unsupported scheme %1.")
        .arg(scheme);
}

// Needs a JSON answer with a truthy "ok", so some other web server replying with a page counts as
// unreachable.
bool gateway_reachable(double timeout_seconds) {
    const CallResult result =
        request(QStringLiteral("GET"), QStringLiteral("/api/desktop/ping"), std::nullopt, timeout_seconds);
    return result.ok && result.answer.value("ok").truthy();
}

GatewayLoginResult gateway_login(const QString& username, const QString& password) {
    const CallResult result =
        request(QStringLiteral("POST"), QStringLiteral("/api/desktop/login"),
                Document{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}},
                GATEWAY_LOGIN_TIMEOUT);
    if (result.ok && result.answer.value("ok").truthy())
        return {true, result.answer, {}};
    // The message from the exchange wins, then the answer's "error", then a fixed text, so a
    // failed sign-in always has something to show.
    QString message = result.message;
    if (message.isEmpty())
        message = result.answer.value("error").text();
    if (message.isEmpty())
        message = LOGIN_FAILED;
    return {false, {}, message};
}

// All or nothing: the first collection that fails ends the download and discards what was already
// fetched. Credentials go with each request, so no earlier gateway_login is needed.
GatewayPullResult gateway_pull_snapshot(const QString& username, const QString& password,
                                        const GatewayProgress& progress) {
    // "center" starts as an empty document and is only ever replaced by a document, which the
    // as_document() check after the loop relies on.
    Document payload{{QStringLiteral("center"), Document{}},
                     {QStringLiteral("backup_time"), QString()},
                     {QStringLiteral("actor_name"), username}};
    const qsizetype total = SYNC_COLLECTIONS.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString& name = SYNC_COLLECTIONS[i];
        report(progress,
               QStringLiteral("Đang tải qua kênh HTTPS (%1/%2): %3…").arg(i + 1).arg(total).arg(name));
        const CallResult result = request(QStringLiteral("POST"), QStringLiteral("/api/desktop/sync"),
                                          Document{{QStringLiteral("username"), username},
                                                   {QStringLiteral("password"), password},
                                                   {QStringLiteral("collection"), name}},
                                          GATEWAY_PULL_TIMEOUT);
        if (!result.ok || !result.answer.value("ok").truthy()) {
            const QString message =
                result.message.isEmpty() ? QStringLiteral("Không tải được «%1».").arg(name) : result.message;
            return {false, {}, message};
        }
        const Value docs = result.answer.value("docs");
        const Array list = docs.is_array() ? docs.as_array() : Array{};
        // The center is stored as a single document, the first of its list; other collections keep
        // the whole array, which may be empty.
        if (name == u"center") {
            const bool has_center = !list.empty() && list[0].is_document();
            payload.set(name, has_center ? list[0].as_document() : Document{});
        } else {
            payload.set(name, list);
        }
    }
    if (payload.value("center").as_document().empty())
        return {false, {}, NO_CENTER};
    return {true, payload, {}};
}

// Multiplies the time-out of later requests; zero, negative or NaN restores 1.0.
void set_gateway_timeout_scale(double scale) {
    timeout_scale.store(scale > 0 ? scale : 1.0);
}
