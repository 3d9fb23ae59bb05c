/*
 * Keeps one slot for heavy jobs and runs each started job on a thread of its own. Two pieces of
 * shared state have separate locks: the slot says which job may run, and the registry holds the
 * thread objects and the closed flag. A start locks the registry and takes the slot while still
 * holding that lock. A job's end frees only the slot, so its thread stays registered until a later
 * call reaps it. Stopping closes the registry, raises the stop flag and waits, and
 * resume_background_jobs undoes that.
 */
#include "jobs/background_jobs.h"

#include "diagnostics/logging.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#elif !defined(Q_OS_WIN)
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

TESMORA_LOGGING_CATEGORY(lc_jobs, "tesmora.jobs")

namespace {

// A plain lock: nothing runs under it but the test and the assignment.
struct Slot {
    std::mutex mutex;
    QString holder;
    bool held = false;
};

struct JobThread {
    QString name;
    std::shared_ptr<QThread> thread;
};

// Where both locks are needed, this one is taken before the slot's. A job that ends takes the
// slot's lock alone, so it never waits for a start in progress.
struct Registry {
    std::mutex mutex;
    std::vector<JobThread> jobs;
    bool closed = false;
};

// Never destroyed: a job thread that outlived the bounded wait at exit may
// still release the slot while static objects are torn down.
Slot& slot() {
    static Slot* s = new Slot;
    return *s;
}

// Never destroyed either: it may still list a running job, and a QThread must not be destroyed
// while its thread runs.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Kept outside the registry so that jobs can poll it without taking a lock.
std::atomic<bool> stop_requested{false};

// Call with the registry locked.
void reap_finished(Registry& r) {
    std::erase_if(r.jobs, [](const JobThread& job) {
        if (!job.thread->isFinished())
            return false;
        // isFinished() can turn true slightly before the system thread is gone; wait() closes that
        // gap before the last reference may be dropped.
        job.thread->wait();
        return true;
    });
}

void run_job(const QString& job_name, const std::function<void()>& job) {
    lower_thread_priority();
    try {
        job();
    } catch (const std::exception& e) {
        qCCritical(lc_jobs()).noquote()
            << QStringLiteral("Background job failed: %1\n%2").arg(job_name, QString::fromUtf8(e.what()));
    } catch (...) {
        qCCritical(lc_jobs()).noquote()
            << QStringLiteral("Background job failed: %1\nunknown exception").arg(job_name);
    }
    // Trimmed while the slot is still held, so no other heavy job starts in the meantime.
    return_freed_memory();
    release_heavy(job_name);
}

}  // namespace

bool try_acquire_heavy(const QString& job_name) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.held) {
        qCDebug(lc_jobs()).noquote()
            << QStringLiteral("Skip background job %1 — already running: %2").arg(job_name, s.holder);
        return false;
    }
    s.held = true;
    s.holder = job_name;
    return true;
}

void release_heavy(const QString& job_name) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    // Example: resume_background_jobs freed the slot while job A was still running, and job B took
    // it. A's release then names A, finds B and changes nothing.
    if (!job_name.isEmpty() && s.held && s.holder != job_name)
        return;
    s.held = false;
    s.holder.clear();
}

bool try_run_heavy(const QString& job_name, std::function<void()> job) {
    Registry& r = registry();
    // Held while the thread is registered, so stop_background_jobs either sees
    // the new thread or refuses it.
    std::lock_guard lock(r.mutex);
    if (r.closed) {
        qCDebug(lc_jobs()).noquote() << QStringLiteral("Skip background job %1 — stopping").arg(job_name);
        return false;
    }
    reap_finished(r);
    if (!try_acquire_heavy(job_name))
        return false;

    std::shared_ptr<QThread> thread(
        QThread::create([job_name, job = std::move(job)] { run_job(job_name, job); }));
    thread->setObjectName(QStringLiteral("bg-") + job_name);
    r.jobs.push_back({job_name, thread});
    thread->start();
    // start() reports no failure itself. A very short job may already have finished, so only a
    // thread in neither state failed to start. The registry has been locked since push_back, so
    // pop_back removes this very entry.
    if (!thread->isRunning() && !thread->isFinished()) {
        r.jobs.pop_back();
        release_heavy(job_name);
        qCCritical(lc_jobs()).noquote()
            << QStringLiteral("Background job failed: %1\ncould not start a thread").arg(job_name);
        return false;
    }
    return true;
}

void lower_thread_priority() {
#if defined(Q_OS_WIN)
    QThread::currentThread()->setPriority(QThread::LowPriority);
#elif defined(Q_OS_LINUX)
    // Linux keeps the nice value per thread, so this leaves the rest of the
    // program at its priority.
    const id_t tid = id_t(gettid());
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells an error from a
    // result.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    (void)setpriority(PRIO_PROCESS, tid, current + 5);
#else
    (void)nice(5);
#endif
}

void soft_yield(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool heavy_job_should_stop() {
    return stop_requested.load(std::memory_order_acquire);
}

bool stop_background_jobs(int timeout_ms) {
    Registry& r = registry();
    std::vector<JobThread> running;
    {
        std::lock_guard lock(r.mutex);
        r.closed = true;
        stop_requested.store(true, std::memory_order_release);
        reap_finished(r);
        // The copy shares ownership of the threads, so the wait below needs no lock, and a reap by
        // another caller cannot destroy a thread being waited for.
        running = r.jobs;
    }
    // One deadline for all: if the first job uses 3000 of 5000 ms, the others share 2000. Negative
    // values become 0, because -1 would mean waiting for ever.
    QDeadlineTimer deadline(std::max(timeout_ms, 0));
    for (const JobThread& job : running) {
        // A job that stops the others must not wait for itself.
        if (job.thread.get() == QThread::currentThread())
            continue;
        job.thread->wait(deadline);
    }
    std::lock_guard lock(r.mutex);
    reap_finished(r);
    bool all_ended = true;
    for (const JobThread& job : r.jobs) {
        if (job.thread.get() == QThread::currentThread())
            continue;
        all_ended = false;
        qCWarning(lc_jobs()).noquote()
            << QStringLiteral("Background job still running at exit: %1").arg(job.name);
    }
    return all_ended;
}

QStringList running_background_jobs() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    reap_finished(r);
    QStringList names;
    for (const JobThread& job : r.jobs)
        names.append(job.name);
    return names;
}

void resume_background_jobs() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.closed = false;
    stop_requested.store(false, std::memory_order_release);
    // Freed without a name, since a job that outlived the stop may still be the holder.
    release_heavy();
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
