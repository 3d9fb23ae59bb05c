/*
 * Walks a new user through four pages that choose and store the data folder and create shortcuts.
 * _step is the state everything follows: _go_to sets it and _update_nav derives the shown page,
 * the step colours and the two buttons from it, while _go_next does the work that belongs to the
 * page being left. The folder is stored on leaving page 1 and the shortcuts are made on leaving
 * page 2; a failed store or the install run fills _finish_label before page 3 appears. The page
 * order in _stack, STEP_NAMES and the cases in _go_next have to agree.
 */
#include "views/setup/setup_wizard.h"

#include "config/app_config.h"
#include "config/resources.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "platform/shortcuts.h"
#include "views/data_folder_dialog.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString BODY_STYLE = QStringLiteral("color: #475569; font-size: 14px; background: transparent;");
const QString HINT_STYLE = QStringLiteral("color: #64748B; font-size: 14px; background: transparent;");

// The position in this list is the step number: _update_nav compares the label index with _step,
// so the order must match the pages added to _stack.
const QStringList STEP_NAMES = {QStringLiteral("1. Chào mừng"), QStringLiteral("2. Thư mục dữ liệu"),
                                QStringLiteral("3. Phím tắt"), QStringLiteral("4. Hoàn tất")};

QLabel* make_setup_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps characters such as < and & literal. That matters for _finish_label, which
    // later shows service messages and file paths.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

QLabel* make_hint(const QString& text, QWidget* parent) {
    QLabel* hint = make_setup_label(text, HINT_STYLE, parent);
    hint->setWordWrap(true);
    return hint;
}

}  // namespace

SetupWizard::SetupWizard(QWidget* parent) : QDialog(parent) {
    setWindowTitle(APP_TITLE + QStringLiteral(" – Cài đặt"));
    setMinimumSize(860, 560);
    resize(900, 580);
    setModal(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch factors share the width 34 to 66, about 306 and 594 pixels of the initial 900,
    // as far as the minimum sizes of the contents allow.
    layout->addWidget(_build_side_panel(), 34);
    layout->addWidget(_build_main_panel(), 66);

    // Must come after both panels: it uses the step labels from the side panel and the stack and
    // buttons from the main panel, which are null or missing until then.
    _update_nav();
}

QWidget* SetupWizard::_build_side_panel() {
    const Palette& p = Palette::current();
    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("setupSidePanel"));
    // The rule names the frame by its object name, so the gradient stays on the panel and is not
    // repeated behind its labels. The colours are taken from the palette once, while the panel is
    // built.
    side->setStyleSheet(
        QStringLiteral("QFrame#setupSidePanel { background: qlineargradient(x1: 0, y1: 0, x2: 1, "
                       "y2: 1, stop: 0 %1, stop: 0.5 %2, stop: 1 %3); }")
            .arg(p.PRIMARY_DEEP, p.PRIMARY_DARK, p.PRIMARY_COLOR));
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(36, 40, 36, 32);
    layout->setSpacing(12);

    QWidget* logo = make_logo_label({64, false, Qt::Vertical}, side);
    logo->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(logo, 0, Qt::AlignLeft);
    layout->addWidget(make_setup_label(QStringLiteral("Tesmora"),
                                       QStringLiteral("color: #FFFFFF; font-size: 30px; font-weight: 800; "
                                                      "background: transparent;"),
                                       side));
    layout->addWidget(make_setup_label(QStringLiteral("Trình cài đặt ứng dụng"),
                                       QStringLiteral("color: %1; font-size: 15px; font-weight: 600; "
                                                      "background: transparent;")
                                           .arg(p.ACCENT_ORANGE),
                                       side));
    layout->addSpacing(24);
    for (const QString& name : STEP_NAMES) {
        // No style here, because _update_nav restyles these labels on each step change, the first
        // time at the end of the constructor.
        QLabel* label = make_setup_label(name, {}, side);
        _step_labels.push_back(label);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    layout->addWidget(
        make_setup_label(QStringLiteral("Phiên bản ") + APP_VERSION,
                         QStringLiteral("color: #93C5FD; font-size: 12px; background: transparent;"), side));
    return side;
}

QWidget* SetupWizard::_build_main_panel() {
    auto* main = new QFrame(this);
    main->setObjectName(QStringLiteral("setupMainPanel"));
    main->setStyleSheet(QStringLiteral("QFrame#setupMainPanel { background-color: #FFFFFF; }"));
    auto* layout = new QVBoxLayout(main);
    layout->setContentsMargins(36, 32, 36, 24);
    layout->setSpacing(16);

    // The order of these calls numbers the pages 0 to 3, and _update_nav passes _step to
    // setCurrentIndex unchanged. A page inserted here shifts the meaning of the later steps in
    // _go_next.
    _stack = new QStackedWidget(main);
    _stack->addWidget(_build_welcome_page());
    _stack->addWidget(_build_folder_page());
    _stack->addWidget(_build_shortcuts_page());
    _stack->addWidget(_build_finish_page());
    layout->addWidget(_stack, 1);

    _progress = new QProgressBar(main);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    // Only _run_install shows it.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->hide();
    layout->addWidget(_progress);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _back_btn = new QPushButton(QStringLiteral("Quay lại"), main);
    _back_btn->setObjectName(QStringLiteral("setupBackButton"));
    style_outline_button(_back_btn);
    _next_btn = new QPushButton(QStringLiteral("Tiếp tục"), main);
    _next_btn->setObjectName(QStringLiteral("setupNextButton"));
    style_primary_button(_next_btn, 140);
    // As the dialog's default button it also answers Return pressed in the folder field, so that
    // key does the same as a click.
    _next_btn->setDefault(true);
    buttons->addWidget(_back_btn);
    buttons->addWidget(_next_btn);
    layout->addLayout(buttons);

    connect(_back_btn, &QPushButton::clicked, this, [this] { _go_back(); });
    connect(_next_btn, &QPushButton::clicked, this, [this] { _go_next(); });
    return main;
}

QWidget* SetupWizard::_build_page(const QString& title, QWidget* content) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(make_setup_label(
        title, QStringLiteral("color: #0F172A; font-size: 24px; font-weight: 700; background: transparent;"),
        page));
    // Content arrives without a parent from the page builders; from here on the page owns and
    // deletes it. The stretch below keeps title and content at the top of a taller window.
    content->setParent(page);
    layout->addWidget(content);
    layout->addStretch(1);
    return page;
}

QWidget* SetupWizard::_build_welcome_page() {
    // Nothing here adds a line break after welcome_line, so the platform's text has to bring its
    // own to keep the next bullet on a separate line.
    const QString text =
        QStringLiteral(
            "Tesmora giúp quản lý trung tâm dạy học trên một nền tảng thống nhất.\n\n"
            "Trình cài đặt sẽ giúp bạn:\n• Chọn nơi lưu tài liệu, ảnh và video\n") +
        shortcut_texts(platform().os()).welcome_line +
        QStringLiteral("• Kết nối sẵn với hệ thống và tài khoản quản trị\n\nNhấn Tiếp tục để bắt đầu.");
    QLabel* body = make_setup_label(text, BODY_STYLE, nullptr);
    body->setWordWrap(true);
    return _build_page(QStringLiteral("Chào mừng đến với Tesmora"), body);
}

QWidget* SetupWizard::_build_folder_page() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(make_hint(
        QStringLiteral("Chọn thư mục trên ổ cứng để lưu học liệu, ảnh, video và tài liệu PDF."), content));

    auto* row = new QHBoxLayout();
    // The suggestion is only a starting text. The user may type over it or browse, and nothing is
    // stored until _go_next leaves this page.
    _folder_edit = new QLineEdit(default_data_folder_suggestion(), content);
    _folder_edit->setObjectName(QStringLiteral("setupFolderEdit"));
    _folder_edit->setMinimumHeight(40);
    auto* browse = new QPushButton(QStringLiteral("Chọn thư mục"), content);
    browse->setObjectName(QStringLiteral("setupBrowseButton"));
    style_outline_button(browse, 120);
    keep_off_return(browse);
    connect(browse, &QPushButton::clicked, this, [this] { _browse_folder(); });
    row->addWidget(_folder_edit, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    return _build_page(QStringLiteral("Thư mục lưu dữ liệu"), content);
}

QWidget* SetupWizard::_build_shortcuts_page() {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(make_hint(QStringLiteral("Sau khi cài đặt, bạn có thể mở Tesmora từ Desktop hoặc ") +
                                    shortcut_texts(platform().os()).hint_tail,
                                content));
    // Both boxes start ticked and have no handlers; _run_install reads their state when the user
    // goes on.
    _desktop_check = new QCheckBox(QStringLiteral("Tạo biểu tượng trên Desktop"), content);
    _desktop_check->setObjectName(QStringLiteral("setupDesktopCheck"));
    _desktop_check->setChecked(true);
    _menu_check = new QCheckBox(shortcut_texts(platform().os()).menu_check, content);
    _menu_check->setObjectName(QStringLiteral("setupMenuCheck"));
    _menu_check->setChecked(true);
    layout->addWidget(_desktop_check);
    layout->addWidget(_menu_check);
    return _build_page(QStringLiteral("Tạo biểu tượng truy cập nhanh"), content);
}

QWidget* SetupWizard::_build_finish_page() {
    // Stays empty until the outcome is known: _go_next writes a storage error into it,
    // _run_install the result of the installation.
    _finish_label = make_setup_label({}, BODY_STYLE, nullptr);
    _finish_label->setObjectName(QStringLiteral("setupFinishText"));
    _finish_label->setWordWrap(true);
    return _build_page(QStringLiteral("Cài đặt hoàn tất"), _finish_label);
}

// Rebuilds the whole navigation from _step. With _step 2, labels 0 and 1 get the passed colour,
// label 2 turns white and bold, label 3 gets the pending colour, the back button shows and the
// next button reads "Cài đặt".
void SetupWizard::_update_nav() {
    _stack->setCurrentIndex(_step);
    for (int i = 0; i < int(_step_labels.size()); ++i) {
        const QString color = i == _step  ? QStringLiteral("#FFFFFF")
                              : i < _step ? QStringLiteral("#E2E8F0")
                                          : QStringLiteral("#BFDBFE");
        _step_labels[size_t(i)]->setStyleSheet(
            QStringLiteral(
                "color: %1; font-size: 14px; font-weight: %2; padding: 6px 0px; background: transparent;")
                .arg(color, i == _step ? QStringLiteral("700") : QStringLiteral("400")));
    }
    // Shown only where it works: a disabled outline button reads as a live one.
    _back_btn->setEnabled(_step == 1 || _step == 2);
    _back_btn->setVisible(_step == 1 || _step == 2);
    _next_btn->setText(_step <= 1   ? QStringLiteral("Tiếp tục")
                       : _step == 2 ? QStringLiteral("Cài đặt")
                                    : QStringLiteral("Mở Tesmora"));
    // Undoes the disabling done by _run_install; without it the finish page could not be closed
    // with its button.
    _next_btn->setEnabled(true);
}

// The one place that changes _step after construction, so the number and the visible page cannot
// drift apart.
void SetupWizard::_go_to(int step) {
    _step = step;
    _update_nav();
}

// A folder stored on the way forward stays stored; passing page 1 again simply stores the field's
// current text.
void SetupWizard::_go_back() {
    if (_step > 0)
        _go_to(_step - 1);
}

void SetupWizard::_go_next() {
    switch (_step) {
        case 0:
            _go_to(1);
            return;
        // The braces give folder and result their own scope; without them the later case labels
        // would jump past their initialisation, which does not compile.
        case 1: {
            const QString folder = _folder_edit->text().trimmed();
            // An empty or blank field keeps the user on the page without a message.
            if (folder.isEmpty())
                return;
            const ServiceResult result = _settings.set_data_folder(folder);
            if (!result.ok) {
                _finish_label->setText(QStringLiteral("Không thể lưu thư mục dữ liệu:\n") + result.message);
                _go_to(3);
                // Has to follow _go_to, because _update_nav has just given the button its normal
                // finish text. This path skips page 2, so no shortcuts are made and setup is not
                // marked completed.
                _next_btn->setText(QStringLiteral("Đóng"));
                return;
            }
            _go_to(2);
            return;
        }
        case 2:
            _run_install();
            return;
        // The finish page ends accepted after a failed store as well; the caller can tell the
        // cases apart only by the completed mark.
        default:
            accept();
    }
}

void SetupWizard::_browse_folder() {
    const QString current = _folder_edit->text();
    const QString chosen = choose_data_folder(this, QStringLiteral("Chọn thư mục dữ liệu Tesmora"),
                                              current.isEmpty() ? QDir::homePath() : current);
    // An empty answer leaves the typed folder as it was. A chosen one only replaces the text.
    if (!chosen.isEmpty())
        _folder_edit->setText(chosen);
}

void SetupWizard::_run_install() {
    _progress->show();
    _back_btn->setEnabled(false);
    _next_btn->setEnabled(false);
    // The shortcuts are created on this thread, so no queued paint event runs before they are
    // done. repaint() draws at once, which lets the busy bar and disabled buttons appear.
    repaint();

    const ShortcutInstall install =
        install_shortcuts(program_launcher(), _desktop_check->isChecked(), _menu_check->isChecked());
    // Marked whether or not the shortcuts worked, since the folder is already stored by now;
    // install.ok is saved separately.
    AppConfig::mark_setup_completed();
    AppConfig::save({{QStringLiteral("shortcuts_created"), install.ok}});

    QStringList lines;
    // Two launchers may share a name: each line says where it went.
    for (const QString& path : install.paths) {
        // For example /home/user/Desktop/app.desktop becomes "• app.desktop — trong
        // /home/user/Desktop", with the separators of the platform.
        const QFileInfo file(path);
        lines << QStringLiteral("• ") + file.fileName() + QStringLiteral(" — trong ") +
                     QDir::toNativeSeparators(file.absolutePath());
    }
    // Success without any path is possible, and the finish text then says that no shortcut was
    // created. The list is used only in the success branch.
    const QString list = lines.isEmpty() ? QStringLiteral("• Không tạo shortcut") : lines.join(u'\n');

    if (install.ok) {
        _finish_label->setText(QStringLiteral("Tesmora đã sẵn sàng sử dụng.\n\n") + list +
                               QStringLiteral("\n\nĐăng nhập bằng tài khoản quản trị được cấp.\n\n"
                                              "Nhấn Mở Tesmora để vào hệ thống."));
    } else {
        _finish_label->setText(QStringLiteral("Tesmora đã được cấu hình nhưng không tạo được shortcut.\n"
                                              "Bạn vẫn có thể mở ứng dụng từ ") +
                               shortcut_texts(platform().os()).program_file +
                               QStringLiteral(".\n\nĐăng nhập bằng tài khoản quản trị được cấp."));
    }
    _progress->hide();
    _go_to(3);
}
