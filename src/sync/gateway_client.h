#pragma once

#include "core/value.h"

#include <QString>

#include <functional>

// Client of the deployment's HTTPS gateway: a second channel, for networks
// that block the database port, to sign a center account in and to download
// a center's documents for the local copy. Every call blocks its thread (on
// the GUI thread a local event loop runs that ignores user input) and reports
// failure as a result, never as an exception. The settings are read at every
// call. Request and answer bodies carry passwords and password hashes, so
// they are never logged.

inline constexpr double GATEWAY_PING_TIMEOUT = 8.0;
inline constexpr double GATEWAY_LOGIN_TIMEOUT = 30.0;
inline constexpr double GATEWAY_PULL_TIMEOUT = 120.0;  // each collection
inline constexpr double GATEWAY_DEFAULT_TIMEOUT = 60.0;

using GatewayProgress = std::function<void(const QString&)>;

struct GatewayLoginResult {
    bool ok = false;
    Document answer;  // with `user` and `center` on success
    QString message;
};

struct GatewayPullResult {
    bool ok = false;
    Document payload;  // a center snapshot: `center`, `backup_time`, `actor_name`, one list per key
    QString message;
};

// DESKTOP_GATEWAY_URL without surrounding blanks and trailing slashes.
QString gateway_base_url();
// DESKTOP_GATEWAY_API_KEY without surrounding blanks.
QString gateway_api_key();

// Why no request may go to this base address; empty when one may. Only https
// is accepted, and plain http only for the loopback names 127.0.0.1,
// localhost and [::1], so passwords never cross a network unencrypted.
QString gateway_address_problem(const QString& base_url);

// True when the gateway answers the ping with `ok` true.
bool gateway_reachable(double timeout_seconds = GATEWAY_PING_TIMEOUT);
// Signs a center account in through the gateway.
GatewayLoginResult gateway_login(const QString& username, const QString& password);
// Downloads the center of the account collection by collection; stops at the
// first failing call.
GatewayPullResult gateway_pull_snapshot(const QString& username, const QString& password,
                                        const GatewayProgress& progress = {});

// Multiplies every gateway time-out (a slow line wants more, a check that
// must give up quickly less); 1.0 restores the normal time-outs.
void set_gateway_timeout_scale(double scale);
