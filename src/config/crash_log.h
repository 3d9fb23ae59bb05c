#pragma once

#include <exception>

// Records an exception that nobody caught: start-up trail, log, and the
// generic system error box when a Qt application exists.
void log_unhandled_exception(std::exception_ptr error);
