/*
 * Copies the environment at construction, which must therefore precede any test's changes, and
 * after each test removes added variables and rewrites changed or removed ones.
 */
#include "support/fresh_process.h"

#include "support/seams.h"

#include <QtGlobal>

FreshProcessBetweenTests::FreshProcessBetweenTests()
    : _environment(QProcessEnvironment::systemEnvironment()) {}

void FreshProcessBetweenTests::OnTestEnd(const ::testing::TestInfo&) {
    reset_process_state();
    const QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
    for (const QString& name : now.keys()) {
        if (!_environment.contains(name))
            qunsetenv(name.toLocal8Bit().constData());
    }
    for (const QString& name : _environment.keys()) {
        const QString value = _environment.value(name);
        // The `contains` check matters for a variable that started empty: once removed, its value
        // also reads as empty.
        if (!now.contains(name) || now.value(name) != value)
            qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
    }
}
