#pragma once

#include "widgets/message_box.h"

// The message box shown last, or none.
inline const MessageBoxSeam::Shown* last_box() {
    return MessageBoxSeam::shown().empty() ? nullptr : &MessageBoxSeam::shown().back();
}
