#pragma once

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>
#include <utility>

// Runs `work` on a worker thread while the GUI thread keeps turning its event
// loop (so covers and spinners paint), and returns its result; an exception
// of the work is thrown again here. Only for work that touches no widget.
// The caller's event loop runs meanwhile: state the caller reads afterwards
// may have changed under it.
template <typename Work>
auto run_off_gui_thread(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    Result result{};
    std::exception_ptr error;
    std::unique_ptr<QThread> worker(QThread::create([&result, &error, &work] {
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued: the quit reaches the loop only once it runs, however soon the
    // worker ends.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    if (error)
        std::rethrow_exception(error);
    return result;
}
