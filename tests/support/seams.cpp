/*
 * Swaps the current Session and puts process-wide state back to its defaults, with the larger
 * resets built from the smaller ones.
 */
#include "support/seams.h"

#include "jobs/background_jobs.h"

ScopedSession::ScopedSession() : _session(std::make_shared<Session>()) {
    _previous = Session::install(_session);
}

// Guards have to end in reverse order of creation, or an older Session replaces a newer one.
ScopedSession::~ScopedSession() {
    Session::install(std::move(_previous));
}

void reset_session() {
    Session::install(std::make_shared<Session>());
}

void reset_connection_state() {
    shutdown_connection();
    reset_session();
}

void reset_background_jobs() {
    resume_background_jobs();
}

void reset_process_state() {
    // Jobs are stopped before the connection and the Session they might use are replaced.
    stop_background_jobs(5000);
    reset_background_jobs();
    reset_connection_state();
    invalidate_version_cache();
    set_background_sync_requester({});
    set_clock_source({});
    set_version_clock_source({});
    set_tcp_probe({});
    set_database_client_factory({});
    set_base_dir_override({});
    set_source_root_override({});
    set_frozen_runtime_override(std::nullopt);
    set_password_hash_cost(0);
    set_machine_identity_override({});
    set_gateway_timeout_scale(1.0);
    install_platform(nullptr);
}
