// tesmora_screenshots <output folder> all|<screen>... [--screen WIDTHxHEIGHT]
//
// Writes PNG pictures of the kit and of the program's screens, over data
// seeded on a temporary server stand-in, as a user sees them on a laptop
// screen: pages inside the maximized main window, dialogs at the size they
// open with. Without --screen every picture is taken on each of the screens
// centers use, 1366×768 and 1024×640, into a folder of that name; each size
// runs in a process of its own whose (off-screen) screen has that size.
// Everything the run writes besides the pictures stays in a temporary folder.

#include "screens.h"
#include "support/test_env.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// The screens of the laptops centers use.
const QSize SCREEN_SIZES[] = {{1366, 768}, {1024, 640}};

int usage(const QList<Screen>& screens) {
    std::fprintf(stderr,
                 "usage: tesmora_screenshots <output folder> all|<screen>... [--screen WIDTHxHEIGHT]\n"
                 "without --screen, every picture at 1366x768 and 1024x640\nscreens:\n");
    for (const Screen& screen : screens)
        std::fprintf(stderr, "  %-14s %s\n", qPrintable(screen.name), qPrintable(screen.description));
    return 2;
}

}  // namespace

QString size_name(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The value of --screen, removed from the arguments; an empty size without it.
QSize take_screen_size(QStringList& args, bool& bad) {
    const qsizetype at = args.indexOf(QStringLiteral("--screen"));
    if (at < 0)
        return {};
    const QStringList parts = args.value(at + 1).split(u'x');
    args.remove(at, std::min<qsizetype>(2, args.size() - at));
    const int width = parts.value(0).toInt();
    const int height = parts.value(1).toInt();
    bad = parts.size() != 2 || width < 640 || height < 480;
    return QSize(width, height);
}

// Runs this tool once for each screen size, each into its own folder.
int run_each_size(const QString& program, const QString& out, const QStringList& wanted) {
    int failures = 0;
    for (const QSize size : SCREEN_SIZES) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{QDir(out).filePath(size_name(size))};
        args << wanted << QStringLiteral("--screen") << size_name(size);
        std::printf("== %s\n", qPrintable(size_name(size)));
        std::fflush(stdout);
        child.start(program, args);
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// Before the application starts: an off-screen platform whose one screen has
// the size, described in a file of the temporary folder.
bool use_screen_of_size(QSize size, const QString& folder) {
    const QString config = folder + QStringLiteral("/screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": false, "
                              "\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    return true;
}

int main(int argc, char** argv) {
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    bool bad_size = false;
    const QSize screen_size = take_screen_size(raw, bad_size);
    if (!bad_size && screen_size.isEmpty() && raw.size() >= 2) {
        QCoreApplication parent(argc, argv);
        return run_each_size(QCoreApplication::applicationFilePath(), raw[0], raw.mid(1));
    }
    QTemporaryDir screen_folder;
    if (!screen_size.isEmpty() && !use_screen_of_size(screen_size, screen_folder.path()))
        return 1;
    QApplication app(argc, argv);
    // Settings, data, backups and caches of the run live in a temporary
    // folder, never in a real run's folders nor the development run's.
    enter_process_sandbox();
    QList<Screen> screens = kit_screens();
    screens += app_screens();
    screens += registered_screens();

    const QStringList& args = raw;
    if (args.size() < 2 || bad_size)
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
        // A screen's stand-in gives the program folder back when it stops.
        enter_process_sandbox();
        std::printf("%-14s %s\n", qPrintable(name), ok ? "written" : "FAILED");
        failures += ok ? 0 : 1;
    }
    std::printf("pictures in %s\n", qPrintable(out.absolutePath()));
    return failures == 0 ? 0 : 1;
}
