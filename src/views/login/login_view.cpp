/*
 * Builds the sign-in screen from a brand panel and a form panel, and turns the steps it gets from
 * SignInFlow into what the user sees. _on_login() and try_auto_login() pass a step to _follow(),
 * which shows its notice, emits login_success() or starts the first sync. While that sync runs,
 * its progress goes to a dialog; _on_sync_finished() closes the dialog and gives the resulting
 * step to _follow() again. Each panel has an event filter that tightens its layout on short
 * windows. The offline banner and the reconnect button appear and disappear together, by the
 * local-mode check.
 */
#include "views/login/login_view.h"

#include "config/settings.h"
#include "core/errors.h"
#include "db/connection.h"
#include "diagnostics/logging.h"
#include "services/auth_service.h"
#include "services/remember_login.h"
#include "services/sqlite_sync_service.h"
#include "views/login/first_sync_dialog.h"
#include "widgets/branding.h"
#include "widgets/icons.h"
#include "widgets/message_box.h"
#include "widgets/stat_card.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString FOOTER_TEXT = QStringLiteral("Kết nối an toàn · Dành cho cơ sở đào tạo");
const QString HINT_TEXT = QStringLiteral("Quên mật khẩu? Liên hệ quản trị viên hệ thống để được cấp lại.");

// Each arg() call fills the lowest marker still left, so the calls must stay in the order colour,
// size, weight.
QString login_label_style(const QString& color, int px, int weight) {
    return QStringLiteral("background: transparent; color: %1; font-size: %2px; font-weight: %3;")
        .arg(color)
        .arg(px)
        .arg(weight);
}

// `parent` owns the label. A wrapping label in the brand panel must also be given to
// BrandPanelFitter, or a short window may squeeze it under the height of its lines.
QLabel* make_login_label(const QString& text, const QString& color, int px, int weight, QWidget* parent,
                         bool wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    label->setStyleSheet(login_label_style(color, px, weight));
    return label;
}

// Changes just the spacing of the font the label already has. AbsoluteSpacing adds the same pixels
// to each letter whatever the font size: ten letters at 1.5 grow by about 15 px.
void set_letter_spacing(QLabel* label, qreal px) {
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, px);
    label->setFont(font);
}

// Keeps the brand panel whole on short windows: a wrapped feature text keeps
// the height of all its lines at the width it has, and below a comfortable
// height the panel tightens its spacing instead of squeezing a row.
class BrandPanelFitter : public QObject {
public:
    // A panel height of 780 is already loose, 779 is still tight.
    static constexpr int COMFORTABLE_HEIGHT = 780;
    // Lower than the limit above, so from 660 to 779 the panel is tight but still shows the logo.
    static constexpr int LOGO_HEIGHT = 660;

    // Starts tight: a loose panel's minimum height would make a short window
    // grow before it is ever shown at its real height.
    BrandPanelFitter(QFrame* panel, QVBoxLayout* layout) : QObject(panel), _panel(panel), _layout(layout) {
        // The panel is the fitter's parent and deletes it, so the code that creates the fitter
        // keeps no pointer to it.
        panel->installEventFilter(this);
        set_compact(true);
    }
    void add_row(QBoxLayout* row_layout, QLabel* text) {
        _rows.push_back({row_layout, text});
        keep_whole(text);
        // Applies the present mode to the new row as well; its margins would otherwise stay as the
        // caller set them until the next resize.
        set_compact(_compact);
    }
    // A wrapped text outside the feature rows, kept at the height of its lines.
    void keep_whole(QLabel* text) { text->installEventFilter(this); }
    // The big logo goes on the shortest windows (the title still names the
    // program), where it would leave the texts below it too little room.
    void set_logo(QWidget* logo) {
        _logo = logo;
        // No real height is known yet, so the logo starts hidden with the tight mode. From the
        // first resize on, LOGO_HEIGHT decides instead.
        _logo->setVisible(!_compact);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize)
            return false;
        if (watched == _panel) {
            // The panel already has its new size when the event arrives. A height of 800 gives
            // loose spacing with the logo, 700 tight spacing with it, and 600 tight spacing
            // without it.
            set_compact(_panel->height() < COMFORTABLE_HEIGHT);
            if (_logo)
                _logo->setVisible(_panel->height() >= LOGO_HEIGHT);
        } else if (auto* text = qobject_cast<QLabel*>(watched)) {
            // The height the text needs at its present width, so the minimum also shrinks again:
            // two lines of 18 px need 36, and 18 once the window is wide enough for one. A label
            // that does not wrap answers -1 and is left alone. Setting the minimum can cause
            // another resize, and the comparison ends that round when nothing changes.
            const int needed = text->heightForWidth(text->width());
            if (needed > 0 && needed != text->minimumHeight())
                text->setMinimumHeight(needed);
        }
        // The filter just watches: false lets the widget handle the event as usual.
        return false;
    }

private:
    void set_compact(bool compact) {
        _compact = compact;
        _layout->setSpacing(compact ? 3 : 10);
        _layout->setContentsMargins(44, compact ? 24 : 40, 44, compact ? 16 : 28);
        for (const auto& row : _rows)
            row.first->setContentsMargins(0, compact ? 2 : 5, 0, compact ? 2 : 5);
    }

    QFrame* _panel;
    QVBoxLayout* _layout;
    std::vector<std::pair<QBoxLayout*, QLabel*>> _rows;
    QWidget* _logo = nullptr;
    bool _compact = true;
};

// Keeps the sign-in form whole on short windows (a 1024×640 laptop, the
// local-mode banner and the reconnect button shown): below a comfortable
// height the gaps, margins, heading and button tighten instead of the
// layout squeezing the fields under their own height.
class FormPanelFitter : public QObject {
public:
    static constexpr int COMFORTABLE_HEIGHT = 720;
    static constexpr int HEADING_PX = 40;
    static constexpr int TIGHT_HEADING_PX = 30;

    // Starts tight, as the brand panel does.
    FormPanelFitter(QFrame* panel, QVBoxLayout* panel_layout)
        : QObject(panel), _panel(panel), _panel_layout(panel_layout) {
        panel->installEventFilter(this);
    }
    void set_card_layout(QVBoxLayout* card_layout) { _card_layout = card_layout; }
    // A gap of the form: loose on a tall window, tight on a short one.
    QSpacerItem* gap(int loose, int tight) {
        // The layout that the caller adds the spacer to owns it. The fitter keeps a plain pointer
        // to resize it later, so the spacer must stay in that layout as long as the panel lives.
        auto* spacer = new QSpacerItem(0, tight, QSizePolicy::Minimum, QSizePolicy::Fixed);
        _gaps.push_back({spacer, loose, tight});
        return spacer;
    }
    void set_heading(QLabel* heading, const QString& color) {
        _heading = heading;
        // Kept because set_compact() writes the heading's whole style sheet again, and the colour
        // is part of it.
        _heading_color = color;
    }
    void set_button(QPushButton* button) { _button = button; }
    // Applies the tight sizes once the form is built. set_card_layout() must have been called
    // before, because set_compact() uses that layout without a check; the gaps, heading and button
    // registered by then are sized in the same call.
    void start() { set_compact(true); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _panel && event->type() == QEvent::Resize) {
            const bool compact = _panel->height() < COMFORTABLE_HEIGHT;
            // Work is done just when the limit is crossed: going from 700 to 719 changes nothing,
            // going from 719 to 720 loosens the form.
            if (compact != _compact)
                set_compact(compact);
        }
        return false;
    }

private:
    struct Gap {
        QSpacerItem* spacer;
        int loose;
        int tight;
    };

    void set_compact(bool compact) {
        _compact = compact;
        _panel_layout->setContentsMargins(48, compact ? 12 : 32, 48, compact ? 10 : 28);
        _card_layout->setContentsMargins(32, compact ? 18 : 30, 32, compact ? 16 : 28);
        for (const Gap& gap : _gaps)
            gap.spacer->changeSize(0, compact ? gap.tight : gap.loose, QSizePolicy::Minimum,
                                   QSizePolicy::Fixed);
        // The size is part of the style sheet, so the sheet is written anew with the same colour
        // and weight as when the heading was made.
        if (_heading)
            _heading->setStyleSheet(
                login_label_style(_heading_color, compact ? TIGHT_HEADING_PX : HEADING_PX, 800));
        if (_button)
            _button->setMinimumHeight(compact ? 46 : 56);
        // changeSize() does not tell a layout that its spacer has changed, so the layouts are told
        // here to forget the sizes they have cached.
        _card_layout->invalidate();
        _panel_layout->invalidate();
    }

    QFrame* _panel;
    QVBoxLayout* _panel_layout;
    QVBoxLayout* _card_layout = nullptr;
    std::vector<Gap> _gaps;
    QLabel* _heading = nullptr;
    QString _heading_color;
    QPushButton* _button = nullptr;
    bool _compact = true;
};

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The brand panel shows one row for each entry, in this order, and passes the icon kind
// to MenuIcon.
const std::vector<LoginFeature>& login_system_features() {
    static const std::vector<LoginFeature> features{
        {QStringLiteral("files"), QStringLiteral("Hệ thống pháp lý & mẫu biểu vận hành")},
        {QStringLiteral("students"), QStringLiteral("Học viên, phụ huynh, lớp học")},
        {QStringLiteral("staff"), QStringLiteral("Quản lý nhân sự & giáo viên")},
        {QStringLiteral("attendance"), QStringLiteral("Điểm danh & lịch học")},
        {QStringLiteral("learning"), QStringLiteral("Điểm số & báo cáo")},
        {QStringLiteral("tuition"), QStringLiteral("Theo dõi học phí, thu chi")},
        {QStringLiteral("finance"), QStringLiteral("Theo dõi, kê khai thuế")},
        {QStringLiteral("curriculum"), QStringLiteral("Tài liệu & bài giảng")},
        {QStringLiteral("users"), QStringLiteral("Phân quyền người dùng")},
    };
    return features;
}

QString eye_icon_path(bool open, int size) {
    // Both states ask for the same size and colour, so the name is what tells their icon files
    // apart.
    const QString kind = open ? QStringLiteral("eye-open") : QStringLiteral("eye-off");
    return cached_icon_file(
        kind, size, QColor(Palette::current().PRIMARY_DARK),
        [open](QPainter& painter, int size, const QColor& color) {
            // All positions are fractions of the size, so the drawing scales as a whole.
            const qreal s = size;
            painter.setRenderHint(QPainter::Antialiasing);
            // The line is 9 % of the size but not thinner than 2.8: at size 20 the share is 1.8
            // and 2.8 is used, at size 64 it is 5.76.
            QPen pen(color, std::max(2.8, 0.09 * s));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            QPainterPath outline(QPointF(0.08 * s, 0.5 * s));
            // Two mirrored curves form the eye, the first over the top from left to right, the
            // second back underneath. The curves do not reach their control points: at size 100
            // the outline runs from 26 to 74 in height, though the points lie at 18 and 82.
            outline.cubicTo(QPointF(0.28 * s, 0.18 * s), QPointF(0.72 * s, 0.18 * s),
                            QPointF(0.92 * s, 0.5 * s));
            outline.cubicTo(QPointF(0.72 * s, 0.82 * s), QPointF(0.28 * s, 0.82 * s),
                            QPointF(0.08 * s, 0.5 * s));
            outline.closeSubpath();
            painter.drawPath(outline);
            const qreal pupil = 0.28 * s;
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // drawEllipse() takes radii, hence the halves. At size 100 the pupil is 28 wide and
            // its centre lies at (50, 48), slightly above the middle.
            painter.drawEllipse(QPointF(0.5 * s, 0.5 * s - 0.02 * s), pupil / 2, pupil / 2);
            // The closed eye is the same drawing with a line across it from bottom left to top
            // right.
            if (!open) {
                QPen slash(color, std::max(3.0, 0.1 * s));
                slash.setCapStyle(Qt::RoundCap);
                slash.setJoinStyle(Qt::RoundJoin);
                painter.setPen(slash);
                painter.drawLine(QPointF(0.18 * s, 0.82 * s), QPointF(0.82 * s, 0.18 * s));
            }
        });
}

LoginView::LoginView(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _flow(new SignInFlow(auth, this)) {
    connect(_flow, &SignInFlow::first_sync_progress, this, [this](const QString& text) {
        // There is a dialog just while a first sync is shown; a report that comes at another time
        // is dropped.
        if (_sync_dialog)
            _sync_dialog->set_progress_text(text);
    });
    connect(_flow, &SignInFlow::first_sync_finished, this, &LoginView::_on_sync_finished);
    setObjectName(QStringLiteral("loginRoot"));
    setWindowTitle(APP_TITLE);
    setAttribute(Qt::WA_StyledBackground, true);
    const Palette& p = Palette::current();
    setStyleSheet(QStringLiteral("#loginRoot { background-color: %1; }").arg(p.CONTENT_BG));

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(16);
    // The panels come first: the code below uses the name field, the banner and the reconnect
    // button, which _build_form_panel() creates.
    _left_panel = _build_brand_panel();
    _right_panel = _build_form_panel();
    root->addWidget(_left_panel, 1);
    root->addWidget(_right_panel, 1);

    // With no saved name the field stays empty and keeps showing its placeholder.
    if (const QString saved = RememberLoginStore::get_saved_username(); !saved.isEmpty())
        _username->setText(saved);
    _refresh_offline_banner();

    // Runs when control is back in the event loop, after the constructor has ended. With `this` as
    // the context, Qt drops the call if the screen is destroyed first.
    QTimer::singleShot(0, this, &LoginView::_attach_round_overlays);
}

LoginView::~LoginView() {
    // The screen and its dialog are going away: no report may reach them.
    _flow->disconnect(this);
    _flow->abandon_first_sync();
}

QFrame* LoginView::_build_brand_panel() {
    const Palette& p = Palette::current();
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("loginLeftPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    QPalette colors = panel->palette();
    colors.setColor(QPalette::Window, QColor(p.PRIMARY_DEEP));
    colors.setColor(QPalette::Base, QColor(p.PRIMARY_DEEP));
    colors.setColor(QPalette::WindowText, QColor(LOGIN_TITLE));
    colors.setColor(QPalette::Text, QColor(LOGIN_BODY));
    panel->setPalette(colors);
    // This arg() fills its four markers in one pass. %3 is used twice, as the plain background
    // colour and as the last stop of the gradient.
    panel->setStyleSheet(
        QStringLiteral(
            "QFrame#loginLeftPanel { background-color: %3; background: qlineargradient(x1:0, y1:0, "
            "x2:0.85, y2:1, stop:0 %1, stop:0.45 %2, stop:1 %3); color: %4; border: none; }\n"
            "QFrame#loginLeftPanel QLabel, QFrame#loginLeftPanel QWidget { background: transparent; }")
            .arg(p.PRIMARY_DEEP, p.PRIMARY_DARK, p.PRIMARY_COLOR, LOGIN_TITLE));

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(44, 40, 44, 28);
    layout->setSpacing(10);
    // From here on the fitter rules the spacing and margins: its constructor replaces the loose
    // values set above with the tight ones, and the first resize chooses between the two.
    auto* fitter = new BrandPanelFitter(panel, layout);

    LogoLabelOptions logo;
    logo.icon_size = 64;
    logo.show_name = false;
    logo.orientation = Qt::Vertical;
    QWidget* logo_label = make_logo_label(logo, panel);
    layout->addWidget(logo_label, 0, Qt::AlignLeft);
    fitter->set_logo(logo_label);

    auto* title = make_login_label(QStringLiteral("Tesmora"), LOGIN_TITLE, 36, 800, panel);
    set_letter_spacing(title, 0.4);
    layout->addWidget(title);
    layout->addWidget(
        make_login_label(QStringLiteral("Hệ thống quản lý cơ sở dạy học"), LOGIN_BODY, 16, 700, panel));
    QLabel* description = make_login_label(
        QStringLiteral("Giải pháp quản lý toàn diện cơ sở dạy học trên một hệ thống số hóa chuyên nghiệp."),
        LOGIN_BODY, 14, 600, panel, true);
    // This text wraps but belongs to no feature row, so it is registered by itself.
    fitter->keep_whole(description);
    layout->addWidget(description);

    layout->addSpacing(8);
    auto* features_title = make_login_label(QStringLiteral("TÍNH NĂNG CHÍNH"), LOGIN_BODY, 12, 800, panel);
    set_letter_spacing(features_title, 1.5);
    layout->addWidget(features_title);
    layout->addSpacing(2);

    for (const LoginFeature& feature : login_system_features()) {
        auto* row = new QWidget(panel);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 5, 0, 5);
        row_layout->setSpacing(12);
        auto* icon = new MenuIcon(feature.icon_kind, QStringLiteral("#FFFFFF"), row);
        icon->setFixedSize(22, 22);
        row_layout->addWidget(icon, 0, Qt::AlignVCenter);
        // The text takes all the width the icon leaves. It may wrap in a narrow panel, and the
        // fitter then holds the row open for its lines.
        QLabel* text = make_login_label(feature.text, LOGIN_BODY, 15, 700, row, true);
        row_layout->addWidget(text, 1);
        fitter->add_row(row_layout, text);
        layout->addWidget(row);
    }

    // Takes the spare height, so the divider and the version lines stay at the bottom of the
    // panel.
    layout->addStretch(1);
    auto* divider = new QFrame(panel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.22); border: none;"));
    layout->addWidget(divider);
    layout->addSpacing(10);

    auto* version_row = new QHBoxLayout();
    version_row->setSpacing(8);
    // Without a logo picture the row simply starts with the version text.
    if (const auto logo_pixmap = load_logo_pixmap(18)) {
        auto* small_logo = new QLabel(panel);
        small_logo->setPixmap(*logo_pixmap);
        version_row->addWidget(small_logo);
    }
    version_row->addWidget(
        make_login_label(QStringLiteral("Phiên bản ") + APP_VERSION, LOGIN_MUTED, 13, 600, panel));
    version_row->addStretch(1);
    layout->addLayout(version_row);
    layout->addWidget(make_login_label(QStringLiteral("Orvane"), LOGIN_TITLE, 14, 700, panel));
    layout->addWidget(make_login_label(APP_TITLE, LOGIN_MUTED, 12, 600, panel));
    return panel;
}

// The group is made without a parent and gets one when the caller adds it to the card's layout.
// `field` becomes a child of the group in the same way, so neither needs a delete.
QWidget* LoginView::_build_field_group(const QString& caption, QWidget* field) {
    auto* group = new QWidget();
    group->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(make_login_label(caption, Palette::current().TEXT_PRIMARY, 16, 800, group));
    layout->addSpacing(8);
    field->setMinimumHeight(54);
    layout->addWidget(field);
    return group;
}

// The frame draws the border for the password field and the eye button together, as the field
// inside has none. The focus must therefore be shown on the frame.
void LoginView::_style_password_wrap(bool focused) {
    const Palette& p = Palette::current();
    _pwd_wrap->setStyleSheet(
        QStringLiteral(
            "QFrame#loginPwdWrap { background: #FFFFFF; border: %1 solid %2; border-radius: 8px; }")
            .arg(focused ? QStringLiteral("2px") : QStringLiteral("1px"),
                 focused ? p.PRIMARY_COLOR : p.BORDER_COLOR));
}

QWidget* LoginView::_build_password_field() {
    const Palette& p = Palette::current();
    _pwd_wrap = new QFrame();
    _pwd_wrap->setObjectName(QStringLiteral("loginPwdWrap"));
    _pwd_wrap->setMinimumHeight(54);
    _style_password_wrap(false);
    auto* layout = new QHBoxLayout(_pwd_wrap);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(0);

    _password = new QLineEdit(_pwd_wrap);
    _password->setObjectName(QStringLiteral("loginPassword"));
    _password->setPlaceholderText(QStringLiteral("Nhập mật khẩu"));
    _password->setEchoMode(QLineEdit::Password);
    _password->setMinimumHeight(50);
    _password->setStyleSheet(
        QStringLiteral(
            "QLineEdit { border: none; background: transparent; padding: 12px 10px 12px 14px; color: "
            "%1; font-size: 17px; font-weight: 600; selection-background-color: %2; "
            "selection-color: #0F172A; }")
            .arg(p.TEXT_PRIMARY, p.PRIMARY_LIGHT));
    // Sends the field's focus events through eventFilter(), which restyles the frame around it.
    _password->installEventFilter(this);
    layout->addWidget(_password, 1);

    _eye_btn = new QToolButton(_pwd_wrap);
    _eye_btn->setObjectName(QStringLiteral("loginPwdEye"));
    _eye_btn->setFixedSize(44, 44);
    _eye_btn->setIconSize(QSize(31, 31));  // 70 % of the button
    _eye_btn->setCursor(Qt::PointingHandCursor);
    // A click on the eye leaves the focus where it is, so the user can go on typing the password
    // and the frame keeps its focus border.
    _eye_btn->setFocusPolicy(Qt::NoFocus);
    _eye_btn->setAutoRaise(true);
    _eye_btn->setStyleSheet(QStringLiteral("QToolButton#loginPwdEye { background: transparent; border: none; "
                                           "border-radius: 8px; }\n"
                                           "QToolButton#loginPwdEye:hover { background: %1; }")
                                .arg(p.PRIMARY_SOFT));
    // The crossed eye and this tooltip belong to the hidden echo mode set above;
    // _toggle_password() changes the three together.
    _eye_btn->setIcon(QIcon(eye_icon_path(false)));
    _eye_btn->setToolTip(QStringLiteral("Hiện mật khẩu"));
    connect(_eye_btn, &QToolButton::clicked, this, &LoginView::_toggle_password);
    layout->addWidget(_eye_btn, 0, Qt::AlignVCenter);
    return _pwd_wrap;
}

QFrame* LoginView::_build_form_panel() {
    const Palette& p = Palette::current();
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("loginRightPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("QFrame#loginRightPanel { background: #FFFFFF; border: none; }"));
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(0);
    // Together with the stretch after the block this centres the form vertically and leaves the
    // footer at the bottom.
    layout->addStretch(1);
    auto* fitter = new FormPanelFitter(panel, layout);

    auto* block = new QWidget(panel);
    block->setMaximumWidth(500);
    block->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setContentsMargins(0, 0, 0, 0);
    block_layout->setSpacing(0);

    auto* heading = make_login_label(QStringLiteral("Đăng nhập"), p.PRIMARY_DARK, FormPanelFitter::HEADING_PX,
                                     800, block);
    heading->setAlignment(Qt::AlignCenter);
    fitter->set_heading(heading, p.PRIMARY_DARK);
    block_layout->addWidget(heading);
    // Gaps that must shrink on a short window come from the fitter; a plain addSpacing() would
    // keep its height.
    block_layout->addSpacerItem(fitter->gap(12, 6));

    _offline_banner = new QLabel(block);
    _offline_banner->setObjectName(QStringLiteral("loginOfflineBanner"));
    _offline_banner->setAlignment(Qt::AlignCenter);
    _offline_banner->setWordWrap(true);
    _offline_banner->setStyleSheet(QStringLiteral(
        "QLabel { background: #FFF7ED; color: #9A3412; border: 1px solid #FDBA74; border-radius: "
        "10px; padding: 10px 12px; font-size: 13px; font-weight: 600; }"));
    // Hidden until _refresh_offline_banner() finds the program in local mode.
    _offline_banner->hide();
    block_layout->addWidget(_offline_banner);
    block_layout->addSpacerItem(fitter->gap(12, 6));

    auto* card = new QFrame(block);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMinimumWidth(FORM_WIDTH);
    card->setStyleSheet(
        QStringLiteral("QFrame#loginCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(p.CARD_BG, p.BORDER_COLOR));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setSpacing(0);
    fitter->set_card_layout(card_layout);

    _username = new QLineEdit();
    _username->setObjectName(QStringLiteral("loginUsername"));
    _username->setPlaceholderText(QStringLiteral("Nhập tên đăng nhập"));
    _username->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: #FFFFFF; border: 1px solid %1; border-radius: 8px; padding: 12px "
            "14px; color: %2; font-size: 17px; font-weight: 600; selection-background-color: %3; "
            "selection-color: #0F172A; }")
            .arg(p.BORDER_COLOR, p.TEXT_PRIMARY, p.PRIMARY_LIGHT));
    card_layout->addWidget(_build_field_group(QStringLiteral("Tên đăng nhập"), _username));
    card_layout->addSpacerItem(fitter->gap(16, 10));
    card_layout->addWidget(_build_field_group(QStringLiteral("Mật khẩu"), _build_password_field()));
    card_layout->addSpacerItem(fitter->gap(16, 10));

    _remember = new QCheckBox(QStringLiteral("Lưu tài khoản trên máy này"), card);
    _remember->setObjectName(QStringLiteral("loginRemember"));
    _remember->setCursor(Qt::PointingHandCursor);
    _remember->setChecked(RememberLoginStore::is_remember_enabled());
    _remember->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 16px; font-weight: 700; spacing: 10px; background: "
                       "transparent; }")
            .arg(p.TEXT_PRIMARY));
    card_layout->addWidget(_remember);
    card_layout->addSpacerItem(fitter->gap(20, 12));

    _login_btn = new QPushButton(QStringLiteral("Đăng nhập hệ thống"), card);
    _login_btn->setObjectName(QStringLiteral("loginSubmit"));
    style_primary_button(_login_btn, 0);
    fitter->set_button(_login_btn);
    // setStyleSheet() replaces the whole sheet, so the new rule is added to the text that
    // style_primary_button() set. It must stay after that call and at the end, where it wins over
    // an equal rule before it.
    _login_btn->setStyleSheet(
        _login_btn->styleSheet() +
        QStringLiteral("\nQPushButton { font-size: 18px; font-weight: 800; min-height: 40px; }"));
    connect(_login_btn, &QPushButton::clicked, this, &LoginView::_on_login);
    card_layout->addWidget(_login_btn);

    _reconnect_btn = new QPushButton(RECONNECT_TEXT, card);
    _reconnect_btn->setObjectName(QStringLiteral("loginReconnect"));
    _reconnect_btn->setCursor(Qt::PointingHandCursor);
    _reconnect_btn->setMinimumHeight(40);
    _reconnect_btn->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 700; border: 1px solid %2; "
                       "border-radius: 8px; background: %3; padding: 8px 12px; min-height: 22px; }\n"
                       "QPushButton:hover { background: %2; }")
            .arg(p.PRIMARY_DARK, p.PRIMARY_LIGHT, p.PRIMARY_SOFT));
    _reconnect_btn->hide();
    connect(_reconnect_btn, &QPushButton::clicked, this, &LoginView::_on_reconnect);
    // The gaps on both sides of the reconnect button stay when it is hidden. They then leave 18 px
    // between the sign-in button and the hint on a tall window, 12 px on a short one.
    card_layout->addSpacerItem(fitter->gap(8, 6));
    card_layout->addWidget(_reconnect_btn);
    card_layout->addSpacerItem(fitter->gap(10, 6));

    auto* hint = new QFrame(card);
    hint->setObjectName(QStringLiteral("loginInfoBox"));
    hint->setStyleSheet(
        QStringLiteral("QFrame#loginInfoBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(p.PRIMARY_SOFT, p.PRIMARY_LIGHT));
    auto* hint_layout = new QVBoxLayout(hint);
    hint_layout->setContentsMargins(14, 12, 14, 12);
    hint_layout->addWidget(make_login_label(HINT_TEXT, p.TEXT_PRIMARY, 15, 600, hint, true));
    card_layout->addWidget(hint);

    block_layout->addWidget(card);
    // Centred between stretches rather than by alignment: an aligned widget
    // is given its preferred height for a width other than the one it gets,
    // which squeezes the form when the banner wraps to more lines.
    auto* centring = new QHBoxLayout();
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    // The block gets 100 of 102 parts of the width until it reaches its maximum of 500, at about
    // 510 px. In 600 px it stays at 500, with 50 on each side.
    centring->addWidget(block, 100);
    centring->addStretch(1);
    layout->addLayout(centring);
    layout->addStretch(1);

    auto* footer = make_login_label(FOOTER_TEXT, p.TEXT_SECONDARY, 13, 600, panel);
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);

    // Gives the panel and the card their margins, which this method sets nowhere else, so it must
    // follow the registration of the card layout and the gaps.
    fitter->start();
    connect(_username, &QLineEdit::returnPressed, this, &LoginView::_on_login);
    connect(_password, &QLineEdit::returnPressed, this, &LoginView::_on_login);
    return panel;
}

void LoginView::_attach_round_overlays() {
    const Palette& p = Palette::current();
    // The same colour as the background of the screen around the panels, or PRIMARY_SOFT when the
    // palette leaves that one empty.
    const QString gutter = p.CONTENT_BG.isEmpty() ? p.PRIMARY_SOFT : p.CONTENT_BG;
    SmoothRoundAttachOptions left;
    left.radius = 20;
    left.gutter = gutter;
    left.border = std::nullopt;
    attach_smooth_round(_left_panel, left);
    SmoothRoundAttachOptions right;
    right.radius = 20;
    right.gutter = gutter;
    right.border = p.BORDER_COLOR;
    attach_smooth_round(_right_panel, right);
}

bool LoginView::eventFilter(QObject* watched, QEvent* event) {
    // Focus gained gives the frame the thick coloured border, focus lost the thin one. The event
    // still goes on to the field, which needs it for its cursor.
    if (watched == _password && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _style_password_wrap(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

void LoginView::_toggle_password() {
    _show_password = !_show_password;
    _password->setEchoMode(_show_password ? QLineEdit::Normal : QLineEdit::Password);
    _eye_btn->setIcon(QIcon(eye_icon_path(_show_password)));
    _eye_btn->setToolTip(_show_password ? QStringLiteral("Ẩn mật khẩu") : QStringLiteral("Hiện mật khẩu"));
}

// Puts the form back to what is stored on this machine: the saved name and the stored choice of
// the tick box return, while the password is emptied.
void LoginView::clear_fields() {
    _username->setText(RememberLoginStore::get_saved_username());
    _password->clear();
    _remember->setChecked(RememberLoginStore::is_remember_enabled());
}

void LoginView::set_focus() {
    // The mode may have changed since the form was last in use, so the banner is checked again
    // before the user types.
    _refresh_offline_banner();
    _username->setFocus(Qt::OtherFocusReason);
}

void LoginView::_refresh_offline_banner() {
    // The constructor, the sign-in and the reconnect all call this, so a failed check is logged
    // and hides both widgets instead of breaking the caller.
    try {
        if (!is_local_mode()) {
            _offline_banner->hide();
            _reconnect_btn->hide();
            return;
        }
        // Local mode has two banners, chosen by whether the local copy is ready for use.
        _offline_banner->setText(SqliteSyncService::local_ready() ? OFFLINE_READY_BANNER
                                                                  : OFFLINE_EMPTY_BANNER);
        _offline_banner->show();
        _reconnect_btn->show();
    } catch (...) {
        qCWarning(lc_sync, "Offline banner check failed: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
        _offline_banner->hide();
        _reconnect_btn->hide();
    }
}

void LoginView::_on_reconnect() {
    _reconnect_btn->setEnabled(false);
    _reconnect_btn->setText(RECONNECTING_TEXT);
    // Declared outside the inner scope because the result is still needed after the button is
    // restored.
    ConnectionCheck check;
    {
        // Restores the button when the scope ends, also if the attempt throws. The scope ends
        // before the messages below, so the button no longer says that it is connecting while one
        // of them is open.
        const auto restore = qScopeGuard([this] {
            _reconnect_btn->setEnabled(true);
            _reconnect_btn->setText(RECONNECT_TEXT);
        });
        check = try_recover_online();
    }
    _refresh_offline_banner();
    // Success needs both: the check passed and the program has left local mode. In the other cases
    // the message of the check is shown as a warning.
    if (check.ok && !is_local_mode())
        show_info(this, RECONNECTED_TITLE, RECONNECTED_MESSAGE);
    else
        show_warning(this, RECONNECT_FAILED_TITLE, check.message);
}

void LoginView::_on_login() {
    SignInStep step;
    {
        _login_btn->setEnabled(false);
        // The button comes back at the end of this scope, even after an exception, and before
        // _follow() shows a notice or hands over.
        const auto enable = qScopeGuard([this] { _login_btn->setEnabled(true); });
        // Spaces around the name are removed, but the password is passed on exactly as typed,
        // because spaces can be part of it.
        step = _flow->sign_in(_username->text().trimmed(), _password->text(), _remember->isChecked());
    }
    _follow(step);
    // When the user stays on this screen, the attempt may have changed the mode, so the banner is
    // brought up to date.
    if (step.next == SignInStep::Next::Stay)
        _refresh_offline_banner();
}

// False means the user has to sign in by hand; the step is then not followed, so a notice in it is
// not shown. True means that the step was carried out, which can also be the start of a first sync
// rather than a finished sign-in.
bool LoginView::try_auto_login() {
    const SignInStep step = _flow->remembered_sign_in();
    if (step.next == SignInStep::Next::Stay)
        return false;
    _follow(step);
    return true;
}

void LoginView::_follow(const SignInStep& step) {
    // Returns before the notice is looked at: a step that starts the first sync shows the sync
    // dialog and nothing else.
    if (step.next == SignInStep::Next::FirstSync) {
        _start_first_sync(step);
        return;
    }
    if (step.notice == SignInStep::Notice::Info)
        show_info(this, step.title, step.text);
    else if (step.notice == SignInStep::Notice::Warning)
        show_warning(this, step.title, step.text);
    // Comes after the notice, since listeners may take this screen away. A step that stays ends
    // here with the form still open.
    if (step.next == SignInStep::Next::HandOver)
        emit login_success();
}

void LoginView::_start_first_sync(const SignInStep& step) {
    // A second start while the worker runs would overwrite _sync_dialog, and the first dialog,
    // which refuses to close by itself, would never get its finish().
    if (_flow->sync_worker() && _flow->sync_worker()->isRunning())
        return;
    // The dialog is stored and shown before the flow starts, so that the first progress report
    // already finds it. show() returns at once, which lets the start below run.
    _sync_dialog = new FirstSyncDialog(step.via_gateway, this);
    _sync_dialog->show();
    _flow->start_first_sync(step);
}

void LoginView::_on_sync_finished(const SignInStep& step) {
    if (FirstSyncDialog* dialog = _sync_dialog) {
        // Cleared before finish(), so a progress report that arrives while the dialog is closing
        // no longer reaches it.
        _sync_dialog = nullptr;
        dialog->finish();
        // Leaves the deletion to the event loop, when the calls now running on the dialog have
        // returned.
        dialog->deleteLater();
    }
    // Followed after the dialog has closed: it is application-modal and would block the notice or
    // the next screen. The step can hand over, stay with a notice, or ask for another sync.
    _follow(step);
}
