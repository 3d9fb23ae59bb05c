#pragma once

#include <functional>

#include <gtest/gtest.h>

// Waiting in tests is for a condition, never for a fixed time: a loaded
// machine makes every fixed wait too short sooner or later.

// How long a condition may take before the test fails; generous, since a
// condition that holds ends the wait at once.
inline constexpr int WAIT_TIMEOUT_MS = 10000;

// Runs the event loop (timers, queued signals) until `condition` holds.
// Fails, saying how long it waited, when the time-out passes first:
//   ASSERT_TRUE(wait_until([&] { return spy.count() == 1; })) << "the sync ended";
::testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                      int timeout_ms = WAIT_TIMEOUT_MS);

// Runs what is already queued: posted events, deferred deletes and timers
// due now.
void settle();

// Runs the event loop for the whole period. Only for proving that something
// does NOT happen within it; keep the period short.
void run_events_for(int ms);
