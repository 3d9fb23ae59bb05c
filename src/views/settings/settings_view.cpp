/*
 * Builds the settings page as one scrolling column of groups and connects each button to a method
 * that reads its input from the widgets or from the colour draft `_theme`. Edits stay on the page
 * until a save method writes them, and unsaved changes are found by comparing the page with the
 * stored values, read afresh on each check. The constructor loads the menu mode and colours, while
 * `refresh` fills in the folder, account and application texts, so it has to run before those show
 * anything. A backup runs as a background job and reports through a queued signal, which brings
 * the result back to the page's own thread.
 */
#include "views/settings/settings_view.h"

#include "config/app_config.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "platform/platform.h"
#include "services/auth_service.h"
#include "services/background_worker.h"
#include "services/backup_service.h"
#include "services/center_service.h"
#include "views/data_folder_dialog.h"
#include "views/users/password_dialogs.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/unsaved_changes.h"

#include <QButtonGroup>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// The group is created without a parent. Adding it to `body` hands it to the widget that owns that
// layout, so nothing here needs deleting. The returned layout belongs to the group and is where
// the caller puts its rows.
QVBoxLayout* add_group(QVBoxLayout* body, const QString& title) {
    auto* group = new QGroupBox(title);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(10);
    body->addWidget(group);
    return layout;
}

// Trims and upper-cases a colour, so " #1a2b3c " becomes "#1A2B3C". A blank one gives the fallback
// exactly as passed, without upper-casing it.
QString upper_or(const QString& color, const QString& fallback) {
    const QString trimmed = color.trimmed().toUpper();
    return trimmed.isEmpty() ? fallback : trimmed;
}

}  // namespace

SettingsView::SettingsView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    // `_apply_theme` selects the page by this object name in its style sheet, so the two strings
    // must stay equal.
    setObjectName(QStringLiteral("pageContainer"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport; otherwise it would keep its own size when
    // the window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(24, 20, 24, 20);
    body->setSpacing(14);
    // The layout is already installed on `content` at this point, as QScrollArea needs it to be.
    // From here the scroll area owns the widget.
    scroll->setWidget(content);
    root->addWidget(scroll);

    auto* title = new QLabel(QStringLiteral("Cài đặt"), content);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800;"));
    body->addWidget(title);

    // Data folder.
    QVBoxLayout* folder_group = add_group(body, QStringLiteral("Thư mục dữ liệu"));
    auto* folder_row = new QHBoxLayout();
    folder_row->addWidget(new QLabel(QStringLiteral("Đường dẫn:")));
    _folder = new QLineEdit();
    // The path can't be typed in: it comes from `refresh` or from the folder dialog, and
    // `save_data_folder` reads it back from this field.
    _folder->setReadOnly(true);
    folder_row->addWidget(_folder, 1);
    auto* browse = new QPushButton(QStringLiteral("Chọn thư mục"));
    style_outline_button(browse, 120);
    connect(browse, &QPushButton::clicked, this, [this] { browse_data_folder(); });
    folder_row->addWidget(browse);
    folder_group->addLayout(folder_row);
    auto* save_folder = new QPushButton(QStringLiteral("Lưu thư mục dữ liệu"));
    style_primary_button(save_folder, 180);
    connect(save_folder, &QPushButton::clicked, this, [this] { save_data_folder(); });
    folder_group->addWidget(save_folder, 0, Qt::AlignLeft);

    // Own password.
    QVBoxLayout* password_group = add_group(body, QStringLiteral("Đổi mật khẩu đăng nhập"));
    auto* password_row = new QHBoxLayout();
    _account = new QLabel();
    // Shows a username containing markup characters literally, where the label's default would try
    // to detect rich text.
    _account->setTextFormat(Qt::PlainText);
    password_row->addWidget(_account, 1);
    auto* change = new QPushButton(QStringLiteral("Đổi mật khẩu…"));
    style_outline_button(change, 140);
    connect(change, &QPushButton::clicked, this, [this] { change_password(); });
    password_row->addWidget(change);
    password_group->addLayout(password_row);

    // Menu mode.
    QVBoxLayout* menu_group = add_group(body, QStringLiteral("Menu chính"));
    _fixed = new QRadioButton(QStringLiteral("Cố định menu"));
    _auto = new QRadioButton(QStringLiteral("Menu ẩn hiện (rê chuột sang trái để hiện)"));
    // The group is exclusive by default, so checking one button clears the other. That is why the
    // later code can ask `_auto` alone for the chosen mode.
    auto* modes = new QButtonGroup(this);
    modes->addButton(_fixed);
    modes->addButton(_auto);
    // Only a stored value that equals AUTO_MODE after trimming and lower-casing selects the hiding
    // menu; a missing or unknown one falls back to the fixed menu.
    const bool auto_saved = AppConfig::load().value(u"sidebar_mode").text().trimmed().toLower() == AUTO_MODE;
    (auto_saved ? _auto : _fixed)->setChecked(true);
    menu_group->addWidget(_fixed);
    menu_group->addWidget(_auto);
    auto* menu_hint =
        new QLabel(QStringLiteral("Chế độ ẩn hiện: menu thu vào khi rê chuột ra ngoài; rê chuột sát cạnh "
                                  "trái cửa sổ để hiện lại và xem nội "
                                  "dung toàn màn hình."));
    menu_hint->setWordWrap(true);
    menu_hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    menu_group->addWidget(menu_hint);
    auto* save_mode = new QPushButton(QStringLiteral("Lưu chế độ menu"));
    style_primary_button(save_mode, 160);
    connect(save_mode, &QPushButton::clicked, this, [this] { save_sidebar_mode(); });
    menu_group->addWidget(save_mode, 0, Qt::AlignLeft);

    // Colours.
    QVBoxLayout* theme_group = add_group(body, QStringLiteral("Phối màu giao diện"));
    auto* swatch_form = new QFormLayout();
    const QString swatch_labels[] = {QStringLiteral("Màu chính:"), QStringLiteral("Màu nhấn:"),
                                     QStringLiteral("Màu nền:")};
    // The index stands for primary, accent and content background, in that order. The labels here
    // and the arrays in `pick_swatch_color` and `_paint_swatches` must agree on it. Each lambda
    // copies `i`, because the loop variable is gone by the time of a click.
    for (int i = 0; i < 3; ++i) {
        _swatches[i] = new QPushButton();
        _swatches[i]->setMinimumSize(140, 34);
        _swatches[i]->setCursor(Qt::PointingHandCursor);
        connect(_swatches[i], &QPushButton::clicked, this, [this, i] { pick_swatch_color(i); });
        swatch_form->addRow(swatch_labels[i], _swatches[i]);
    }
    theme_group->addLayout(swatch_form);
    auto* theme_row = new QHBoxLayout();
    _save_theme = new QPushButton(QStringLiteral("Lưu màu giao diện"));
    style_primary_button(_save_theme, 170);
    connect(_save_theme, &QPushButton::clicked, this, [this] { save_theme(); });
    _default_theme = new QPushButton(QStringLiteral("Mặc định"));
    style_outline_button(_default_theme, 110);
    connect(_default_theme, &QPushButton::clicked, this, [this] { restore_default_theme(); });
    theme_row->addWidget(_save_theme);
    theme_row->addWidget(_default_theme);
    theme_row->addStretch(1);
    theme_group->addLayout(theme_row);

    // Manual backup, only for those who may back the center up.
    if (make_auto_backup_service()->can_backup(ActorScope::from_user(_auth.current_user()))) {
        // The permission is checked once, while the page is built, so a later change of user
        // neither adds nor removes this group. `_apply_theme` tests `_backup` before it styles
        // either of these two buttons.
        QVBoxLayout* backup_group = add_group(body, QStringLiteral("Sao lưu dữ liệu trung tâm"));
        auto* backup_row = new QHBoxLayout();
        _backup = new QPushButton(QStringLiteral("Sao lưu ngay"));
        style_primary_button(_backup, 140);
        connect(_backup, &QPushButton::clicked, this, [this] { start_backup(); });
        _open_backup = new QPushButton(QStringLiteral("Mở thư mục backup"));
        style_outline_button(_open_backup, 160);
        connect(_open_backup, &QPushButton::clicked, this, [this] { open_backup_folder(); });
        backup_row->addWidget(_backup);
        backup_row->addWidget(_open_backup);
        backup_row->addStretch(1);
        backup_group->addLayout(backup_row);
    }

    // About.
    auto* about_box = new QGroupBox(QStringLiteral("Thông tin ứng dụng"));
    auto* about = new QFormLayout(about_box);
    _app_name = new QLineEdit();
    _app_name->setReadOnly(true);
    _version = new QLineEdit();
    _version->setReadOnly(true);
    about->addRow(QStringLiteral("Tên ứng dụng:"), _app_name);
    about->addRow(QStringLiteral("Phiên bản:"), _version);
    body->addWidget(about_box);
    body->addStretch(1);

    // The draft has to be loaded before painting, since the swatches show `_theme` and not the
    // stored theme.
    _theme = current_theme();
    _paint_swatches();
}

// Replaces the folder and colours on the page with the stored ones, dropping any unsaved choice of
// either. The menu mode buttons are left as they are, so a caller that wants those reset must do
// it separately.
void SettingsView::refresh() {
    const Document info = _settings.get_app_info();
    _app_name->setText(info.value(u"app_name").text());
    _version->setText(info.value(u"version").text());
    // "Chưa cấu hình" is a hint, never a path that could be saved as one.
    _folder->setText(_settings.get_data_folder());
    _folder->setPlaceholderText(QStringLiteral("Chưa cấu hình"));
    const QString username = _auth.get_username().trimmed();
    _account->setText(QStringLiteral("Tài khoản: ") + (username.isEmpty() ? QStringLiteral("—") : username));
    _theme = current_theme();
    _paint_swatches();
}

// Changes only the text field; nothing is stored until `save_data_folder` runs. A cancelled dialog
// gives an empty string and keeps the folder shown before.
void SettingsView::browse_data_folder() {
    const QString chosen = choose_data_folder(this, QStringLiteral("Chọn thư mục dữ liệu"), _folder->text());
    if (!chosen.isEmpty())
        _folder->setText(chosen);
}

// Returns whether the folder was stored, which `confirm_leave` uses to stop when the save is
// refused. The user has already seen a message in either case.
bool SettingsView::save_data_folder() {
    const QString path = _folder->text().trimmed();
    if (path.isEmpty()) {
        show_error(this, ERROR_TITLE, QStringLiteral("Vui lòng chọn thư mục dữ liệu."));
        return false;
    }
    // With nobody signed in, the id and name are passed on as empty strings.
    const std::optional<Document> user = _auth.current_user();
    const ServiceResult result =
        _settings.set_data_folder(path, user ? user->value(u"_id").text() : QString(),
                                  user ? user->value(u"full_name").text() : QString());
    if (result.ok)
        show_info(this, SUCCESS_TITLE, result.message);
    else
        show_error(this, ERROR_TITLE, result.message);
    return result.ok;
}

bool SettingsView::_folder_changed() const {
    // A page never loaded shows no folder and has nothing to lose.
    const QString shown = _folder->text().trimmed();
    return !shown.isEmpty() && shown != _settings.get_data_folder().trimmed();
}

// Reads the configuration again each time, so the answer turns false once `save_sidebar_mode` has
// stored the choice.
bool SettingsView::_mode_changed() const {
    const bool auto_saved = AppConfig::load().value(u"sidebar_mode").text().trimmed().toLower() == AUTO_MODE;
    return _auto->isChecked() != auto_saved;
}

// Compares the draft with the theme in use, ignoring letter case: "#1a2b3c" against "#1A2B3C" is
// no change. Picking a colour and then picking the old one again also counts as unchanged.
bool SettingsView::_theme_changed() const {
    const Theme saved = current_theme();
    return _theme.primary.toUpper() != saved.primary.toUpper() ||
           _theme.accent.toUpper() != saved.accent.toUpper() ||
           _theme.content_bg.toUpper() != saved.content_bg.toUpper();
}

bool SettingsView::has_unsaved_changes() const {
    return _folder_changed() || _mode_changed() || _theme_changed();
}

// Gives the helper the current state and two callbacks, one that saves and one that discards. The
// folder is saved first because it is the only part that can report a failure. If the folder and
// the mode have both changed and the folder is refused, the callback returns false and the mode
// stays unsaved.
bool SettingsView::confirm_leave() {
    return confirm_leaving_changes(
        this, has_unsaved_changes(),
        QStringLiteral("Cài đặt có thay đổi chưa được lưu (thư mục dữ liệu, chế độ menu hoặc màu giao diện). "
                       "Lưu lại trước khi rời trang?"),
        QStringLiteral("Lưu cài đặt"),
        [this] {
            // Each part is saved as its own button saves it.
            if (_folder_changed() && !save_data_folder())
                return false;
            // This save and the next return nothing, so they can't hold the user on the page. Each
            // shows its own message, so one leave may bring up several in a row.
            if (_mode_changed())
                save_sidebar_mode();
            if (_theme_changed())
                save_theme();
            return true;
        },
        [this] {
            // The radio buttons are put back here because `refresh` doesn't touch them. Without
            // this the mode would still count as changed after a discard.
            const bool auto_saved =
                AppConfig::load().value(u"sidebar_mode").text().trimmed().toLower() == AUTO_MODE;
            (auto_saved ? _auto : _fixed)->setChecked(true);
            refresh();
        });
}

// The dialog is a local object that outlives its own closing, which lets both passwords be read
// from it after it was accepted. The dash for an empty username is only passed to the dialog; the
// password change itself doesn't use it.
void SettingsView::change_password() {
    const QString username = _auth.get_username().trimmed();
    ChangeOwnPasswordDialog dialog(username.isEmpty() ? QStringLiteral("—") : username, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result =
        _auth.change_own_password(dialog.get_current_password(), dialog.get_new_password());
    if (result.ok)
        show_info(this, SUCCESS_TITLE, result.message);
    else
        show_warning(this, QStringLiteral("Không đổi được mật khẩu"), result.message);
}

void SettingsView::save_sidebar_mode() {
    const bool hidden = _auto->isChecked();
    const QString mode = hidden ? AUTO_MODE : FIXED_MODE;
    AppConfig::save(Document{{QStringLiteral("sidebar_mode"), mode}});
    // Sent after the save, so a directly connected slot that reads the configuration finds the new
    // mode there.
    emit sidebar_mode_changed(mode);
    show_info(this, SUCCESS_TITLE,
              QStringLiteral("Đã lưu chế độ: %1.")
                  .arg(hidden ? QStringLiteral("Menu ẩn hiện") : QStringLiteral("Cố định menu")));
}

void SettingsView::pick_swatch_color(int index) {
    // These point into `_theme`, so the write below alters the draft itself. `index` must be 0 to
    // 2. The colour isn't applied to the application until `save_theme`.
    QString* colors[] = {&_theme.primary, &_theme.accent, &_theme.content_bg};
    const std::optional<QString> chosen =
        pick_color(this, *colors[index], QStringLiteral("Chọn màu giao diện"));
    if (!chosen)
        return;
    *colors[index] = chosen->toUpper();
    _paint_swatches();
}

void SettingsView::save_theme() {
    _apply_theme(_theme, QStringLiteral("Đã lưu và áp dụng màu giao diện."));
}

// Applies the defaults at once, as a save does, and replaces any colours picked but not yet saved.
void SettingsView::restore_default_theme() {
    _apply_theme(DEFAULT_THEME, QStringLiteral("Đã khôi phục màu giao diện mặc định."));
}

void SettingsView::_apply_theme(const Theme& theme, const QString& done_message) {
    // `save_theme` passes `_theme` itself as `theme`. The new value is built completely before it
    // is assigned, so the argument isn't read half changed. A blank colour takes its default, one
    // field at a time.
    _theme =
        Theme{upper_or(theme.primary, DEFAULT_THEME.primary), upper_or(theme.accent, DEFAULT_THEME.accent),
              upper_or(theme.content_bg, DEFAULT_THEME.content_bg)};
    apply_theme_colors(_theme, true);
    // Also asks the sidebar and the title bar to refresh their own looks.
    apply_theme_to_application();
    // The id selector limits the background to the page, so the widgets inside don't inherit it.
    setStyleSheet(QStringLiteral("QWidget#pageContainer { background: %1; }").arg(_theme.content_bg));
    _paint_swatches();
    // The widths repeat those given in the constructor, so a button keeps its size when it is
    // styled again. Change them in both places.
    style_primary_button(_save_theme, 170);
    style_outline_button(_default_theme, 110);
    if (_backup) {
        style_primary_button(_backup, 140);
        style_outline_button(_open_backup, 160);
    }
    show_info(this, SUCCESS_TITLE, done_message);
}

// Shows the draft, not the stored theme, so it must run after each change to `_theme`. Each button
// carries its colour code as text, in a colour derived from the background so that it stays
// readable.
void SettingsView::_paint_swatches() {
    const QString colors[] = {_theme.primary, _theme.accent, _theme.content_bg};
    for (int i = 0; i < 3; ++i) {
        const QString color = colors[i].toUpper();
        _swatches[i]->setText(color);
        _swatches[i]->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; color: %2; border: 1px solid #CBD5E1; border-radius: 6px; "
                "font-weight: 600; padding: 6px 12px; }")
                .arg(color, contrast_text_color(color)));
    }
}

// Checks the folder, copies what the job needs, starts the job and returns without waiting. The
// result arrives later in `_on_backup_finished`.
void SettingsView::start_backup() {
    if (!_settings.is_data_folder_configured())
        return show_warning(this, QStringLiteral("Chưa cấu hình"),
                            QStringLiteral("Vui lòng chọn thư mục dữ liệu trước khi sao lưu."));
    // The user is read before the job starts, and the job captures copies. It therefore uses
    // neither the page nor `_auth`, both of which could change or go away while it runs.
    const std::optional<Document> user = _auth.current_user();
    const ActorScope actor = ActorScope::from_user(user);
    const QString actor_id = user ? user->value(u"_id").text() : QString();
    const QString actor_name = user ? user->value(u"full_name").text() : QString();

    // The job may outlive the page: the bridge goes with whichever ends
    // last, and a page that is gone simply drops the answer.
    std::shared_ptr<BgResultBridge> bridge(new BgResultBridge, [](BgResultBridge* b) { b->deleteLater(); });
    // The slot changes widgets, so it has to run on the page's thread and not where the job emits.
    // A queued call is posted to the page, so it still arrives after the job has released the
    // bridge.
    connect(bridge.get(), &BgResultBridge::finished, this, &SettingsView::_on_backup_finished,
            Qt::QueuedConnection);
    // When the job is refused, the lambda doesn't run and no answer will come, so the button must
    // stay enabled on that path.
    const bool started = try_run_heavy(MANUAL_BACKUP_JOB, [bridge, actor, actor_id, actor_name] {
        bool ok = false;
        QString message;
        QString path;
        // Every end reaches the page, an error outside the service's own
        // handling included, so the button always comes back.
        try {
            // `ok` is still false here, so this message is shown as a failed backup.
            if (actor.center_id.isEmpty()) {
                message = QStringLiteral("Không xác định được trung tâm cần sao lưu.");
            } else {
                const ServiceResult result =
                    make_auto_backup_service()->backup_now(actor, actor_id, actor_name);
                ok = result.ok;
                message = result.message;
                path = result.path.value_or(QString());
            }
        } catch (const std::exception& e) {
            message = QStringLiteral("Sao lưu thất bại: ") + QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("Sao lưu thất bại: lỗi không xác định.");
        }
        // The one place that answers, reached after success, a refusal or a caught exception
        // alike.
        emit bridge->finished(ok, message, path);
    });
    if (!started)
        return show_warning(this, QStringLiteral("Đang bận"),
                            QStringLiteral("Đang có đồng bộ hoặc sao lưu chạy nền. Thử lại sau vài phút."));
    // Even a job that has already ended can't re-enable the button before this line: its queued
    // answer waits until control returns to the event loop.
    _backup->setEnabled(false);
}

void SettingsView::_on_backup_finished(bool ok, const QString& message, const QString& path) {
    // Enabled before the message is shown, so the button doesn't depend on the message being
    // closed.
    if (_backup)
        _backup->setEnabled(true);
    if (ok && !path.isEmpty()) {
        // Kept for `open_backup_folder`. A later failure leaves the path of the last good backup
        // in place.
        _last_backup_path = path;
        show_info(this, QStringLiteral("Sao lưu thành công"), message);
    } else {
        show_error(this, QStringLiteral("Sao lưu thất bại"), message);
    }
    // Sent after failures too, so it means that the attempt is over, not that a backup exists.
    emit backup_finished();
}

// Tries the most exact place first: the last backup made from this page, then this year's folder,
// then the center's folder.
void SettingsView::open_backup_folder() {
    const QString center_id = _auth.get_center_id();
    if (center_id.isEmpty())
        return show_warning(this, ERROR_TITLE, QStringLiteral("Không xác định được trung tâm."));
    // If the file can't be shown, for example because it was moved, the user is warned and the
    // code goes on to the folders below.
    if (!_last_backup_path.isEmpty()) {
        const FileResult shown = FileManager::instance().open_file_location(_last_backup_path);
        if (shown.ok)
            return;
        show_warning(this, QStringLiteral("Không mở được"), shown.message);
    }
    const std::optional<Document> center = CenterService().get_center(center_id);
    if (!center)
        return show_warning(this, ERROR_TITLE, QStringLiteral("Không tìm thấy trung tâm."));

    // Brings the code to one form before the folder names are built from it, so " ab1 " becomes
    // "AB1".
    const QString code = center->value(u"code").text().trimmed().toUpper();
    if (_settings.get_data_folder().isEmpty())
        return show_error(this, ERROR_TITLE,
                          QStringLiteral("Không thể mở thư mục: chưa cấu hình thư mục dữ liệu."));
    // The folders the backups are written to; the code becomes a safe folder name there.
    const int year = DateTime::now_utc().to_qdatetime().toLocalTime().date().year();
    QString center_dir;
    QString year_dir;
    try {
        // Both paths are worked out inside the `try`, because without them there is nothing to
        // open. Either kind of error ends the method with its message.
        const BackupService backups;
        center_dir = backups.get_center_backup_dir(code);
        year_dir = backups.get_year_backup_dir(code, year);
    } catch (const ValidationError& error) {
        return show_error(this, ERROR_TITLE, QStringLiteral("Không thể mở thư mục: ") + error.message());
    } catch (const FileError& error) {
        return show_error(this, ERROR_TITLE, QStringLiteral("Không thể mở thư mục: ") + error.message());
    }
    // The year folder is used only if it exists. Before the first backup of a year the center's
    // folder is opened instead, and `mkpath` creates it when needed; it also succeeds when the
    // folder is already there.
    const QString folder = QFileInfo(year_dir).isDir() ? year_dir : center_dir;
    QString error;
    if (!QDir().mkpath(folder))
        error = QStringLiteral("không tạo được ") + folder;
    else if (platform().open_with_default_app(folder, &error))
        return;
    // Reached when creating or opening the folder failed; `error` was filled in by whichever step
    // it was.
    show_error(this, ERROR_TITLE, QStringLiteral("Không thể mở thư mục: ") + error);
}
