#pragma once

#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <gtest/gtest.h>

// Installed by the widget tests' main: before and after every test, message
// boxes forget their queued answers, records and hooks and are dismissed at
// once unless a test queues an answer, so no test ever waits on a dialog; the
// colours are the default theme's.
class AutomaticDialogs : public ::testing::EmptyTestEventListener {
public:
    static void reset() {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        apply_theme_colors(DEFAULT_THEME);
    }

    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override { reset(); }
};

// How many message boxes with this title were shown.
inline int boxes_titled(const QString& title) {
    int count = 0;
    for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
        if (shown.title == title)
            ++count;
    return count;
}

// The first and the last box shown; an empty record when none was, so that a
// check on it fails instead of ending the test process.
inline MessageBoxSeam::Shown first_box() {
    const std::vector<MessageBoxSeam::Shown>& shown = MessageBoxSeam::shown();
    return shown.empty() ? MessageBoxSeam::Shown{} : shown.front();
}
inline MessageBoxSeam::Shown last_box() {
    const std::vector<MessageBoxSeam::Shown>& shown = MessageBoxSeam::shown();
    return shown.empty() ? MessageBoxSeam::Shown{} : shown.back();
}
