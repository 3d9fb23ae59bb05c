/*
 * Runs the work on one thread while a local event loop keeps the caller waiting but the window
 * alive. The thread's captured references stay valid because the function does not return before
 * the thread has ended.
 */
#include "widgets/busy_work.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <exception>
#include <memory>

namespace {

// How long the work may take before the indicator shows: a quick file does
// not flash a dialog.
constexpr int SHOW_AFTER_MS = 300;

}  // namespace

void run_busy(QWidget* parent, const QString& text, const std::function<void()>& work) {
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->setObjectName(QStringLiteral("busy-work"));

    QProgressDialog indicator(text, QString(), 0, 0, parent);
    indicator.setCancelButton(nullptr);
    indicator.setWindowModality(Qt::WindowModal);
    indicator.setMinimumDuration(SHOW_AFTER_MS);
    indicator.setAutoClose(false);
    indicator.setAutoReset(false);

    QEventLoop loop;
    // A thread that finishes before exec begins is not missed: its signal is queued to this thread
    // and ends the loop once it runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    indicator.close();
    // Read only after wait has returned, so failure needs no lock.
    if (failure)
        std::rethrow_exception(failure);
}
