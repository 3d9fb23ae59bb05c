/*
 * Installs the accessibility support as soon as the Qt base object is built, and wraps event
 * delivery in a catch-all that logs the exception and answers false.
 */
#include "widgets/application.h"

#include "diagnostics/crash_log.h"
#include "widgets/accessible_names.h"
#include "widgets/accessible_table.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    install_accessible_names(this);
    install_accessible_tables();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_unhandled_exception(std::current_exception());
    }
    return false;
}
