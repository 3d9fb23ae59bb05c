#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The one process-wide slot for heavy jobs (snapshot sync, backups, copies of
// whole databases): such jobs read a center's whole data set and write much,
// so only one runs at a time. A request that finds the slot taken is skipped,
// never queued; the caller decides whether to try again.
//
// Jobs started here run on threads named "bg-<job>" at lowered priority. The
// threads are registered: at exit the program calls stop_background_jobs()
// before it closes the stores, so no job writes into a closed store. A long
// job checks heavy_job_should_stop() between its steps and returns early.

// Takes the slot for the job; false when another job holds it.
bool try_acquire_heavy(const QString& job_name);
// Frees the slot. With a name, only when that job holds it, so a late release
// of a finished job cannot free a newer job's slot; without one, always.
void release_heavy(const QString& job_name = {});

// Takes the slot and runs the job on its own thread, which releases the slot
// when the job ends, whether it returned or threw (the error is logged). False,
// without running the job, when the slot is taken or the program is stopping
// its background jobs. Never waits for the job.
bool try_run_heavy(const QString& job_name, std::function<void()> job);

// Hands the heap memory that a finished heavy job freed back to the system:
// the allocator keeps it otherwise, and the program would stay as large as
// the job's peak long after the job. Nothing where the allocator cannot.
void return_freed_memory();

// Lowers the calling thread's priority below normal. Refusals are ignored.
void lower_thread_priority();
// Sleeps that long when above 0, so the interface thread can take the store lock.
void soft_yield(double seconds = 0.02);

// True once the program asked background work to stop. Safe from any thread.
bool heavy_job_should_stop();

// Asks every running job to stop, refuses new ones and waits up to the
// time-out in total for the job threads to end. True when all ended. A job
// that does not end in time is left running (a thread cannot be cut off
// safely) and is logged.
bool stop_background_jobs(int timeout_ms = 5000);

// The names of the jobs whose threads are still running.
QStringList running_background_jobs();

// The counterpart of stop_background_jobs: accepts jobs again, lowers the
// stop request and frees the heavy-job slot.
void resume_background_jobs();
