/*
 * Keeps one process-wide Session behind a mutex, while each Session guards its own fields with a
 * second one. Callers receive a shared_ptr, so a Session replaced by install lives on while a
 * thread still holds it. Getters return copies, so two calls in a row may see values from before
 * and after a change.
 */
#include "access/session.h"

#include <stdexcept>
#include <utility>

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Session> session;
};

// A function-local static is built on first use, so it is ready even for code that runs during
// static initialization.
Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

std::shared_ptr<Session> Session::current() {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    return i.session;
}

std::shared_ptr<Session> Session::required() {
    std::shared_ptr<Session> session = current();
    // Tests the local copy, which another thread's install cannot turn null afterwards.
    if (!session)
        throw std::logic_error("No session is installed");
    return session;
}

std::shared_ptr<Session> Session::install(std::shared_ptr<Session> session) {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    // The previous session leaves through the return value, so it is not destroyed while the lock
    // is held. Passing null uninstalls.
    std::swap(i.session, session);
    return session;
}

RuntimeMode Session::runtime_mode() const {
    std::lock_guard lock(_mutex);
    return _mode;
}

void Session::set_runtime_mode(RuntimeMode mode) {
    std::lock_guard lock(_mutex);
    _mode = mode;
}

std::optional<Document> Session::user() const {
    std::lock_guard lock(_mutex);
    return _user;
}

void Session::set_user(std::optional<Document> user) {
    std::lock_guard lock(_mutex);
    _user = std::move(user);
}

QString Session::user_id() const {
    std::lock_guard lock(_mutex);
    return _user_id;
}

QString Session::center_id() const {
    std::lock_guard lock(_mutex);
    return _center_id;
}

void Session::set_routing_ids(const QString& user_id, const QString& center_id) {
    std::lock_guard lock(_mutex);
    _user_id = user_id.trimmed();
    _center_id = center_id.trimmed();
}

QString Session::selected_branch_id() const {
    std::lock_guard lock(_mutex);
    return _selected_branch_id;
}

void Session::set_selected_branch_id(const QString& branch_id) {
    std::lock_guard lock(_mutex);
    // Stores empty text as a null QString, the same state that clear_sign_in leaves.
    _selected_branch_id = branch_id.isEmpty() ? QString() : branch_id;
}

std::optional<GatewaySession> Session::gateway() const {
    std::lock_guard lock(_mutex);
    return _gateway;
}

void Session::set_gateway(std::optional<GatewaySession> gateway) {
    std::lock_guard lock(_mutex);
    _gateway = std::move(gateway);
}

// One lock covers all the resets, so no getter runs between them. The runtime mode is kept.
void Session::clear_sign_in() {
    std::lock_guard lock(_mutex);
    _user.reset();
    _user_id.clear();
    _center_id.clear();
    _selected_branch_id.clear();
    _gateway.reset();
}
