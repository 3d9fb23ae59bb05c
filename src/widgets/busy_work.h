#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

// Runs `work` on a worker thread behind the program's busy indicator: a
// window-modal progress dialog without a cancel button that shows once the
// work has taken a moment, so the window keeps painting however long a file
// takes to read. Returns when the work is done; an exception thrown by the
// work is thrown again here, on the caller's thread. The work must not touch
// widgets.
void run_busy(QWidget* parent, const QString& text, const std::function<void()>& work);

template <typename Result>
Result run_busy_for(QWidget* parent, const QString& text, const std::function<Result()>& work) {
    std::optional<Result> result;
    run_busy(parent, text, [&] { result.emplace(work()); });
    return std::move(*result);
}
