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
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <cstdio>
#include <map>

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
    // An account as the stand-in makes it, under the full name a center
    // would give that person rather than a placeholder.
    QString add_user(const QString& username, UserRole role, const QString& center_id = {},
                     const QString& branch_id = {}, const QStringList& permissions = {}) {
        const QString id = ServerStandIn::add_user(username, role, center_id, branch_id, permissions);
        server_collection(QStringLiteral("users"))
            ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}},
                         Document{{QStringLiteral("$set"),
                                   Document{{QStringLiteral("full_name"), person_name(username)}}}});
        return id;
    }
    bool sign_in(const QString& username) {
        const ServiceResult result = sign_in_as(username);
        if (!result.ok)
            qWarning("sign-in of %s refused: %s", qPrintable(username), qPrintable(result.message));
        return result.ok;
    }

private:
    static QString person_name(const QString& username) {
        static const std::map<QString, QString> NAMES{
            {QStringLiteral("chu"), QStringLiteral("Trần Thị Thu Hà")},
            {QStringLiteral("tong"), QStringLiteral("Lê Quang Vinh")},
            {QStringLiteral("vanhanh"), QStringLiteral("Phạm Minh Tuấn")},
            {QStringLiteral("root"), QStringLiteral("Đỗ Văn Khải")},
            {QStringLiteral("quantritong"), QStringLiteral("Hoàng Đức Long")},
            {QStringLiteral("giaovien"), QStringLiteral("Nguyễn Văn An")},
            {QStringLiteral("gv"), QStringLiteral("Nguyễn Thu Hạnh")},
            {QStringLiteral("gv.an"), QStringLiteral("Nguyễn Văn An")},
            {QStringLiteral("nv"), QStringLiteral("Bùi Thị Ngọc Ánh")},
            {QStringLiteral("nv.lan"), QStringLiteral("Võ Thị Lan")},
            {QStringLiteral("ketoan"), QStringLiteral("Lương Thị Kim Oanh")},
            {QStringLiteral("chu.hoamai"), QStringLiteral("Nguyễn Thị Hoa")},
            {QStringLiteral("admin.cu"), QStringLiteral("Vũ Đình Cường")},
            {QStringLiteral("admin.hoamai"), QStringLiteral("Cao Thị Hồng Nhung")},
            {QStringLiteral("gv.hoamai"), QStringLiteral("Phan Thị Mỹ Linh")},
            {QStringLiteral("kt.hoamai"), QStringLiteral("Trịnh Văn Khoa")},
            {QStringLiteral("tong.senvang"), QStringLiteral("Lý Thanh Sơn")},
            {QStringLiteral("tong.anhduong"), QStringLiteral("Đặng Thị Ánh Dương")},
            {QStringLiteral("chu.q1"), QStringLiteral("Mai Xuân Quý")},
            {QStringLiteral("nv.q1"), QStringLiteral("Tạ Thị Nhung")},
            {QStringLiteral("chu.lan"), QStringLiteral("Dương Thị Lan")},
            {QStringLiteral("chu.cuc"), QStringLiteral("Lâm Thị Cúc")},
            {QStringLiteral("lan.saomai"), QStringLiteral("Hồ Thị Ngọc Lan")},
            {QStringLiteral("admin.caugiay"), QStringLiteral("Kiều Văn Giang")},
            {QStringLiteral("lan.q1"), QStringLiteral("Trương Thị Lan")},
            {QStringLiteral("minh.q1"), QStringLiteral("Đinh Công Minh")},
            {QStringLiteral("hai.td"), QStringLiteral("Tô Văn Hải")},
        };
        static const QStringList OTHERS{QStringLiteral("Nguyễn Hoàng Nam"), QStringLiteral("Trần Bảo Ngọc"),
                                        QStringLiteral("Lê Thị Thanh Tâm"), QStringLiteral("Phạm Gia Huy"),
                                        QStringLiteral("Huỳnh Thị Mai Anh")};
        if (const auto found = NAMES.find(username); found != NAMES.end())
            return found->second;
        int sum = 0;
        for (const QChar c : username)
            sum += c.unicode();
        return OTHERS[sum % OTHERS.size()];
    }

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
    let_paint(100);
    // A dialog that opens maximized keeps its own size without a window
    // manager: it takes the screen's available area, as it would for a user.
    if (dialog.isMaximized())
        WindowPage::maximize(dialog);
    let_paint(200);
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

// A dialog that opens maximized, as its user sees it after restoring it and
// making it as small as it lets itself be: its layout must hold there too.
// When its body scrolls there, a second picture (…_end.png) shows the body
// scrolled to its end.
inline bool shoot_dialog_at_minimum(QDialog& dialog, const QString& path) {
    dialog.show();
    let_paint(100);
    dialog.setWindowState(Qt::WindowNoState);
    dialog.resize(dialog.minimumSize());
    let_paint(200);
    bool saved = dialog.grab().save(path);
    if (auto* body = dialog.findChild<QScrollArea*>(QStringLiteral("dialogScrollBody"))) {
        QScrollBar* bar = body->verticalScrollBar();
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            let_paint(100);
            QString end = path;
            end.replace(QStringLiteral(".png"), QStringLiteral("_end.png"));
            saved &= dialog.grab().save(end);
            bar->setValue(0);
        }
    }
    dialog.hide();
    return saved;
}

// Stores the document as it is and gives its id.
template <typename Repository>
QString store_doc(Document doc) {
    return Repository().insert(doc);
}
