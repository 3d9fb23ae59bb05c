/*
 * Turns a theme of three colours into the full set of interface colours and the application's
 * style sheet, and holds both as the live state that the stylers read. apply_theme_colors is the
 * way in: it derives the palette by shading, stores it, then builds the sheet from the stored
 * palette, in that order. apply_light_theme puts the palette on the application and installs one
 * event filter, which styles combo popups, menus and input fields as they are polished or shown.
 * Changing the theme sets nothing on a widget by itself; the application has to be restyled
 * afterwards.
 */
#include "widgets/styles.h"

#include "widgets/icons.h"

#include "config/app_config.h"
#include "diagnostics/logging.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPolygonF>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace {

Palette palette_for(const Theme& theme);

// The first call fills the palette from the default theme. Later themes are assigned into this
// same object, so a reference to it stays good and shows the new colours, while a copied string
// keeps the old one.
Palette& live_palette() {
    static Palette palette = palette_for(DEFAULT_THEME);
    return palette;
}

// The first call builds the sheet from the palette as it stands, which also asks for the files of
// the images named in it. After that the text changes only when apply_theme_colors assigns a new
// one.
QString& live_global_style() {
    static QString style = build_global_style();
    return style;
}

// Hex digits of a colour: blanks and leading "#" signs dropped; anything that
// is not six characters long reads as the default primary colour.
QString colour_digits(const QString& color) {
    QString hex = color.trimmed();
    while (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // Length is the sole test here: " ##1a2b3c " gives "1a2b3c", while "#FFF" has three digits and
    // reads as the default. Six characters that are not all hex digits pass and are caught in
    // read_rgb.
    return hex.size() == 6 ? hex : QStringLiteral("007ACC");
}

struct Rgb {
    int red, green, blue;
};

Rgb read_rgb(const QString& color) {
    const QString hex = colour_digits(color);
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        // Checked by hand because toInt() answers 0 for text it cannot read, so "#GG0000" would
        // come out as black instead of throwing.
        const bool hex_digit =
            (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex_digit)
            throw std::invalid_argument("not a hexadecimal colour: " + color.toStdString());
    }
    // Two digits make a channel: "1A2B3C" gives 26, 43 and 60.
    return {hex.mid(0, 2).toInt(nullptr, 16), hex.mid(2, 2).toInt(nullptr, 16),
            hex.mid(4, 2).toInt(nullptr, 16)};
}

struct Entry {
    const char* name;
    // A pointer to the member rather than a value, so one table serves whichever palette fill() is
    // given.
    QString Palette::*member;
};

// Every palette entry by name, for the style text templates below.
const Entry PALETTE_ENTRIES[] = {
    {"PRIMARY_COLOR", &Palette::PRIMARY_COLOR},
    {"PRIMARY_DARK", &Palette::PRIMARY_DARK},
    {"PRIMARY_DEEP", &Palette::PRIMARY_DEEP},
    {"PRIMARY_LIGHT", &Palette::PRIMARY_LIGHT},
    {"PRIMARY_SOFT", &Palette::PRIMARY_SOFT},
    {"SUCCESS_COLOR", &Palette::SUCCESS_COLOR},
    {"SIDEBAR_BG", &Palette::SIDEBAR_BG},
    {"SIDEBAR_GROUP_BG", &Palette::SIDEBAR_GROUP_BG},
    {"SIDEBAR_HOVER", &Palette::SIDEBAR_HOVER},
    {"SIDEBAR_TEXT_ACTIVE", &Palette::SIDEBAR_TEXT_ACTIVE},
    {"ACCENT_ORANGE", &Palette::ACCENT_ORANGE},
    {"ACCENT_ORANGE_DARK", &Palette::ACCENT_ORANGE_DARK},
    {"ACCENT_ORANGE_SOFT", &Palette::ACCENT_ORANGE_SOFT},
    {"CONTENT_BG", &Palette::CONTENT_BG},
    {"BG_COLOR", &Palette::BG_COLOR},
    {"SHELL_BG", &Palette::SHELL_BG},
    {"BORDER_COLOR", &Palette::BORDER_COLOR},
    {"TABLE_ROW_LINE", &Palette::TABLE_ROW_LINE},
    {"TABLE_GRID_LINE", &Palette::TABLE_GRID_LINE},
    {"TEXT_PRIMARY", &Palette::TEXT_PRIMARY},
    {"TEXT_SECONDARY", &Palette::TEXT_SECONDARY},
    {"TEXT_MUTED", &Palette::TEXT_MUTED},
    {"CONTENT_SELECT", &Palette::CONTENT_SELECT},
    {"CONTENT_HEADER", &Palette::CONTENT_HEADER},
    {"SIDEBAR_ACTIVE", &Palette::SIDEBAR_ACTIVE},
    {"SIDEBAR_TEXT", &Palette::SIDEBAR_TEXT},
    {"CARD_BG", &Palette::CARD_BG},
    {"INPUT_BG", &Palette::INPUT_BG},
    {"DANGER_COLOR", &Palette::DANGER_COLOR},
    {"SECONDARY_COLOR", &Palette::SECONDARY_COLOR},
};

// Style sheets draw arrows, ticks and dots only from image files, so each is
// painted once per colour into the icon cache.
QString painted_file(const QString& kind, int size, const QColor& color,
                     void (*shape)(QPainter& painter, double s)) {
    // The callback sets up pen and brush before it calls the shape, so the line shapes need hold
    // only their points, given as fractions of the side.
    return cached_icon_file(kind, size, color, [shape](QPainter& painter, int side, const QColor& c) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen width follows the side passed in: from 16 on it is 2.4, below that 2.0.
        painter.setPen(QPen(c, side >= 16 ? 2.4 : 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        shape(painter, side);
    });
}

void down_chevron(QPainter& painter, double s) {
    // y grows downwards, so the middle point at 0.66 lies below the ends at 0.38. With a side of
    // 12 the line runs from (2.4, 4.56) through (6, 7.92) to (9.6, 4.56).
    painter.drawPolyline(QPolygonF{{s * 0.2, s * 0.38}, {s * 0.5, s * 0.66}, {s * 0.8, s * 0.38}});
}

void up_chevron(QPainter& painter, double s) {
    // The down chevron mirrored about the middle: a height h becomes 1 - h, so 0.38 turns into
    // 0.62 and 0.66 into 0.34.
    painter.drawPolyline(QPolygonF{{s * 0.2, s * 0.62}, {s * 0.5, s * 0.34}, {s * 0.8, s * 0.62}});
}

void tick(QPainter& painter, double s) {
    // With a side of 18 the stroke goes from (3.96, 9.54) down to (7.56, 12.96) and up to (14.04,
    // 5.58).
    painter.drawPolyline(QPolygonF{{s * 0.22, s * 0.53}, {s * 0.42, s * 0.72}, {s * 0.78, s * 0.31}});
}

void dot(QPainter& painter, double s) {
    // The colour has to be read before the pen is dropped, since the pen is the only place that
    // holds it. The filled circle has a radius of 0.22 of the side, which is 3.96 for a side of
    // 18.
    painter.setBrush(painter.pen().color());
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.22, s * 0.22);
}

struct PaintedImage {
    const char* name;
    // A function and not a ready path: the file can depend on the palette's colours, and fill()
    // calls it just for images that the text names.
    QString (*file)(const Palette& p);
};

// Every painted image the templates name, as @NAME@.
const PaintedImage PAINTED_IMAGES[] = {
    {"COMBO_ARROW", [](const Palette& p) { return combo_arrow_file(QColor(p.TEXT_SECONDARY)); }},
    {"COMBO_ARROW_MUTED", [](const Palette&) { return combo_arrow_file(QColor(QStringLiteral("#B8C2CC"))); }},
    {"SPIN_UP",
     [](const Palette& p) {
         // The muted arrows below use the same kind and size, so the colour alone tells their
         // files from these.
         return painted_file(QStringLiteral("spin-up"), 10, QColor(p.TEXT_SECONDARY), up_chevron);
     }},
    {"SPIN_DOWN",
     [](const Palette& p) {
         return painted_file(QStringLiteral("spin-down"), 10, QColor(p.TEXT_SECONDARY), down_chevron);
     }},
    {"SPIN_UP_MUTED",
     [](const Palette&) {
         return painted_file(QStringLiteral("spin-up"), 10, QColor(QStringLiteral("#B8C2CC")), up_chevron);
     }},
    {"SPIN_DOWN_MUTED",
     [](const Palette&) {
         return painted_file(QStringLiteral("spin-down"), 10, QColor(QStringLiteral("#B8C2CC")),
                             down_chevron);
     }},
    {"CHECK_TICK",
     [](const Palette&) { return painted_file(QStringLiteral("check-tick"), 18, QColor(Qt::white), tick); }},
    {"RADIO_DOT",
     [](const Palette&) { return painted_file(QStringLiteral("radio-dot"), 18, QColor(Qt::white), dot); }},
};

// Replaces every @NAME@ in the template with the palette entry of that name,
// @FONT@ with the interface font family and each painted image's name with
// its file as a quoted url().
QString fill(QString text, const Palette& p) {
    // A name that is in no table stays in the text as written, so a new marker in a template needs
    // a row in PALETTE_ENTRIES or PAINTED_IMAGES.
    for (const Entry& e : PALETTE_ENTRIES)
        text.replace(u'@' + QLatin1String(e.name) + u'@', p.*e.member);
    text.replace(QStringLiteral("@FONT@"), UI_FONT_FAMILY);
    for (const PaintedImage& image : PAINTED_IMAGES) {
        // Both "@" signs belong to the key, so "@COMBO_ARROW@" does not match inside
        // "@COMBO_ARROW_MUTED@".
        const QString key = u'@' + QLatin1String(image.name) + u'@';
        // Names that the text does not hold are skipped before anything is painted; the short
        // templates in style_combo_box therefore ask for no image file.
        if (text.contains(key))
            text.replace(key, style_url(image.file(p)));
    }
    return text;
}

// Fields of a theme laid over the default: missing or empty fields take the default.
Theme over_default(const Theme& theme) {
    // Blank counts as empty: an accent of two spaces takes the default, and a given value comes
    // back without the blanks around it.
    auto pick = [](const QString& given, const QString& fallback) {
        const QString trimmed = given.trimmed();
        return trimmed.isEmpty() ? fallback : trimmed;
    };
    return {pick(theme.primary, DEFAULT_THEME.primary), pick(theme.accent, DEFAULT_THEME.accent),
            pick(theme.content_bg, DEFAULT_THEME.content_bg)};
}

// The whole palette that a theme gives. Computed apart from the live palette,
// so that a colour that cannot be shaded leaves the live one untouched.
Palette palette_for(const Theme& given) {
    const Theme theme = over_default(given);
    Palette p;
    // The source colours are kept as the text given, merely trimmed. current_theme and the saving
    // in apply_theme_colors read them back from PRIMARY_COLOR, ACCENT_ORANGE and CONTENT_BG, so
    // those three must stay unshaded.
    p.PRIMARY_COLOR = theme.primary;
    // Factors below 1 darken, those above 1 go towards white. A primary of #007ACC gives #005F9F
    // at 0.78, #73B6E3 at 1.45 and #D6EAF7 at 1.84. shade_color may throw, and the half-filled
    // palette is then simply dropped.
    p.PRIMARY_DARK = shade_color(theme.primary, 0.78);
    p.PRIMARY_DEEP = shade_color(theme.primary, 0.58);
    p.PRIMARY_LIGHT = shade_color(theme.primary, 1.45);
    p.PRIMARY_SOFT = shade_color(theme.primary, 1.84);
    p.SUCCESS_COLOR = theme.primary;
    p.SIDEBAR_BG = theme.primary;
    p.SIDEBAR_GROUP_BG = p.PRIMARY_DARK;
    p.SIDEBAR_HOVER = shade_color(theme.primary, 0.88);
    p.SIDEBAR_TEXT_ACTIVE = p.PRIMARY_DEEP;
    p.ACCENT_ORANGE = theme.accent;
    p.ACCENT_ORANGE_DARK = shade_color(theme.accent, 0.78);
    p.ACCENT_ORANGE_SOFT = shade_color(theme.accent, 1.78);
    // The page background goes everywhere as given, never parsed.
    p.CONTENT_BG = theme.content_bg;
    p.BG_COLOR = theme.content_bg;

    // From here on nothing depends on the theme: greys, text colours, white surfaces and the
    // danger red stay the same whatever primary is chosen.
    p.SHELL_BG = QStringLiteral("#F0F0F0");
    p.BORDER_COLOR = QStringLiteral("#E0E0E0");
    p.TABLE_ROW_LINE = QStringLiteral("#EEEEEE");
    p.TABLE_GRID_LINE = QStringLiteral("#F5F5F5");
    p.TEXT_PRIMARY = QStringLiteral("#111111");
    p.TEXT_SECONDARY = QStringLiteral("#333333");
    p.TEXT_MUTED = QStringLiteral("#666666");
    p.CONTENT_SELECT = QStringLiteral("#C5CDD8");
    p.CONTENT_HEADER = QStringLiteral("#F5F5F5");
    p.SIDEBAR_ACTIVE = QStringLiteral("#FFFFFF");
    p.SIDEBAR_TEXT = QStringLiteral("#FFFFFF");

    p.CARD_BG = QStringLiteral("#FFFFFF");
    p.INPUT_BG = QStringLiteral("#FFFFFF");
    p.DANGER_COLOR = QStringLiteral("#B91C1C");
    p.SECONDARY_COLOR = QStringLiteral("#5A6A72");
    return p;
}

// Holds no markers, because it is used without fill(): inside the global sheet, and as the sheet
// that force_light_menu sets on a menu itself. A palette marker added here would reach Qt
// unreplaced.
const QString MENU_RULES = QStringLiteral(R"(
QMenu { background-color: #FFFFFF; color: #000000; font-weight: 700; border: 1px solid #CCCCCC; border-radius: 8px; padding: 6px; }
QMenu::item { font-size: 14px; padding: 8px 28px 8px 14px; border-radius: 6px; min-height: 24px; }
QMenu::item:selected { background-color: #E8F4FC; color: #000000; }
QMenu::item:disabled { color: #888888; font-weight: 600; }
QMenu::separator { height: 1px; background: #DDDDDD; margin: 4px 8px; }
)");
// Kept apart so that light_menu_style can leave it out.
const QString MENU_ICON_RULE = QStringLiteral("QMenu::icon { padding-left: 6px; }\n");

// The general rules stand first: where two rules are equally specific the later one wins.
// build_global_style puts the menu rules between this part and the next.
const QString GLOBAL_TEMPLATE_HEAD = QStringLiteral(R"(
* { font-family: "@FONT@", sans-serif; font-size: 14px; font-weight: 500; }
QWidget { color: @TEXT_PRIMARY@; background-color: @CONTENT_BG@; }
QLabel { color: @TEXT_PRIMARY@; font-size: 14px; font-weight: 500; padding-top: 4px; padding-bottom: 1px; }
QLabel[class~="title"] { font-size: 22px; font-weight: 700; background: transparent; }
QLabel[class~="subtitle"] { font-size: 14px; color: @TEXT_SECONDARY@; background: transparent; }
)");

// Order counts among equally specific rules. The 6px 10px padding of QTextEdit and QPlainTextEdit
// has to stay below the shared field rule with its 2px 12px, and so does the 28px right padding of
// QComboBox, which keeps the text clear of the 28px drop-down. Image markers such as @CHECK_TICK@
// stand without url(), because fill() puts in the whole quoted url() text.
const QString GLOBAL_TEMPLATE_BODY = QStringLiteral(R"(
QMainWindow, QDialog, QScrollArea { background-color: @CONTENT_BG@; }
QScrollArea { border: none; }
#contentShell { background-color: @CONTENT_BG@; border: none; }
#contentArea, QStackedWidget, #pageContainer { background-color: @CONTENT_BG@; }
QScrollArea > QWidget > QWidget { background-color: @CONTENT_BG@; }
QMainWindow, #mainWindow, #loginRoot { background-color: @SHELL_BG@; }

QScrollBar:vertical { width: 8px; background: @CONTENT_BG@; margin: 4px 0px 4px 0px; border: none; }
QScrollBar::handle:vertical { background: @PRIMARY_LIGHT@; border-radius: 4px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @PRIMARY_COLOR@; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }
QScrollBar:horizontal { height: 8px; background: @CONTENT_BG@; margin: 0px 4px 0px 4px; border: none; }
QScrollBar::handle:horizontal { background: @PRIMARY_LIGHT@; border-radius: 4px; min-width: 30px; }
QScrollBar::handle:horizontal:hover { background: @PRIMARY_COLOR@; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QPushButton { background-color: @SIDEBAR_BG@; color: #FFFFFF; font-size: 14px; font-weight: 600; border: none; border-radius: 8px; padding: 10px 18px; min-height: 22px; }
QPushButton:hover { background-color: @PRIMARY_DARK@; }
QPushButton:pressed { background-color: @PRIMARY_DEEP@; }
QPushButton:disabled { background-color: #CBD5E1; color: #64748B; }
QPushButton[class="secondary"] { background-color: @SECONDARY_COLOR@; color: #FFFFFF; }
QPushButton[class="secondary"]:hover { background-color: #334155; }
QPushButton[class="danger"] { background-color: @DANGER_COLOR@; color: #FFFFFF; }
QPushButton[class="danger"]:hover { background-color: #B91C1C; }
QPushButton[class="outline"] { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; }
QPushButton[class="outline"]:hover { background-color: @CONTENT_SELECT@; border: 1px solid @TEXT_SECONDARY@; }
QPushButton[class="secondary"]:disabled, QPushButton[class="danger"]:disabled { background-color: #CBD5E1; color: #64748B; }

QColorDialog { background-color: #FFFFFF; color: @TEXT_PRIMARY@; }
QColorDialog QLabel { background: transparent; color: @TEXT_PRIMARY@; }
QColorDialog QPushButton { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; border-radius: 6px; padding: 8px 18px; font-weight: 600; min-width: 72px; min-height: 28px; font-size: 14px; }
QColorDialog QPushButton:hover { background-color: @PRIMARY_LIGHT@; border: 1px solid @PRIMARY_COLOR@; }
QColorDialog QPushButton:default, QColorDialog QPushButton[default="true"] { background-color: @PRIMARY_COLOR@; color: #FFFFFF; border: none; }
QColorDialog QPushButton:default:hover, QColorDialog QPushButton[default="true"]:hover { background-color: @PRIMARY_DARK@; }
QColorDialog QLineEdit, QColorDialog QSpinBox { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; }

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QAbstractSpinBox { border: 1px solid @BORDER_COLOR@; border-radius: 8px; padding: 2px 12px; background-color: @INPUT_BG@; color: @TEXT_PRIMARY@; font-size: 15px; font-weight: 600; selection-background-color: @CONTENT_SELECT@; selection-color: @TEXT_PRIMARY@; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QAbstractSpinBox:focus { border: 2px solid @TEXT_PRIMARY@; }
QTextEdit, QPlainTextEdit { padding: 6px 10px; }
QLineEdit::placeholder { color: @TEXT_MUTED@; }

QComboBox { padding-right: 28px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 28px; border: none; background: transparent; }
QComboBox::down-arrow { image: @COMBO_ARROW@; width: 12px; height: 12px; margin-right: 10px; }
QComboBox QLineEdit { background: transparent; border: none; padding: 0px; color: @TEXT_PRIMARY@; selection-background-color: @CONTENT_SELECT@; selection-color: @TEXT_PRIMARY@; }
QComboBox QAbstractItemView { background-color: @INPUT_BG@; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; border-radius: 8px; outline: none; padding: 4px; }
QComboBox QAbstractItemView::item { min-height: 32px; padding: 6px 12px; border-radius: 4px; }
QComboBox QAbstractItemView::item:hover, QComboBox QAbstractItemView::item:selected { background-color: @CONTENT_SELECT@; color: @TEXT_PRIMARY@; }
QComboBox QListView { background-color: @INPUT_BG@; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; border-radius: 8px; outline: none; }
QComboBox QListView::item { min-height: 32px; padding: 6px 12px; }
QComboBox QListView::item:hover, QComboBox QListView::item:selected { background-color: @CONTENT_SELECT@; color: @TEXT_PRIMARY@; }

QAbstractSpinBox { padding-left: 12px; padding-right: 0px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: padding; width: 26px; border: none; background: transparent; }
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 7px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 7px; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: @PRIMARY_SOFT@; }
QAbstractSpinBox::up-arrow { image: @SPIN_UP@; width: 10px; height: 10px; }
QAbstractSpinBox::down-arrow { image: @SPIN_DOWN@; width: 10px; height: 10px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: @SPIN_UP_MUTED@; }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: @SPIN_DOWN_MUTED@; }
QDateTimeEdit::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 26px; border: none; background: transparent; }
QDateTimeEdit[calendarPopup="true"]::down-arrow { image: @COMBO_ARROW@; width: 12px; height: 12px; }
QDateTimeEdit[calendarPopup="true"]::down-arrow:disabled { image: @COMBO_ARROW_MUTED@; }

QCheckBox, QRadioButton { spacing: 8px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator, QAbstractItemView::indicator { width: 16px; height: 16px; border: 2px solid #475569; background: #FFFFFF; }
QCheckBox::indicator, QAbstractItemView::indicator { border-radius: 5px; }
QRadioButton::indicator { border-radius: 10px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover, QAbstractItemView::indicator:hover { border-color: @PRIMARY_COLOR@; }
QCheckBox::indicator:checked, QAbstractItemView::indicator:checked { background: @PRIMARY_COLOR@; border-color: @PRIMARY_COLOR@; image: @CHECK_TICK@; }
QCheckBox::indicator:indeterminate, QAbstractItemView::indicator:indeterminate { background: @PRIMARY_LIGHT@; border-color: @PRIMARY_COLOR@; }
QRadioButton::indicator:checked { background: @PRIMARY_COLOR@; border-color: @PRIMARY_COLOR@; image: @RADIO_DOT@; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: #F1F5F9; border-color: #CBD5E1; }
QCheckBox::indicator:checked:disabled, QRadioButton::indicator:checked:disabled { background: #CBD5E1; border-color: #CBD5E1; }

QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }

QTableWidget { border: 1px solid @BORDER_COLOR@; border-radius: 10px; background-color: @CARD_BG@; gridline-color: @TABLE_GRID_LINE@; selection-background-color: @CONTENT_SELECT@; selection-color: @TEXT_PRIMARY@; alternate-background-color: @CARD_BG@; }
QTableWidget::item { padding: 8px 10px; background-color: @CARD_BG@; color: @TEXT_PRIMARY@; border: none; border-bottom: 1px solid @TABLE_ROW_LINE@; }
QTableWidget::item:selected { background-color: @CONTENT_SELECT@; color: @TEXT_PRIMARY@; }
#listTableCard QTableWidget { border: none; border-radius: 8px; }
QHeaderView::section { background-color: @CONTENT_HEADER@; color: @TEXT_PRIMARY@; padding: 12px 10px; border: none; border-bottom: 1px solid @BORDER_COLOR@; border-right: 1px solid @TABLE_ROW_LINE@; font-weight: 700; font-size: 13px; }

QGroupBox { font-weight: 500; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; border-radius: 10px; margin-top: 14px; padding: 18px 12px 12px 12px; background-color: @CARD_BG@; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0px 8px; background-color: @CARD_BG@; }

#loginLeftPanel, QFrame#loginLeftPanel { background-color: @PRIMARY_DEEP@; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 @PRIMARY_DEEP@, stop:0.55 @PRIMARY_DARK@, stop:1 @PRIMARY_COLOR@); color: #FFFFFF; border: none; }
#loginLeftPanel QLabel, #loginLeftPanel QWidget { background: transparent; color: #E8EEF9; }
#loginRightPanel { background-color: @PRIMARY_SOFT@; }
#loginCard { background-color: @CARD_BG@; border: 1px solid @BORDER_COLOR@; border-radius: 14px; border-left: 4px solid @PRIMARY_COLOR@; }
#loginInfoBox { background-color: @PRIMARY_SOFT@; border: 1px solid @PRIMARY_LIGHT@; border-radius: 8px; }

#headerBar { background-color: @CARD_BG@; border-bottom: 1px solid @BORDER_COLOR@; }

#sidebarRoot { background-color: @SIDEBAR_BG@; border: none; }
#sidebarRoot QScrollArea#sidebarScroll, #sidebarRoot QScrollArea#sidebarScroll > QWidget > QWidget, QWidget#sidebarMenu { background-color: @SIDEBAR_BG@; border: none; }
#sidebarLogoFrame { border-bottom: 1px solid @PRIMARY_DARK@; }
#sidebarLogoFrame #brandName { color: @PRIMARY_DARK@; background: transparent; }

QFrame#statCard, #pageBanner, #chartPlaceholder { background-color: @CARD_BG@; border: 1px solid @BORDER_COLOR@; border-radius: 12px; }
#pageBanner { border-left: 4px solid @TEXT_PRIMARY@; }
#chartPlaceholder { border: 1px dashed @BORDER_COLOR@; color: @TEXT_SECONDARY@; padding: 48px; }

QMessageBox { background-color: @CARD_BG@; }
QMessageBox QLabel { color: @TEXT_PRIMARY@; background: transparent; }
QMessageBox QLabel#qt_msgbox_label, QMessageBox QLabel#qt_msgbox_informativelabel { min-width: 280px; }
QMessageBox QDialogButtonBox { min-height: 48px; }
QMessageBox QPushButton { background-color: @PRIMARY_COLOR@; color: #FFFFFF; font-size: 14px; font-weight: 600; border: none; border-radius: 6px; padding: 8px 20px; min-width: 56px; min-height: 20px; }
QMessageBox QPushButton:hover { background-color: @PRIMARY_DARK@; }

QTabWidget::pane { border: 1px solid @BORDER_COLOR@; border-radius: 8px; background-color: @CONTENT_BG@; }
QTabBar::tab { background-color: #FFFFFF; color: @TEXT_SECONDARY@; padding: 8px 18px; border: 1px solid @BORDER_COLOR@; border-bottom: none; border-top-left-radius: 8px; border-top-right-radius: 8px; margin-right: 2px; }
QTabBar::tab:selected { background-color: @CARD_BG@; color: @TEXT_PRIMARY@; font-weight: 700; border-bottom: 2px solid @TEXT_PRIMARY@; }
)");

// Qt 6.4 has no way to ask the platform for a light scheme; newer versions do,
// and the request is best effort either way.
void request_light_color_scheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Before 6.8 the body is empty, so callers need no version test of their own.
    if (auto* hints = QGuiApplication::styleHints())
        hints->setColorScheme(Qt::ColorScheme::Light);
#endif
}

// True on a menu while force_light_menu is changing it. The Polish events raised by those changes
// come back through the event filter and are turned away by this mark.
const char* const FORCING_PROPERTY = "_tesmoraForcingLightMenu";

// Single-line inputs pad their text little, so that one squeezed by its page
// still shows stacked marks whole; the ones whose height no page set get
// this height, which leaves the text room above and below.
constexpr int INPUT_NATURAL_HEIGHT = 40;

void give_input_its_height(QWidget* widget) {
    const bool input = qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                       qobject_cast<QAbstractSpinBox*>(widget);
    // A minimum above 0 or a maximum other than Qt's default means that a height was set already.
    // The minimum given below counts too, so a second Polish changes nothing.
    if (!input || widget->minimumHeight() > 0 || widget->maximumHeight() != QWIDGETSIZE_MAX)
        return;
    // The text field inside a combo box or a spin box, and the editors of
    // table cells, follow what holds them.
    QWidget* holder = widget->parentWidget();
    // A cell editor's parent is the viewport of the table, so the view itself is found one step
    // further up.
    if (holder && (qobject_cast<QComboBox*>(holder) || qobject_cast<QAbstractSpinBox*>(holder) ||
                   qobject_cast<QAbstractItemView*>(holder->parentWidget())))
        return;
    widget->setMinimumHeight(INPUT_NATURAL_HEIGHT);
}

// Whether the field's text is wider than the room it shows it in.
bool text_overflows(const QLineEdit* edit) {
    // Describes the field to its style so that the style can work out the text area, with a frame
    // width of 0 for a frameless field. Padding from a style sheet is counted this way too.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels either side of its text.
    const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
                     margins.left() - margins.right() - 4;
    // displayText() is what is drawn, so a password field is measured by its mask characters. With
    // a contents width of 100 and no margins the room is 96: text 96 wide fits, 97 overflows.
    return edit->fontMetrics().horizontalAdvance(edit->displayText()) > room;
}

// setText leaves the cursor behind the last letter, and a field narrower than
// its text scrolls to keep the cursor in view, so a form opened on a long
// stored text showed the end of it. When a window opens, such a field shows
// its start instead, unless its text was selected on purpose; a field whose
// text fits keeps its cursor at the end, where typing goes on.
void show_field_starts(QWidget* window) {
    // The search goes through all levels below the window, so the line edits inside editable combo
    // boxes and spin boxes are covered too.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (edit->cursorPosition() > 0 && !edit->hasSelectedText() && text_overflows(edit))
            edit->setCursorPosition(0);
    }
}

// Styles a combo box's popup before it opens and forces menus light.
// One filter serves both jobs; each is switched on by its install function.
class LookFilter : public QObject {
public:
    using QObject::QObject;
    // The three flags start off. A job begins when its flag is set, and nothing below clears one
    // again.
    bool combos = false;
    bool menus = false;
    // Has no install function of its own: apply_light_theme sets it directly.
    bool inputs = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter sees the events of all objects, so the cheap type test comes
        // first. Each way out returns false, so the widget still receives its event. PolishRequest
        // matters to the menu part alone; the other parts ask for Polish or Show.
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Polish && type != QEvent::PolishRequest)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (inputs && type == QEvent::Polish)
            give_input_its_height(widget);
        // Only when the program opens the window: a window the system shows
        // again keeps its fields where the user left them. Once the events
        // already queued have run, the layouts inside scroll areas have given
        // every field its width.
        if (inputs && type == QEvent::Show && widget->isWindow() && !event->spontaneous())
            QTimer::singleShot(0, widget, [widget] { show_field_starts(widget); });
        // A menu needs nothing from the combo part, so it leaves here. force_light_menu itself
        // stops the repeated calls that its own changes cause.
        if (menus) {
            if (auto* menu = qobject_cast<QMenu*>(widget)) {
                force_light_menu(menu);
                return false;
            }
        }
        // The popup of a combo box is a window whose parent is the combo box.
        // It takes its look when it is polished, before the combo box works
        // out how tall it opens: styled only once shown, its rows grew past
        // the height already given and the list opened short and scrolled.
        // On showing, only a theme changed since is applied.
        if (combos && (type == QEvent::Polish || type == QEvent::Show) && widget->isWindow()) {
            // The last test singles out the window that holds the list: another window whose
            // parent is the combo box gets past the cast but not past this comparison.
            if (auto* combo = qobject_cast<QComboBox*>(widget->parentWidget());
                combo && combo->view() && combo->view()->window() == widget)
                style_combo_box(combo);
        }
        return false;
    }
};

LookFilter* look_filter(QApplication* app) {
    // The application owns the filter and deletes it at its end. The QPointer then reads null, and
    // a later application gets a new filter with its flags off. Sharing one filter means an event
    // passes through once for all jobs. app must not be null, which the callers have checked.
    static QPointer<LookFilter> filter;
    if (!filter) {
        filter = new LookFilter(app);
        app->installEventFilter(filter);
    }
    return filter;
}

}  // namespace

const Palette& Palette::current() {
    return live_palette();
}

const QString& global_style() {
    return live_global_style();
}

QString shade_color(const QString& color, double factor) {
    // Throws std::invalid_argument for six characters that are not all hexadecimal; text of
    // another length is shaded as the default primary colour. The result is in upper case with one
    // leading "#", whatever form the input had.
    const Rgb rgb = read_rgb(color);
    auto channel = [factor](int value) {
        // Below 1 the channel is scaled towards 0: 122 at 0.78 is 95.16, so 95. From 1 on it goes
        // that part of the way to 255: 122 at 1.45 is 122 + 133 * 0.45 = 181.85, so 182. A factor
        // of 1 changes nothing.
        double v;
        if (factor < 1.0)
            v = value * factor;
        else
            v = value + (255 - value) * (factor - 1.0);
        // Ties go to the even number, as the saved themes were computed.
        const int rounded = static_cast<int>(std::nearbyint(v));
        // Matters for factors outside 0 to 2: 122 at 3 gives 388 and is held at 255.
        return std::clamp(rounded, 0, 255);
    };
    // Padding to two digits keeps the result at six: 5 becomes "05".
    auto hex = [](int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    return u'#' + hex(channel(rgb.red)) + hex(channel(rgb.green)) + hex(channel(rgb.blue));
}

QString apply_theme_colors(const Theme& theme, bool persist) {
    // palette_for has finished before the assignment starts, so when it throws, the sheet and the
    // saved settings are unchanged as well as the palette.
    live_palette() = palette_for(theme);
    // After the palette, because build_global_style reads the live one; the other way round the
    // sheet would show the previous theme.
    live_global_style() = build_global_style();
    if (persist) {
        const Palette& p = live_palette();
        // Saves the three source colours alone, as the shades are derived from them again on
        // loading. They come from the finished palette, so a field that was left blank is stored
        // as the default it took.
        AppConfig::save(
            {{QStringLiteral("ui_theme"), Document{{QStringLiteral("primary"), p.PRIMARY_COLOR},
                                                   {QStringLiteral("accent"), p.ACCENT_ORANGE},
                                                   {QStringLiteral("content_bg"), p.CONTENT_BG}}}});
    }
    return live_global_style();
}

void load_saved_theme() {
    // The try covers the colours as well as the reading: a saved primary such as "#GGGGGG" throws
    // in shade_color, is logged and gives way to the default.
    try {
        const Document config = AppConfig::load();
        const Value* saved = config.find(u"ui_theme");
        // No record, a value that is no document and an empty document are treated alike: the
        // default is applied but not written to the configuration.
        if (!saved || !saved->is_document() || saved->as_document().empty()) {
            apply_theme_colors(DEFAULT_THEME);
            return;
        }
        const Document& record = saved->as_document();
        // Values as they were saved; a falsy one counts as not given.
        auto field = [&record](QStringView key) {
            // A missing field becomes an empty string, which palette_for later replaces with the
            // default's value, so a record with only a primary still gives a whole theme.
            const Value* v = record.find(key);
            return v && v->truthy() ? v->text() : QString();
        };
        const Theme theme{field(u"primary"), field(u"accent"), field(u"content_bg")};

        auto same = [](const QString& a, const QString& b) {
            // Blanks around the text and the case of the digits are ignored, so "#abcdef " equals
            // "#ABCDEF".
            return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
        };
        // All three fields have to match the former default. One differing field is enough for the
        // record to be applied as it was saved.
        if (same(theme.primary, FORMER_DEFAULT_THEME.primary) &&
            same(theme.accent, FORMER_DEFAULT_THEME.accent) &&
            same(theme.content_bg, FORMER_DEFAULT_THEME.content_bg)) {
            // Written back, so that the next load finds the present default's colours in the
            // record.
            apply_theme_colors(DEFAULT_THEME, true);
            return;
        }
        apply_theme_colors(theme);
    } catch (const std::exception& e) {
        qCWarning(lc_config, "Could not load the saved theme: %s", e.what());
        apply_theme_colors(DEFAULT_THEME);
    }
}

Theme current_theme() {
    const Palette& p = live_palette();
    // These three hold the source colours unshaded, so handing the result to apply_theme_colors
    // gives the same palette again.
    return {p.PRIMARY_COLOR, p.ACCENT_ORANGE, p.CONTENT_BG};
}

QString contrast_text_color(const QString& background) {
    // The same colour that colour_digits falls back to. When read_rgb throws, the assignment does
    // not take place and these values stay.
    Rgb rgb{0, 0x7A, 0xCC};
    try {
        rgb = read_rgb(background);
    } catch (const std::invalid_argument&) {
        // Unreadable backgrounds are treated like the default primary colour.
    }
    // The weights add up to 1, so luma runs from 0 for black to 1 for white. #007ACC gives (71.614
    // + 23.256) / 255 = 0.372 and gets white text. Among greys the change lies between #9E9E9E
    // (0.6196, white text) and #9F9F9F (0.6235, dark text).
    const double luma = (0.299 * rgb.red + 0.587 * rgb.green + 0.114 * rgb.blue) / 255.0;
    return luma > 0.62 ? QStringLiteral("#0F172A") : QStringLiteral("#FFFFFF");
}

QString build_global_style() {
    // Returns the text without storing it; live_global_style and apply_theme_colors keep it as the
    // live sheet.
    const Palette& p = live_palette();
    return fill(GLOBAL_TEMPLATE_HEAD, p) + MENU_RULES + MENU_ICON_RULE + fill(GLOBAL_TEMPLATE_BODY, p);
}

QString combo_arrow_file(const QColor& color) {
    // The same shape as the spin box's down arrow, at 12 pixels instead of 10 and under a kind of
    // its own.
    return painted_file(QStringLiteral("combo-arrow"), 12, color, down_chevron);
}

QString style_url(const QString& path) {
    // On Windows this turns backslashes into slashes. Elsewhere a backslash can be part of a file
    // name, so those left over are escaped below, and before the quotes: the other way round, the
    // backslash put before a quote would be doubled and the quote would end the string early.
    QString quoted = QDir::fromNativeSeparators(path);
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("url(\"") + quoted + QStringLiteral("\")");
}

QString light_menu_style(bool with_icon) {
    // force_light_menu compares a menu's sheet with this text to see whether it is already styled,
    // so equal arguments must give equal text.
    return with_icon ? MENU_RULES + MENU_ICON_RULE : MENU_RULES;
}

void apply_light_theme(QApplication* app) {
    if (!app)
        return;
    // create() answers null where Fusion is missing, and the present style is then kept. The style
    // is set before the palette, since QApplication::setStyle can put the palette back to the
    // system's colours.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app->setStyle(fusion);
    request_light_color_scheme();

    const Palette& p = live_palette();
    QPalette pal;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, QColor(p.CONTENT_BG));
        pal.setColor(group, QPalette::WindowText, QColor(p.TEXT_PRIMARY));
        pal.setColor(group, QPalette::Base, QColor(p.INPUT_BG));
        pal.setColor(group, QPalette::AlternateBase, QColor(0xFF, 0xFF, 0xFF));
        pal.setColor(group, QPalette::Text, QColor(p.TEXT_PRIMARY));
        pal.setColor(group, QPalette::Button, QColor(p.CARD_BG));
        pal.setColor(group, QPalette::ButtonText, QColor(p.TEXT_PRIMARY));
        pal.setColor(group, QPalette::Highlight, QColor(p.PRIMARY_COLOR));
        pal.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        pal.setColor(group, QPalette::ToolTipBase, QColor(p.CARD_BG));
        pal.setColor(group, QPalette::ToolTipText, QColor(p.TEXT_PRIMARY));
        pal.setColor(group, QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
        pal.setColor(group, QPalette::Midlight, QColor(0xF5, 0xF5, 0xF5));
        pal.setColor(group, QPalette::Mid, QColor(p.BORDER_COLOR));
        pal.setColor(group, QPalette::Dark, QColor(p.TEXT_MUTED));
        pal.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        pal.setColor(group, QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF));
    }
    // Has to follow the loop above, which has just given the Disabled group the normal text
    // colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(p.TEXT_MUTED));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::PlaceholderText, QColor(p.TEXT_MUTED));
    QApplication::setPalette(pal);

    // These three steps only set flags on the one shared filter, so applying the theme again adds
    // no second filter.
    install_combo_popup_styles(app);
    install_light_menu_styles(app);
    // Works on events from here on; a field that was polished earlier is not visited again on
    // account of this line.
    look_filter(app)->inputs = true;
}

// Takes effect at a popup's next Polish or Show event. A null application is ignored.
void install_combo_popup_styles(QApplication* app) {
    if (app)
        look_filter(app)->combos = true;
}

void style_combo_box(QComboBox* combo) {
    if (!combo || !combo->view())
        return;
    const Palette& p = live_palette();
    QAbstractItemView* view = combo->view();
    // Starts from the view's own palette, so roles not named here stay as they are. setColor
    // without a group covers active, inactive and disabled at once.
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, QColor(p.INPUT_BG));
    pal.setColor(QPalette::Window, QColor(p.INPUT_BG));
    pal.setColor(QPalette::Text, QColor(p.TEXT_PRIMARY));
    pal.setColor(QPalette::Highlight, QColor(p.PRIMARY_COLOR));
    pal.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    view->setPalette(pal);
    // A view's own sheet wins over the application's rules for "QComboBox QAbstractItemView", so
    // selected rows show PRIMARY_COLOR and not the CONTENT_SELECT of the global sheet.
    const QString list_style = fill(
        QStringLiteral(
            "QAbstractItemView { background-color: @INPUT_BG@; color: @TEXT_PRIMARY@; border: 1px solid "
            "@BORDER_COLOR@; "
            "outline: none; }\n"
            "QAbstractItemView::item { min-height: 32px; padding: 6px 12px; }\n"
            "QAbstractItemView::item:hover { background-color: @PRIMARY_LIGHT@; color: @TEXT_PRIMARY@; }\n"
            "QAbstractItemView::item:selected { background-color: @PRIMARY_COLOR@; color: #FFFFFF; }\n"),
        p);
    // Compared first because setting a sheet repolishes the widget, and this function itself runs
    // on the popup's Polish and Show events. After a theme change that alters these colours the
    // texts differ and the new sheet is set.
    if (view->styleSheet() != list_style)
        view->setStyleSheet(list_style);

    QWidget* popup = view->window();
    // The list sits in a popup window of its own; the test keeps the popup's palette and sheet
    // from landing on the combo box itself.
    if (popup && popup != combo) {
        popup->setPalette(pal);
        // Without a selector these rules also reach the widgets inside the popup. The list keeps
        // its look because its own sheet wins over that of a parent.
        const QString popup_style =
            fill(QStringLiteral("background-color: @INPUT_BG@; border: 1px solid @BORDER_COLOR@;"), p);
        if (popup->styleSheet() != popup_style)
            popup->setStyleSheet(popup_style);
    }
}

void install_light_menu_styles(QApplication* app) {
    if (!app)
        return;
    LookFilter* filter = look_filter(app);
    // The light scheme is requested when the flag is first set; further calls find it set and do
    // nothing.
    if (!filter->menus) {
        request_light_color_scheme();
        // The standard context menus of text inputs are created and shown as
        // plain QMenus, so the filter reaches them too.
        filter->menus = true;
    }
}

void force_light_menu(QMenu* menu) {
    if (!menu || menu->property(FORCING_PROPERTY).toBool())
        return;
    const Palette& p = live_palette();
    // This text is the same for every theme, so in the test below it is the highlight colour that
    // shows a theme change: a new PRIMARY_SOFT makes the menu be styled again.
    const QString sheet = light_menu_style();
    // Already light: changing the palette or the sheet again would raise
    // another Polish event and come back here.
    if (menu->styleSheet() == sheet && menu->palette().color(QPalette::Highlight) == QColor(p.PRIMARY_SOFT) &&
        menu->palette().color(QPalette::Window) == Qt::white && menu->autoFillBackground())
        return;

    // Set after the early returns and taken back behind the catch, so a failure in between does
    // not leave it on the menu. A mark left behind would shut the menu out from later restyling.
    menu->setProperty(FORCING_PROPERTY, true);
    try {
        menu->setAttribute(Qt::WA_StyledBackground, true);
        menu->setAutoFillBackground(true);
        QPalette pal = menu->palette();
        // Surfaces become white and texts black in each group, whatever colours the menu had
        // before. HighlightedText is black as well, since PRIMARY_SOFT is a light tint: at 1.84 a
        // channel goes 84 percent of the way to 255 and ends at 214 or more.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                                                   QPalette::Button, QPalette::Light})
                pal.setColor(group, role, Qt::white);
            for (const QPalette::ColorRole role :
                 {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
                pal.setColor(group, role, Qt::black);
            pal.setColor(group, QPalette::Highlight, QColor(p.PRIMARY_SOFT));
            pal.setColor(group, QPalette::Midlight, QColor(0xF5, 0xF5, 0xF5));
            pal.setColor(group, QPalette::Mid, QColor(0xDD, 0xDD, 0xDD));
            pal.setColor(group, QPalette::Dark, QColor(0x88, 0x88, 0x88));
        }
        // After the loop, which made the disabled texts black like the others. The grey is the
        // #888888 that the sheet gives to disabled items.
        pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x88, 0x88, 0x88));
        pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x88, 0x88, 0x88));
        menu->setPalette(pal);
        // When only the theme has changed the sheet is still equal, and the new palette is all the
        // menu needs.
        if (menu->styleSheet() != sheet)
            menu->setStyleSheet(sheet);
    } catch (...) {
        // A menu that cannot be restyled keeps its look; it must still open.
    }
    menu->setProperty(FORCING_PROPERTY, false);
}
