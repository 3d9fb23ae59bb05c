/*
 * Defines the handler with an empty body, so calling it has no effect.
 */
#include "config/crash_log.h"

void log_unhandled_exception(std::exception_ptr) {}
