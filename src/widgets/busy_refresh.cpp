#include "widgets/busy_refresh.h"

#include "diagnostics/crash_log.h"
#include "widgets/loading_overlay.h"

#include <QEvent>
#include <QWidget>

#include <exception>

BusyRefresh::BusyRefresh(QWidget* host) : QObject(host), _host(host), _overlay(new PageLoadingOverlay(host)) {
    _debounce.setSingleShot(true);
    connect(&_debounce, &QTimer::timeout, this, [this] { _begin(_debounce_generation); });
    if (host)
        host->installEventFilter(this);
}

void BusyRefresh::run(std::function<void()> callable, int debounce_ms) {
    if (_executing) {
        // A reload asking for another reload: the cover is already up and the
        // outer run hides it, so this one just runs.
        if (callable)
            callable();
        return;
    }
    _pending = std::move(callable);
    const int generation = ++_generation;
    if (debounce_ms > 0) {
        _debounce_generation = generation;
        _debounce.start(debounce_ms);
    } else {
        _debounce.stop();
        _begin(generation);
    }
}

void BusyRefresh::_begin(int generation) {
    if (generation != _generation)
        return;
    if (_host)
        _overlay->setGeometry(_host->rect());
    _overlay->show();
    _overlay->raise();
    // On screen before the reload blocks the GUI thread.
    _overlay->repaint();
    QTimer::singleShot(0, this, [this, generation] { _execute(generation); });
}

void BusyRefresh::_execute(int generation) {
    if (generation != _generation)
        return;
    const std::function<void()> callable = _pending;
    std::exception_ptr error;
    _executing = true;
    try {
        if (callable)
            callable();
    } catch (...) {
        error = std::current_exception();
    }
    _executing = false;
    if (generation == _generation) {
        _overlay->hide();
        _pending = nullptr;
    }
    // Nobody waits for this reload any more; letting the exception unwind
    // into Qt's event loop would end the program.
    if (error)
        log_unhandled_exception(error);
}

bool BusyRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize)
        _overlay->setGeometry(_host->rect());
    return QObject::eventFilter(watched, event);
}
