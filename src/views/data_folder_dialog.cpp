/*
 * Gets the data folder settled on first run: DataFolderDialog asks only when the settings hold
 * none, passes the pick to SettingsService and reports the outcome. Folder picks go through
 * choose_data_folder(), which tries a process-wide replaceable chooser before the system dialog,
 * so set_folder_chooser() has to run before the prompt to take effect.
 */
#include "views/data_folder_dialog.h"

#include "services/settings_service.h"
#include "widgets/message_box.h"

#include <QDir>
#include <QFileDialog>

namespace {

// Returned by reference, so the setter writes the very object the chooser reads. It starts out
// empty.
FolderChooser& chooser_override() {
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

QString default_data_folder_suggestion() {
    return QDir(QDir::homePath()).filePath(QStringLiteral("Documents/TesmoraData"));
}

QString choose_data_folder(QWidget* parent, const QString& title, const QString& start_dir) {
    // An empty function tests false and falls through to the real dialog.
    if (const FolderChooser& chooser = chooser_override())
        return chooser(parent, title, start_dir);
    return QFileDialog::getExistingDirectory(parent, title, start_dir, QFileDialog::ShowDirsOnly);
}

void set_folder_chooser(FolderChooser chooser) {
    chooser_override() = std::move(chooser);
}

bool DataFolderDialog::prompt_if_needed(QWidget* parent, SettingsService& settings) {
    if (settings.is_data_folder_configured())
        return true;

    show_info(parent, QStringLiteral("Thiết lập thư mục dữ liệu"),
              QStringLiteral("Chào mừng đến với Tesmora!\n\n"
                             "Vui lòng chọn thư mục để lưu trữ dữ liệu (ảnh, video, tài liệu).\n"
                             "Ví dụ: D:\\TesmoraData\\"));
    const QString folder = choose_data_folder(parent, QStringLiteral("Chọn thư mục dữ liệu Tesmora"),
                                              default_data_folder_suggestion());
    // Cancelling gives an empty string; nothing is stored then.
    if (folder.isEmpty()) {
        show_error(parent, QStringLiteral("Bắt buộc"),
                   QStringLiteral("Phải chọn thư mục dữ liệu để sử dụng phần mềm."));
        return false;
    }
    const ServiceResult result = settings.set_data_folder(folder);
    if (!result.ok) {
        show_error(parent, QStringLiteral("Lỗi"), result.message);
        return false;
    }
    show_info(parent, QStringLiteral("Thành công"), result.message);
    return true;
}
