/*
 * Lets a form pick a file and decides where the file dialogs open. A click goes from _pick()
 * through FileChooserSeam, which answers from a queue or runs the real dialog, and then to
 * _take(), which updates path, name and preview together. One state object for the whole process
 * holds the last folder, the queued answers and the recorded requests, so pickers influence where
 * the next dialog starts.
 */
#include "widgets/file_picker.h"

#include "config/settings.h"
#include "files/file_manager.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>

namespace {

// One queue for each kind of dialog: an answer queued for a single file is not used by the
// several-files dialog, and the other way round.
struct ChooserState {
    QString last_folder;
    std::deque<QString> answers;
    std::deque<QStringList> several_answers;
    std::vector<FileChooserSeam::Request> requests;
};

// Built at the first call and shared by every caller. Nothing locks it, so it belongs to the GUI
// thread like the dialogs.
ChooserState& chooser_state() {
    static ChooserState state;
    return state;
}

// The extension as the intake judges it: lower case, with its dot.
QString extension_of(const QString& path) {
    // The folder part is dropped first, so a dot in a folder name does not count. "Photo.JPG"
    // gives ".jpg", "a.tar.gz" gives ".gz", and ".profile" gives empty text because its dot is at
    // position 0.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot).toLower() : QString();
}

}  // namespace

QString file_dialog_start(const QString& asked) {
    // An absolute path is returned as it stands, without looking whether it exists.
    if (!asked.isEmpty() && QDir::isAbsolutePath(asked))
        return asked;
    QString folder = chooser_state().last_folder;
    // The remembered folder may have been deleted or unplugged since, so it is tested again at
    // each use.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const FileManager& files = FileManager::instance();
        folder = files.is_configured() ? files.data_root() : QDir::homePath();
    }
    return asked.isEmpty() ? folder : QDir(folder).filePath(asked);
}

void remember_file_dialog_choice(const QString& chosen) {
    // A cancelled dialog gives an empty path and leaves the former folder remembered.
    if (!chosen.isEmpty())
        chooser_state().last_folder = QFileInfo(chosen).absolutePath();
}

void FileChooserSeam::set_next_answer(const QString& path) {
    chooser_state().answers.push_back(path);
}

void FileChooserSeam::set_next_answers(const QStringList& paths) {
    chooser_state().several_answers.push_back(paths);
}

const std::vector<FileChooserSeam::Request>& FileChooserSeam::requests() {
    return chooser_state().requests;
}

void FileChooserSeam::reset() {
    // Assigning a fresh state also forgets the last folder, so the next dialog starts at the data
    // or home folder again.
    chooser_state() = {};
}

QString FileChooserSeam::get_open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                            const QString& filter) {
    ChooserState& state = chooser_state();
    // Recorded before the start folder is worked out: a request holds the folder the caller
    // passed, which may be empty.
    state.requests.push_back({title, folder, filter});
    // A queued answer returns early, so no dialog opens and the remembered folder stays as it was.
    if (!state.answers.empty()) {
        const QString answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    const QString path = QFileDialog::getOpenFileName(parent, title, file_dialog_start(folder), filter);
    remember_file_dialog_choice(path);
    return path;
}

QStringList FileChooserSeam::get_open_file_names(QWidget* parent, const QString& title, const QString& folder,
                                                 const QString& filter) {
    ChooserState& state = chooser_state();
    state.requests.push_back({title, folder, filter});
    if (!state.several_answers.empty()) {
        const QStringList answer = state.several_answers.front();
        state.several_answers.pop_front();
        return answer;
    }
    const QStringList paths = QFileDialog::getOpenFileNames(parent, title, file_dialog_start(folder), filter);
    // The first path stands for the whole choice when the folder is remembered.
    if (!paths.isEmpty())
        remember_file_dialog_choice(paths.front());
    return paths;
}

bool FilePickerWidget::is_image_extension(const QString& extension) {
    static const QStringList IMAGE_EXTENSIONS = {QStringLiteral(".bmp"),  QStringLiteral(".gif"),
                                                 QStringLiteral(".jpg"),  QStringLiteral(".png"),
                                                 QStringLiteral(".jpeg"), QStringLiteral(".webp")};
    // The comparison is exact: ".PNG" or "png" is not found, so callers lower the case and keep
    // the dot.
    return IMAGE_EXTENSIONS.contains(extension);
}

FilePickerWidget::FilePickerWidget(const QString& label, const QString& file_filter, bool show_preview,
                                   QWidget* parent)
    : QWidget(parent), _file_filter(file_filter) {
    const Palette& palette = Palette::current();
    setAttribute(Qt::WA_TranslucentBackground);
    // Only the picker itself: a bare rule would also clear its buttons' backgrounds
    // and leave their white text on the white form.
    setStyleSheet(QStringLiteral("FilePickerWidget { background: transparent; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout();
    _name_label = new QLabel(QStringLiteral("Chưa chọn file"), this);
    _name_label->setWordWrap(true);
    _name_label->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    row->addWidget(_name_label, 1);

    _pick_button = new QPushButton(label, this);
    style_button(_pick_button, QStringLiteral("outline"));
    keep_off_return(_pick_button);
    connect(_pick_button, &QPushButton::clicked, this, &FilePickerWidget::_pick);
    row->addWidget(_pick_button);

    _clear_button = new QPushButton(QStringLiteral("Xóa"), this);
    style_danger_button(_clear_button, 64);
    keep_off_return(_clear_button);
    _clear_button->setVisible(false);
    connect(_clear_button, &QPushButton::clicked, this, &FilePickerWidget::_clear);
    row->addWidget(_clear_button);
    root->addLayout(row);

    // Without a preview the pointer stays null, which is what _clear() and _update_preview() test.
    if (show_preview) {
        _preview = new QLabel(QStringLiteral("Xem trước"), this);
        _preview->setFixedSize(PREVIEW_SIZE, PREVIEW_SIZE);
        _preview->setAlignment(Qt::AlignCenter);
        _preview->setStyleSheet(
            QStringLiteral("border: 1px dashed %1; border-radius: 8px; background: %2; color: %3;")
                .arg(palette.BORDER_COLOR, palette.CARD_BG, palette.TEXT_SECONDARY));
        root->addWidget(_preview);
    }
}

void FilePickerWidget::set_file_path(const QString& path) {
    if (!path.isEmpty())
        _take(path);
}

void FilePickerWidget::_pick() {
    // The empty folder makes file_dialog_start() choose the place.
    const QString path =
        FileChooserSeam::get_open_file_name(this, QStringLiteral("Chọn file"), QString(), _file_filter);
    if (path.isEmpty())
        return;
    // A picker narrowed to some kinds of file refuses the others at once; one
    // that takes anything leaves the judgement to the upload.
    if (_file_filter != DEFAULT_FILTER) {
        // The test is against the general list of allowed extensions, not the kinds named in the
        // filter. A refused file leaves the earlier choice in place.
        const QString extension = extension_of(path);
        if (!ALLOWED_EXTENSIONS.contains(extension)) {
            show_warning(this, QStringLiteral("Lỗi"),
                         QStringLiteral("Định dạng '%1' không được hỗ trợ.").arg(extension));
            return;
        }
    }
    // The path is stored before the signal goes out, so a slot that reads file_path() sees the new
    // file.
    _take(path);
    emit file_selected(path);
}

// Emits nothing: a form learns of a cleared choice by reading file_path(), which is then empty.
void FilePickerWidget::_clear() {
    _file_path.clear();
    _name_label->setText(QStringLiteral("Chưa chọn file"));
    _clear_button->setVisible(false);
    if (_preview) {
        _preview->clear();
        _preview->setText(QStringLiteral("Xem trước"));
    }
}

void FilePickerWidget::_take(const QString& path) {
    _file_path = path;
    _name_label->setText(QFileInfo(path).fileName());
    _clear_button->setVisible(true);
    _update_preview();
}

void FilePickerWidget::_update_preview() {
    if (!_preview)
        return;
    const QString extension = extension_of(_file_path);
    if (is_image_extension(extension)) {
        const QPixmap image(_file_path);
        if (!image.isNull()) {
            _preview->setPixmap(
                image.scaled(PREVIEW_SIZE, PREVIEW_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        return;
    }
    // Setting text on a label removes a picture it showed before. A PDF shows ".PDF"; a file
    // without an extension leaves the box blank.
    _preview->setText(extension.toUpper());
}
