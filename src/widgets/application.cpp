#include "widgets/application.h"

#include "diagnostics/crash_log.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_unhandled_exception(std::current_exception());
    }
    return false;
}
