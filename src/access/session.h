#pragma once

#include "core/value.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// Where reads and writes go: online to the server (reads possibly routed to
// the local copy), in local mode everything to the local SQLite copy.
enum class RuntimeMode { ONLINE, LOCAL_SQLITE };

// What was typed for a gateway sign-in, kept in memory for the gateway download.
struct GatewayCredentials {
    QString username;
    QString password;
};

// A sign-in through the HTTPS gateway: the center the gateway answered with
// (empty when it sent none) and the credentials the download needs.
struct GatewaySession {
    Document center;
    GatewayCredentials credentials;
};

// The signed-in state of the program, one object owned by the application:
// the runtime mode, the signed-in account, the ids read routing works for,
// a group administrator's campus selection and the gateway sign-in.
//
// Start-up makes it before the first connection check and removes it after
// the stores close. Worker threads read it (read routing runs on every
// repository read), so every accessor copies under the session's lock; no
// accessor calls out while holding it.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The installed session; nullptr before start-up installs one and after
    // exit removes it. The shared pointer keeps it alive for a reader on a
    // worker thread while the application drops it.
    static std::shared_ptr<Session> current();
    // The installed session for a change; throws std::logic_error when none
    // is installed, which only a fault in the start-up order can cause.
    static std::shared_ptr<Session> required();
    // Makes `session` the current one (nullptr removes it) and returns the one it replaced.
    static std::shared_ptr<Session> install(std::shared_ptr<Session> session);

    RuntimeMode runtime_mode() const;
    void set_runtime_mode(RuntimeMode mode);

    // The signed-in account as it was read at sign-in.
    std::optional<Document> user() const;
    void set_user(std::optional<Document> user);

    // The account and center read routing works for, trimmed hex text; empty
    // for nobody. At sign-in they are those of `user`.
    QString user_id() const;
    QString center_id() const;
    void set_routing_ids(const QString& user_id, const QString& center_id);

    // The campus a group administrator has chosen to look at; empty for all.
    QString selected_branch_id() const;
    void set_selected_branch_id(const QString& branch_id);

    // Present only while signed in through the gateway.
    std::optional<GatewaySession> gateway() const;
    void set_gateway(std::optional<GatewaySession> gateway);

    // Forgets the account, the routing ids, the campus selection and the
    // gateway sign-in; the runtime mode stays.
    void clear_sign_in();

private:
    mutable std::mutex _mutex;
    RuntimeMode _mode = RuntimeMode::ONLINE;
    std::optional<Document> _user;
    QString _user_id;
    QString _center_id;
    QString _selected_branch_id;
    std::optional<GatewaySession> _gateway;
};
