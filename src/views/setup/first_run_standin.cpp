/*
 * Asks for the data folder at start-up and stores the answer through SettingsService. Both entry
 * points show the same one-field dialog and differ in what follows: run_setup_wizard_standin also
 * marks setup completed, while prompt_data_folder_if_needed_standin skips the dialog when a folder
 * is already configured and reports the outcome in a message box. The dialog stores nothing
 * itself; the caller reads folder() once it was accepted. register_data_folder_prompt_standin
 * hooks the second flow into MainWindow.
 */
#include "views/setup/first_run_standin.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "services/settings_service.h"
#include "views/main_window.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString DATA_FOLDER_PROMPT_TITLE = QStringLiteral("Thiết lập thư mục dữ liệu");
const QString DATA_FOLDER_HINT =
    QStringLiteral("Chọn thư mục trên ổ cứng để lưu học liệu, ảnh, video và tài liệu PDF.");

}  // namespace

// Only joins the path, so the folder need not exist yet: a home of /home/user gives
// /home/user/Documents/TesmoraData.
QString default_data_folder_suggestion() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/TesmoraData"));
}

FirstRunFolderStandin::FirstRunFolderStandin(const QString& title, const QString& hint, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* label = new QLabel(hint, this);
    label->setWordWrap(true);
    layout->addWidget(label);

    _folder_edit = new QLineEdit(default_data_folder_suggestion(), this);
    _folder_edit->setMinimumHeight(40);
    layout->addWidget(_folder_edit);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Tiếp tục"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Hủy"), QDialogButtonBox::RejectRole);
    style_primary_button(ok);
    style_outline_button(cancel);
    ok->setDefault(true);
    // accept is virtual, so this connection reaches the override below and its empty-field check,
    // although it names QDialog::accept.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(560, 200);
}

// Trimmed here, so a field of blanks counts as empty in accept() and callers get the path without
// outer spaces.
QString FirstRunFolderStandin::folder() const {
    return _folder_edit->text().trimmed();
}

void FirstRunFolderStandin::accept() {
    if (folder().isEmpty())
        return;
    QDialog::accept();
}

bool run_setup_wizard_standin(QWidget* parent) {
    FirstRunFolderStandin dialog(APP_TITLE + QStringLiteral(" – Cài đặt"), DATA_FOLDER_HINT, parent);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return false;
    SettingsService settings;
    const ServiceResult result = settings.set_data_folder(dialog.folder());
    if (!result.ok) {
        show_error(parent, QStringLiteral("Lỗi"),
                   QStringLiteral("Không thể lưu thư mục dữ liệu:\n") + result.message);
        return true;
    }
    AppConfig::mark_setup_completed();
    return true;
}

bool prompt_data_folder_if_needed_standin(QWidget* parent, SettingsService& settings) {
    // A configured folder ends the flow before a dialog is built, so repeated calls do not ask the
    // user again.
    if (settings.is_data_folder_configured())
        return true;
    FirstRunFolderStandin dialog(DATA_FOLDER_PROMPT_TITLE, DATA_FOLDER_HINT, parent);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted) {
        show_error(parent, QStringLiteral("Bắt buộc"),
                   QStringLiteral("Phải chọn thư mục dữ liệu để sử dụng phần mềm."));
        return false;
    }
    const ServiceResult result = settings.set_data_folder(dialog.folder());
    if (!result.ok) {
        show_error(parent, QStringLiteral("Lỗi"), result.message);
        return false;
    }
    show_info(parent, QStringLiteral("Thành công"), result.message);
    return true;
}

void register_data_folder_prompt_standin() {
    // The main window expects the prompt to store the folder it hands back.
    MainWindow::set_data_folder_prompt([](QWidget* parent) -> QString {
        SettingsService settings;
        if (!prompt_data_folder_if_needed_standin(parent, settings))
            return {};
        // Read back from the settings rather than from the dialog, because the folder may have
        // been configured already and no dialog shown. The empty string above stands for no
        // folder.
        return settings.get_data_folder();
    });
}
