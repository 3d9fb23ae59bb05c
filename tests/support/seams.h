#pragma once

#include "access/passwords.h"
#include "access/session.h"
#include "config/settings.h"
#include "core/clock.h"
#include "db/connection.h"
#include "db/database_client.h"
#include "platform/platform.h"
#include "services/remember_login.h"
#include "sync/data_version.h"
#include "sync/gateway_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Test-side conveniences over the program's injection points: guards that
// install a stand-in for their lifetime and put the default back after, and
// resets that return process-wide state to what a fresh process has.

// Installs `value` through `Install` and, when it goes, installs `restore`
// (the injection point's "back to normal" value).
template <auto Install, typename Arg>
class ScopedSeam {
public:
    explicit ScopedSeam(Arg value, Arg restore = Arg{}) : _restore(std::move(restore)) {
        Install(std::move(value));
    }
    ~ScopedSeam() { Install(std::move(_restore)); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

private:
    Arg _restore;
};

// The wall clock (UTC milliseconds) fixed or driven by the test. The platform
// has its own guard, FakePlatformScope.
using ScopedClock = ScopedSeam<&set_clock_source, std::function<qint64()>>;
// The monotonic clock that ages the version cache.
using ScopedVersionClock = ScopedSeam<&set_version_clock_source, std::function<qint64()>>;

// Gateway time-outs scaled down, so a test provokes one without waiting minutes.
class ScopedGatewayTimeoutScale : public ScopedSeam<&set_gateway_timeout_scale, double> {
public:
    explicit ScopedGatewayTimeoutScale(double scale) : ScopedSeam(scale, 1.0) {}
};

// The cheapest bcrypt cost, so tests that hash many passwords stay quick.
class ScopedPasswordHashCost : public ScopedSeam<&set_password_hash_cost, int> {
public:
    explicit ScopedPasswordHashCost(int cost = 4) : ScopedSeam(cost, 0) {}
};

// A fresh Session for its lifetime; the one it replaced comes back after.
// The test mains hold one for the whole run, as the program's start-up does.
class ScopedSession {
public:
    ScopedSession();
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

    Session& operator*() const { return *_session; }
    Session* operator->() const { return _session.get(); }

private:
    std::shared_ptr<Session> _session;
    std::shared_ptr<Session> _previous;
};

// Replaces the current Session with a fresh one: ONLINE, nobody signed in, no
// campus selected, no gateway sign-in.
void reset_session();

// The connection as a fresh process has it: no client, MONGODB_URI as the
// connection string, no read routing, and a fresh Session (so ONLINE).
void reset_connection_state();

// Background jobs accepted again after a test stopped them, the slot free.
void reset_background_jobs();

// Everything above, and every injection point of the layers up to services
// back to its default: clocks, probe, client factory, program folder, source
// root, packaging, password cost, machine identity, gateway time-outs,
// platform, the version cache and the sync requester.
void reset_process_state();
