/*
 * Draws and drives a window's custom title bar, with helpers for opening links, colouring the
 * native caption and showing the logo. The bar moves its host itself, but minimize, maximize,
 * close and tour choices only leave it as signals, and sync_maximize_state has to be called once
 * the host's state has changed. Button looks are chosen by tooltip and object name, which ties
 * apply_button_look to the constants used when the buttons are made. Clicks on the brand, the
 * website link and the community button all go through open_external_url, where a replacement
 * opener can take over.
 */
#include "widgets/title_bar.h"

#include "config/settings.h"
#include "platform/platform.h"
#include "widgets/branding.h"
#include "widgets/icons.h"
#include "widgets/styles.h"
#include "widgets/tours/tour_manager.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tooltips also act as keys: apply_button_look compares a button's tooltip with them to pick
// its size and style, so a tooltip set on a button must come from the same constant.
const QString HELP_TOOLTIP = QStringLiteral("Hướng dẫn sử dụng");
const QString MINIMIZE_TOOLTIP = QStringLiteral("Thu nhỏ");
const QString MAXIMIZE_TOOLTIP = QStringLiteral("Phóng to");
const QString RESTORE_TOOLTIP = QStringLiteral("Khôi phục");
const QString CLOSE_TOOLTIP = QStringLiteral("Đóng");
const QString COMMUNITY_BUTTON_NAME = QStringLiteral("tourCommunityLink");
const QString BOOK_SIGN = QStringLiteral("\U0001F4DA");
const QString CENTER_INFO_SEPARATOR = QStringLiteral("  \u00B7  ");
const QString ADDRESS_PREFIX = QStringLiteral("Địa chỉ: ");
const QString TAX_PREFIX = QStringLiteral("MST: ");
constexpr int ROUND_ICON_SIZE = 18;

// The one opener shared by open_external_url and set_url_opener. It is returned by reference so
// that the setter can assign to it, and as a local static it is constructed on first use, whatever
// the order of static initialisation.
std::function<void(const QUrl&)>& url_opener_override() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// The 14 px radius is half of the 28 px side set in apply_button_look, which makes the button a
// circle. The menu indicator is blanked because the help button has a menu and would otherwise
// show an arrow next to its icon.
QString round_button_style() {
    return QStringLiteral(
               "QToolButton { background: transparent; border: 1px solid rgba(255,255,255,0.45); "
               "border-radius: 14px; padding: 0px; }"
               "QToolButton:hover { background: %1; }"
               "QToolButton::menu-indicator { image: none; width: 0px; }")
        .arg(Palette::current().PRIMARY_DARK);
}

QString window_button_style(int font_px, const QString& hover) {
    return QStringLiteral(
               "QToolButton { background: transparent; color: #FFFFFF; font-size: %1px; font-weight: bold; "
               "border: none; border-radius: 6px; }"
               "QToolButton:hover { background: %2; }")
        .arg(font_px)
        .arg(hover);
}

}  // namespace

CenterInfoLabel::CenterInfoLabel(QWidget* parent) : QLabel(parent) {
    // Plain text keeps characters such as < or & in a name from being read as markup, and agrees
    // with the plain measuring and drawing done below.
    setTextFormat(Qt::PlainText);
}

// Keeps the three parts, prefixes included, for fitted to shorten later. An empty part is left out
// together with its separator: name "A", no address and tax code "123" give "A  ·  MST: 123", and
// a tooltip of two lines.
void CenterInfoLabel::set_parts(const QString& name, const QString& address, const QString& tax_code) {
    _name = name;
    _address = address.isEmpty() ? QString() : ADDRESS_PREFIX + address;
    _tax = tax_code.isEmpty() ? QString() : TAX_PREFIX + tax_code;
    QStringList parts{_name};
    for (const QString& part : {_address, _tax})
        if (!part.isEmpty())
            parts.append(part);
    setText(parts.join(CENTER_INFO_SEPARATOR));
    setToolTip(parts.join(u'\n'));
}

QString CenterInfoLabel::shown_text() const {
    return fitted(contentsRect().width());
}

// Tries the whole line, then a shortened address, then no address. With a width of 400, a head of
// 120 and a tail of 80, the address gets 400 - 120 - 80 = 200 px; it is dropped if its prefix,
// four more characters and an ellipsis need more than that.
QString CenterInfoLabel::fitted(int width) const {
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(text()) <= width)
        return text();
    const QString tail = _tax.isEmpty() ? QString() : CENTER_INFO_SEPARATOR + _tax;
    const int tail_width = metrics.horizontalAdvance(tail);
    if (!_address.isEmpty()) {
        const QString head = _name + CENTER_INFO_SEPARATOR;
        const int room = width - metrics.horizontalAdvance(head) - tail_width;
        // An address cut down to its prefix and a few letters says nothing.
        const QString shortest = _address.left(ADDRESS_PREFIX.size() + 4) + u'…';
        if (room >= metrics.horizontalAdvance(shortest))
            return head + metrics.elidedText(_address, Qt::ElideRight, room) + tail;
    }
    // When the tax code alone is wider than the label, the clamp gives the name a width of 0
    // instead of a negative one, and the tail is still returned whole.
    const QString name = metrics.elidedText(_name, Qt::ElideRight, std::max(0, width - tail_width));
    return name + tail;
}

QSize CenterInfoLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QString tail = _tax.isEmpty() ? QString() : CENTER_INFO_SEPARATOR + _tax;
    // A short name is measured as it is, because five letters with an ellipsis are wider than the
    // five letters alone. A longer name counts only as its first 12 characters and the ellipsis.
    const int name_width =
        std::min(metrics.horizontalAdvance(_name), metrics.horizontalAdvance(_name.left(12) + u'…'));
    const QMargins margins = contentsMargins();
    return QSize(name_width + metrics.horizontalAdvance(tail) + margins.left() + margins.right(),
                 QLabel::minimumSizeHint().height());
}

// Calls QFrame's painting and not QLabel's, which would draw the full text() beneath the fitted
// line. The text is fitted again on each paint, so a resize needs no handling of its own.
void CenterInfoLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

QString website_domain() {
    return QUrl(WEBSITE_URL).host();
}

void open_external_url(const QUrl& url) {
    // An empty std::function tests as false, so clearing the opener falls through to the desktop's
    // handler below.
    if (const auto& opener = url_opener_override()) {
        opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void set_url_opener(std::function<void(const QUrl&)> opener) {
    url_opener_override() = std::move(opener);
}

// Items stand from left to right in the order they are added. refresh_theme and
// sync_maximize_state come last because they need finished buttons: one searches the children, the
// other uses _max_button. The host may be null; dragging then does nothing and the maximize button
// shows its normal state.
AppTitleBar::AppTitleBar(QWidget* host, QWidget* parent) : QFrame(parent), _host(host) {
    setObjectName(QStringLiteral("appTitleBar"));
    setFixedHeight(40);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(8);

    _center_part = new QWidget(this);
    _center_part->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* center_row = new QHBoxLayout(_center_part);
    center_row->setContentsMargins(0, 0, 0, 0);
    center_row->setSpacing(10);
    _center_logo = new QLabel(_center_part);
    _center_logo->setFixedSize(28, 28);
    _center_logo->setAlignment(Qt::AlignCenter);
    _center_logo->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,0.18); border: 1px solid rgba(255,255,255,0.35); "
                       "border-radius: 6px; color: #FFFFFF; font-size: 9px;"));
    center_row->addWidget(_center_logo, 0, Qt::AlignVCenter);
    _center_info = new CenterInfoLabel(_center_part);
    _center_info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _center_info->setStyleSheet(
        QStringLiteral("color: #FFFFFF; font-size: 12px; font-weight: 600; background: transparent;"));
    center_row->addWidget(_center_info, 1, Qt::AlignVCenter);
    // Stays hidden until set_center_info receives a visible center with a name, so the bar does
    // not start with an empty logo box.
    _center_part->hide();
    row->addWidget(_center_part, 0, Qt::AlignVCenter);

    // Takes up the spare width and so pushes everything added after it to the right edge.
    row->addStretch(1);

    _brand = new QWidget(this);
    _brand->setStyleSheet(QStringLiteral("background: transparent;"));
    _brand->setCursor(Qt::PointingHandCursor);
    _brand->setToolTip(WEBSITE_URL);
    auto* brand_row = new QHBoxLayout(_brand);
    brand_row->setContentsMargins(0, 0, 0, 0);
    brand_row->setSpacing(8);
    auto* brand_logo = new QLabel(_brand);
    brand_logo->setObjectName(QStringLiteral("titleBarLogo"));
    brand_logo->setFixedSize(28, 28);
    brand_logo->setAlignment(Qt::AlignCenter);
    if (const auto logo = load_logo_pixmap(26)) {
        brand_logo->setPixmap(*logo);
        brand_logo->setStyleSheet(QStringLiteral("background: transparent;"));
    } else {
        brand_logo->setText(BOOK_SIGN);
        brand_logo->setStyleSheet(
            QStringLiteral("background: transparent; color: #FFFFFF; font-size: 16px;"));
    }
    brand_row->addWidget(brand_logo, 0, Qt::AlignVCenter);
    auto* brand_name = new QLabel(APP_NAME, _brand);
    brand_name->setStyleSheet(
        QStringLiteral("background: transparent; color: #FFFFFF; font-size: 13px; font-weight: bold;"));
    brand_row->addWidget(brand_name, 0, Qt::AlignVCenter);
    // The labels inside let mouse presses pass on to their parent, so one filter on _brand covers
    // both the logo and the name.
    _brand->installEventFilter(this);
    row->addWidget(_brand, 0, Qt::AlignVCenter);

    _website_link = new QLabel(website_domain(), this);
    _website_link->setCursor(Qt::PointingHandCursor);
    _website_link->setToolTip(WEBSITE_URL);
    _website_link->setStyleSheet(
        QStringLiteral("background: transparent; color: rgba(255,255,255,0.92); font-size: 11px; "
                       "font-weight: 500; text-decoration: underline;"));
    _website_link->installEventFilter(this);
    row->addWidget(_website_link, 0, Qt::AlignVCenter);

    auto* help = new QToolButton(this);
    help->setToolTip(HELP_TOOLTIP);
    help->setAccessibleName(HELP_TOOLTIP);
    // InstantPopup opens the menu on the press itself, so this button needs no clicked handler.
    help->setPopupMode(QToolButton::InstantPopup);
    _help_menu = new QMenu(help);
    // No filter is set yet, so this first fill lists all tours. Later refills reuse the same menu
    // object, which therefore stays attached to the button.
    _fill_help_menu();
    help->setMenu(_help_menu);
    row->addWidget(help, 0, Qt::AlignVCenter);

    auto* community = new QToolButton(this);
    community->setObjectName(COMMUNITY_BUTTON_NAME);
    community->setToolTip(QStringLiteral("Cộng đồng Tesmora · ") + COMMUNITY_URL);
    community->setAccessibleName(QStringLiteral("Cộng đồng Tesmora"));
    connect(community, &QToolButton::clicked, this, [] { open_external_url(QUrl(COMMUNITY_URL)); });
    row->addWidget(community, 0, Qt::AlignVCenter);

    auto* minimize = make_window_button(QStringLiteral("\u2013"), MINIMIZE_TOOLTIP);
    connect(minimize, &QToolButton::clicked, this, &AppTitleBar::minimize_requested);
    row->addWidget(minimize, 0, Qt::AlignVCenter);

    _max_button = make_window_button(QStringLiteral("\u25A1"), MAXIMIZE_TOOLTIP);
    connect(_max_button, &QToolButton::clicked, this, &AppTitleBar::maximize_requested);
    row->addWidget(_max_button, 0, Qt::AlignVCenter);

    auto* close = make_window_button(QStringLiteral("\u2715"), CLOSE_TOOLTIP);
    connect(close, &QToolButton::clicked, this, &AppTitleBar::close_requested);
    row->addWidget(close, 0, Qt::AlignVCenter);

    refresh_theme();
    sync_maximize_state();
}

// Sets only the sign, tooltip and accessible name. Size and style come from apply_button_look, so
// a button made after construction also needs that call or refresh_theme.
QToolButton* AppTitleBar::make_window_button(const QString& text, const QString& tooltip) {
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setToolTip(tooltip);
    // A screen reader reads the sign as a symbol; the name says what it does.
    button->setAccessibleName(tooltip);
    return button;
}

void AppTitleBar::apply_button_look(QToolButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    const QString tooltip = button->toolTip();
    // Both the maximize and the restore tooltip are listed because sync_maximize_state swaps them
    // on one button. Without the restore one, a theme refresh while maximized would give that
    // button the round look.
    if (tooltip == MAXIMIZE_TOOLTIP || tooltip == MINIMIZE_TOOLTIP || tooltip == RESTORE_TOOLTIP) {
        button->setFixedSize(36, 28);
        button->setStyleSheet(window_button_style(12, QStringLiteral("rgba(255,255,255,0.18)")));
        return;
    }
    if (tooltip == CLOSE_TOOLTIP) {
        button->setFixedSize(36, 28);
        button->setStyleSheet(window_button_style(13, QStringLiteral("#E81123")));
        return;
    }
    button->setFixedSize(28, 28);
    button->setStyleSheet(round_button_style());
    // The community tooltip is put together in place and has no constant to compare with, so that
    // button is recognised by its object name.
    if (button->objectName() == COMMUNITY_BUTTON_NAME || tooltip == HELP_TOOLTIP) {
        const QString kind =
            button->objectName() == COMMUNITY_BUTTON_NAME ? QStringLiteral("globe") : QStringLiteral("help");
        button->setIcon(icon_qicon(kind, ICON_WHITE, ROUND_ICON_SIZE));
        button->setIconSize(QSize(ROUND_ICON_SIZE, ROUND_ICON_SIZE));
    }
}

void AppTitleBar::refresh_theme() {
    // The object name limits the background to the bar. A bare QFrame rule would also match the
    // labels inside it, since QLabel derives from QFrame.
    setStyleSheet(QStringLiteral("QFrame#appTitleBar { background: %1; border: none; }")
                      .arg(Palette::current().PRIMARY_COLOR));
    for (QToolButton* button : findChildren<QToolButton*>())
        apply_button_look(button);
}

void AppTitleBar::set_center_info(const CenterInfo& info) {
    // Hiding leaves the earlier texts and logo in their labels; the next visible center replaces
    // both before the part is shown again.
    if (!info.visible || info.name.isEmpty()) {
        _center_part->hide();
        return;
    }
    _center_info->set_parts(info.name, info.address, info.tax_code);

    QPixmap logo;
    // An empty path or a file that fails to load takes the placeholder branch. Scaling keeps the
    // proportions within 24 by 24, so a 240 by 120 picture becomes 24 by 12 and fits the 28 px
    // box.
    if (!info.logo_path.isEmpty() && logo.load(info.logo_path) && !logo.isNull()) {
        _center_logo->setText(QString());
        _center_logo->setPixmap(logo.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        _center_logo->setPixmap(QPixmap());
        _center_logo->setText(QStringLiteral("Logo"));
    }
    _center_part->show();
}

// The menu is filled here and not when it opens. If the filter's answers change later, it has to
// be set again for the menu to follow.
void AppTitleBar::set_tour_filter(std::function<bool(const QString& page_key)> may_open) {
    _tour_filter = std::move(may_open);
    _fill_help_menu();
}

void AppTitleBar::_fill_help_menu() {
    // Clearing deletes the old actions, which the menu owns, and their connections go with them,
    // so repeated fills do not pile up.
    _help_menu->clear();
    for (const GuidedTour& tour : guided_tours()) {
        // A tour through a page the user cannot open would stop half way.
        const QStringList pages = guided_tour_pages(tour);
        // Without a filter the test is skipped, as calling an empty std::function would throw. A
        // tour with no pages passes, because all_of is true for an empty list.
        if (_tour_filter && !std::all_of(pages.begin(), pages.end(), _tour_filter))
            continue;
        QAction* action = _help_menu->addAction(tour.title);
        action->setData(tour.id);
        // The lambda outlives this loop, so it holds its own copy of the id and no reference to
        // the tour.
        const QString id = tour.id;
        connect(action, &QAction::triggered, this, [this, id] { emit tour_requested(id); });
    }
}

// The bar does not watch the host's window state, so this must be called after each maximize or
// restore. A null or destroyed host counts as not maximized.
void AppTitleBar::sync_maximize_state() {
    const bool maximized = _host && _host->isMaximized();
    _max_button->setText(maximized ? QStringLiteral("\u2750") : QStringLiteral("\u25A1"));
    _max_button->setToolTip(maximized ? RESTORE_TOOLTIP : MAXIMIZE_TOOLTIP);
    _max_button->setAccessibleName(_max_button->toolTip());
}

void AppTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _host && !_host->isMaximized()) {
        // Remembers where inside the window it was grabbed. With the pointer at (500, 310) and the
        // frame at (480, 300) the offset is (20, 10); moving the pointer to (600, 400) then puts
        // the window at (580, 390).
        _drag_offset = event->globalPosition().toPoint() - _host->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void AppTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries the held buttons in buttons(), while its button() is empty. Without a
    // stored offset, as after a press on a maximized window, nothing moves.
    if ((event->buttons() & Qt::LeftButton) && _drag_offset && _host && !_host->isMaximized()) {
        _host->move(event->globalPosition().toPoint() - *_drag_offset);
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void AppTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    // Any button's release ends the drag, so the next move needs a fresh press to set the offset.
    _drag_offset.reset();
    QFrame::mouseReleaseEvent(event);
}

// The second press arrives here and not in mousePressEvent, so it stores no offset and a slight
// movement during a double click does not drag the window.
void AppTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit maximize_requested();
        event->accept();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

bool AppTitleBar::eventFilter(QObject* watched, QEvent* event) {
    // The second press of a double click arrives as a double-click event; it
    // is a press on the link too and must not reach the bar's maximize toggle.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if ((watched == _brand || watched == _website_link) && press) {
        // Returning true keeps the left press from the bar, where it would start a drag. Presses
        // of other buttons go on as usual.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            open_external_url(QUrl(WEBSITE_URL));
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void apply_window_caption_color(QWidget* widget, const QString& color) {
    if (!widget || !platform().is_windows())
        return;
    // The caption belongs to the top-level window; asking a child for its
    // handle would turn it into a native window of its own.
    const quintptr handle = static_cast<quintptr>(widget->window()->winId());
    if (handle == 0)
        return;
    QString hex = color;
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // The check comes before the conversion because toUInt gives 0 for bad digits, which would
    // pass for a real colour value. The leading # is optional here: "007ACC" is accepted, the
    // short form "#07C" is not.
    static const QRegularExpression six_hex_digits(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!six_hex_digits.match(hex).hasMatch())
        return;
    const quint32 red = hex.mid(0, 2).toUInt(nullptr, 16);
    const quint32 green = hex.mid(2, 2).toUInt(nullptr, 16);
    const quint32 blue = hex.mid(4, 2).toUInt(nullptr, 16);
    constexpr quint32 WHITE = 16777215;
    // Windows expects blue in the high byte and red in the low one. "#007ACC" has red 0, green 122
    // and blue 204, so the value is 204 * 65536 + 122 * 256 + 0 = 13400576.
    platform().set_window_caption_color(handle, blue * 65536 + green * 256 + red, WHITE);
}

// The result belongs to the parent, or to the caller when there is none; the layout and labels
// belong to the returned widget and go with it.
QWidget* make_logo_label(const LogoLabelOptions& options, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setStyleSheet(QStringLiteral("background: transparent;"));
    // The casts give both branches the common type that the conditional operator needs. Passing
    // the widget to the constructor also installs the layout on it.
    QBoxLayout* layout = options.orientation == Qt::Vertical
                             ? static_cast<QBoxLayout*>(new QVBoxLayout(widget))
                             : static_cast<QBoxLayout*>(new QHBoxLayout(widget));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);

    auto* logo_label = new QLabel(widget);
    logo_label->setObjectName(QStringLiteral("brandLogo"));
    logo_label->setAlignment(Qt::AlignCenter);
    if (const auto logo = load_logo_pixmap(options.icon_size)) {
        logo_label->setPixmap(*logo);
        logo_label->setStyleSheet(QStringLiteral("background: transparent;"));
    } else {
        logo_label->setText(BOOK_SIGN);
        logo_label->setStyleSheet(QStringLiteral("background: transparent; font-size: 28px;"));
    }
    layout->addWidget(logo_label, 0, Qt::AlignCenter);

    if (options.show_name) {
        auto* name = new QLabel(APP_NAME, widget);
        name->setStyleSheet(QStringLiteral("background: transparent; font-weight: bold;"));
        layout->addWidget(name, 0, Qt::AlignCenter);
    }
    return widget;
}
