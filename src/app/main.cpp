#include "config/background_jobs.h"
#include "config/crash_log.h"
#include "config/frozen_runtime.h"
#include "config/logging.h"
#include "config/resources.h"
#include "config/settings.h"
#include "widgets/application.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    // Before anything of Qt loads: keep a packaged run's libraries to itself,
    // refuse Windows builds that are too old, and leave a trace of any crash.
    configure_frozen_runtime();
    ensure_supported_windows();
    install_exception_hooks();

    try {
        write_crash_log(QStringLiteral("Tesmora startup"));
    } catch (...) {
        // The trail is a diagnostic aid; a read-only program folder must not stop the program.
    }
    setup_logging();
    if (is_frozen_runtime()) {
        const auto [ok, message] = verify_bundled_resources();
        if (!ok) {
            try {
                write_crash_log(QStringLiteral("Bundle verify failed: ") + message);
            } catch (...) {
            }
        }
    }

    configure_application_display();
    Application app(argc, argv);
    load_saved_theme();
    apply_light_theme(&app);
    app.setStyleSheet(global_style());
    install_system_error_presenter();

    QMainWindow window;
    window.setWindowTitle(APP_TITLE);
    auto* label = new QLabel(APP_TITLE, &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(960, 640);
    window.show();
    const int code = app.exec();
    // Jobs write into the stores: they are stopped and joined before the
    // stores close with the process.
    stop_background_jobs(5000);
    return code;
}
