// tesmora_screenshots <output folder> all|<screen>...
//
// Writes PNG pictures of the kit and of the program's screens, over data
// seeded on a temporary server stand-in. Meant for a person to look at; on a
// real display (Xvfb) the message boxes and the maximized main window look
// as a user sees them, under QT_QPA_PLATFORM=offscreen they still render.

#include "screens.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<QList<Screen> (*)()>& screen_lists() {
    static std::vector<QList<Screen> (*)()> lists;
    return lists;
}

}  // namespace

ScreenListRegistrar::ScreenListRegistrar(QList<Screen> (*list)()) {
    screen_lists().push_back(list);
}

QList<Screen> registered_screens() {
    QList<Screen> screens;
    for (const auto list : screen_lists())
        screens += list();
    std::sort(screens.begin(), screens.end(),
              [](const Screen& a, const Screen& b) { return a.name < b.name; });
    return screens;
}

void let_paint(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

int usage(const QList<Screen>& screens) {
    std::fprintf(stderr, "usage: tesmora_screenshots <output folder> all|<screen>...\nscreens:\n");
    for (const Screen& screen : screens)
        std::fprintf(stderr, "  %-14s %s\n", qPrintable(screen.name), qPrintable(screen.description));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<Screen> screens = kit_screens();
    screens += app_screens();
    screens += registered_screens();

    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(screens);
    const QDir out(args[0]);
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    QStringList wanted = args.mid(1);
    if (wanted == QStringList{QStringLiteral("all")}) {
        wanted.clear();
        for (const Screen& screen : screens)
            wanted << screen.name;
    }

    apply_theme_colors(DEFAULT_THEME);
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());
    int failures = 0;
    for (const QString& name : wanted) {
        const auto it = std::find_if(screens.begin(), screens.end(),
                                     [&name](const Screen& screen) { return screen.name == name; });
        if (it == screens.end())
            return usage(screens);
        // Boxes dismiss themselves unless a screen opens them on purpose.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        const bool ok = it->write(out);
        std::printf("%-14s %s\n", qPrintable(name), ok ? "written" : "FAILED");
        failures += ok ? 0 : 1;
    }
    std::printf("pictures in %s\n", qPrintable(out.absolutePath()));
    return failures == 0 ? 0 : 1;
}
