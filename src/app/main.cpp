#include "config/frozen_runtime.h"
#include "config/resources.h"
#include "config/settings.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "views/startup.h"

int main(int argc, char** argv) {
    // Before anything of Qt loads: keep a packaged run's libraries to itself,
    // refuse Windows builds that are too old, and leave a trace of any crash.
    configure_frozen_runtime();
    ensure_supported_windows();
    if (is_frozen_runtime()) {
        const auto [ok, message] = verify_bundled_resources();
        if (!ok) {
            try {
                write_crash_log(QStringLiteral("Bundle verify failed: ") + message);
            } catch (...) {
                // A read-only program folder must not stop the program.
            }
        }
    }
    install_exception_hooks();
    const int code = startup::main_sequence(argc, argv);
    // Last: whatever start-up's teardown logged is in the file before it closes.
    shutdown_logging();
    return code;
}
