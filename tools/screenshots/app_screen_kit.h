#pragma once

// What the screens of the program share: a seeded run on a temporary server
// stand-in, and pictures of a page or a dialog at a desktop size.

#include "core/value.h"
#include "files/file_manager.h"
#include "screens.h"
#include "support/server_fixture.h"
#include "views/main_window.h"

#include <QDialog>
#include <QWidget>

// A temporary program folder and home with the program online against a
// fresh stand-in, for one screen.
class SeededRun : public ServerStandIn {
public:
    SeededRun() {
        _env.enter();
        start(_env.root(), _env.program_dir());
    }
    ~SeededRun() override { stop(); }

    bool ready() const { return _env.valid(); }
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

// A list page of the signed-in user, loaded and painted at a desktop size.
template <typename Page>
bool shoot_page(AuthService& auth, const QString& path) {
    Page view(auth);
    view.resize(1300, 760);
    view.show();
    view.refresh();
    let_paint(400);
    return view.grab().save(path);
}

// A dialog at the size it opens with.
inline bool shoot_dialog(QDialog& dialog, const QString& path) {
    dialog.show();
    let_paint(300);
    const bool saved = dialog.grab().save(path);
    dialog.hide();
    return saved;
}

// A dialog at a size of the screen's choosing.
inline bool shoot_sized(QDialog& dialog, const QDir& out, const QString& file, QSize size) {
    dialog.show();
    // The off-screen platform maximizes to its small default screen.
    dialog.showNormal();
    dialog.resize(size);
    let_paint(100);
    return shoot_dialog(dialog, out.filePath(file));
}

// Stores the document as it is and gives its id.
template <typename Repository>
QString store_doc(Document doc) {
    return Repository().insert(doc);
}
