#pragma once

#include <QApplication>

// The program's application object. An exception that leaves an event handler
// or a slot is handed to the process-wide exception hook instead of ending
// the program inside Qt's event loop.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
