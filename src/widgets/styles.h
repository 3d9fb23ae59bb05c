#pragma once

#include "utils/font_families.h"

#include <QString>

class QApplication;
class QColor;
class QComboBox;
class QMenu;

// The three colours a user picks. Each holds "#" and six hexadecimal digits;
// an empty field stands for "not given" and takes the default when applied.
struct Theme {
    QString primary;
    QString accent;
    QString content_bg;

    bool operator==(const Theme&) const = default;
};

inline const Theme DEFAULT_THEME{QStringLiteral("#007ACC"), QStringLiteral("#F88820"),
                                 QStringLiteral("#FFFFFF")};
// What earlier versions saved as their default; a saved copy of it is
// upgraded to DEFAULT_THEME when loading.
inline const Theme FORMER_DEFAULT_THEME{QStringLiteral("#126DA6"), QStringLiteral("#F88820"),
                                        QStringLiteral("#FFFFFF")};

// The live palette: colour texts that every widget reads at the moment it
// styles itself. Never keep a copy of an entry; read Palette::current() again
// whenever a look is (re)built, so a theme change reaches new widgets.
struct Palette {
    // Derived from the theme.
    QString PRIMARY_COLOR;
    QString PRIMARY_DARK;
    QString PRIMARY_DEEP;
    QString PRIMARY_LIGHT;
    QString PRIMARY_SOFT;
    QString SUCCESS_COLOR;
    QString SIDEBAR_BG;
    QString SIDEBAR_GROUP_BG;
    QString SIDEBAR_HOVER;
    QString SIDEBAR_TEXT_ACTIVE;
    QString ACCENT_ORANGE;
    QString ACCENT_ORANGE_DARK;
    QString ACCENT_ORANGE_SOFT;
    QString CONTENT_BG;
    QString BG_COLOR;
    // Written again with the same value on every theme application.
    QString SHELL_BG;
    QString BORDER_COLOR;
    QString TABLE_ROW_LINE;
    QString TABLE_GRID_LINE;
    QString TEXT_PRIMARY;
    QString TEXT_SECONDARY;
    QString TEXT_MUTED;
    QString CONTENT_SELECT;
    QString CONTENT_HEADER;
    QString SIDEBAR_ACTIVE;
    QString SIDEBAR_TEXT;
    // No theme changes these.
    QString CARD_BG;
    QString INPUT_BG;
    QString DANGER_COLOR;
    QString SECONDARY_COLOR;

    // The live palette of the process (GUI thread only). Before any theme is
    // applied it holds what DEFAULT_THEME gives.
    static const Palette& current();
};

// The current application-wide style sheet (GLOBAL_STYLE), rebuilt from the
// palette on every theme application.
const QString& global_style();

// Mixes a "#RRGGBB" colour toward black (factor below 1) or white (factor 1 or
// more; 1.84 keeps 16 % of the colour). Text that is not six characters after
// its "#" signs is read as "#007ACC"; six characters that are not hexadecimal
// throw std::invalid_argument.
QString shade_color(const QString& color, double factor);

// Applies the theme laid over DEFAULT_THEME to the palette and GLOBAL_STYLE;
// with persist, saves it as ui_theme in the local settings file (a FileError
// then reaches the caller after the palette has changed). Returns the new
// style text. Open widgets are restyled by apply_theme_to_application.
// A colour that cannot be shaded throws std::invalid_argument and leaves the
// palette as it was.
QString apply_theme_colors(const Theme& theme = {}, bool persist = false);
// Applies the saved theme (the default when none or unreadable); never throws.
void load_saved_theme();
Theme current_theme();

// "#0F172A" on light backgrounds, "#FFFFFF" on dark ones.
QString contrast_text_color(const QString& background);

QString build_global_style();

// A file as a style sheet names it: url("…") with forward slashes and the
// quote and backslash escaped, so blanks and any letters in the path are safe.
QString style_url(const QString& path);

// The combo box's drop-down arrow in the colour, as a painted icon file for
// style sheets (through style_url), so that every drop-down shows one arrow.
QString combo_arrow_file(const QColor& color);

// Fusion style, light colour scheme and the application palette from the
// live colours; the first call also installs the combo popup and menu styling.
void apply_light_theme(QApplication* app);
// Once per process: every combo box styles its popup just before it opens.
void install_combo_popup_styles(QApplication* app);
void style_combo_box(QComboBox* combo);
// Once per process: every menu, the standard context menus of text inputs
// included, is forced light.
void install_light_menu_styles(QApplication* app);
void force_light_menu(QMenu* menu);
// The menu rules of the global sheet; with_icon adds the icon padding rule.
QString light_menu_style(bool with_icon = false);
