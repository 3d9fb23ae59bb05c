#pragma once

// What the screens of the program share: a seeded run on a temporary server
// stand-in, and pictures of a page in the maximized main window or of a
// dialog at the size it opens with.

#include "core/value.h"
#include "files/file_manager.h"
#include "screens.h"
#include "support/server_fixture.h"
#include "views/main_window.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>

// A temporary program folder and home with the program online against a
// fresh stand-in and a data folder inside it, for one screen.
class SeededRun : public ServerStandIn {
public:
    SeededRun() {
        _env.enter();
        start(_env.root(), _env.program_dir());
        configure_data_folder();
    }
    ~SeededRun() override { stop(); }

    bool ready() const { return _env.valid(); }
    // A path in the run's temporary folder, for the files a screen works on.
    QString scratch(const QString& name) const { return _env.root() + u'/' + name; }
    bool configure_data_folder() {
        MainWindow::set_data_folder_prompt({});
        return FileManager::instance().set_data_folder(_env.root() + QStringLiteral("/data")).ok;
    }
    bool sign_in(const QString& username) {
        const ServiceResult result = sign_in_as(username);
        if (!result.ok)
            qWarning("sign-in of %s refused: %s", qPrintable(username), qPrintable(result.message));
        return result.ok;
    }

private:
    TempEnv _env;
};

// The main window of the signed-in user, maximized on the screen the tool
// shoots for, showing the page of a menu key. Its background jobs never
// start: the pictures need none of them.
class WindowPage {
public:
    WindowPage(AuthService& auth, const QString& key) : _window(auth), _key(key) {
        maximize(_window);
        _window._navigate(key, true);
        let_paint(400);
        if (!_window.page(key))
            std::fprintf(stderr, "the signed-in user has no page \"%s\"\n", qPrintable(key));
    }
    // The page as the menu key's factory built it.
    template <typename Page>
    Page* page() const {
        return qobject_cast<Page*>(_window.page(_key));
    }
    MainWindow& window() { return _window; }
    bool save(const QString& path) {
        let_paint(250);
        return _window.grab().save(path);
    }

    // Shows a window maximized; without a window manager maximizing does
    // not resize, so it takes the screen's available area first.
    static void maximize(QWidget& window) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.setGeometry(screen->availableGeometry());
        window.showMaximized();
    }

private:
    MainWindow _window;
    QString _key;
};

// The page of a menu key in the maximized main window.
inline bool shoot_page(AuthService& auth, const QString& key, const QString& path) {
    WindowPage shot(auth, key);
    return shot.window().page(key) && shot.save(path);
}

// A dialog at the size it opens with on the screen. One that opens larger
// than the screen is reported: a user could not reach its edges.
inline bool shoot_dialog(QDialog& dialog, const QString& path) {
    dialog.show();
    let_paint(300);
    if (const QScreen* screen = dialog.screen()) {
        const QSize room = screen->availableGeometry().size();
        if (dialog.width() > room.width() || dialog.height() > room.height())
            std::fprintf(stderr, "%s: %dx%d is larger than the screen (%dx%d)\n", qPrintable(path),
                         dialog.width(), dialog.height(), room.width(), room.height());
    }
    const bool saved = dialog.grab().save(path);
    dialog.hide();
    return saved;
}

// Stores the document as it is and gives its id.
template <typename Repository>
QString store_doc(Document doc) {
    return Repository().insert(doc);
}
