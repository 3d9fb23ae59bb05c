#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QApplication;
class QPushButton;
class QWidget;

// Dynamic properties on push buttons that the themed stylers styled: which
// look ("primary", "outline", "accent", "danger") and the minimum width it was given.
// A caller that styles a button itself sets THEME_BUTTON_PROPERTY to empty
// text so that a theme change leaves the button alone.
inline constexpr const char* THEME_BUTTON_PROPERTY = "tesmoraThemeBtn";
inline constexpr const char* THEME_MIN_WIDTH_PROPERTY = "tesmoraThemeMinWidth";

// The themed stylers read the live palette, tag the button and give it a
// style sheet of its own (which wins over the global push-button rules),
// minimum height 42, the minimum width and the pointing-hand cursor.
void style_primary_button(QPushButton* button, int min_width = 140);
void style_outline_button(QPushButton* button, int min_width = 100);
void style_accent_button(QPushButton* button, int min_width = 140);
// The red look of a button that deletes or clears something. Its own sheet
// keeps it red inside containers whose sheets clear the backgrounds below them.
void style_danger_button(QPushButton* button, int min_width = 100);

// Selects a variant rule of the global sheet through the `class` property:
// "secondary", "danger" or "outline"; anything else gives the plain rule.
void style_button(QWidget* widget, const QString& variant = QStringLiteral("primary"));
// Re-evaluates property-dependent style sheet rules of the widget.
void repolish_widget(QWidget* widget);
// A read-only box of several lines that reports (a check's findings, a
// notice): the rounded box of a field, its text in the reading face of labels
// rather than the bolder face of typed values, so more of it shows.
void style_report_box(QWidget* box);
// Card background for a dialog, transparent labels in the primary text colour.
void style_dialog(QWidget* dialog);

// A modal Qt colour dialog (never the platform's) starting at the given
// colour ("#007ACC" when empty or invalid). The chosen colour as "#RRGGBB" in
// upper case, or nothing when cancelled.
std::optional<QString> pick_color(QWidget* parent, const QColor& current,
                                  const QString& title = QStringLiteral("Chọn màu"));
std::optional<QString> pick_color(QWidget* parent, const QString& current,
                                  const QString& title = QStringLiteral("Chọn màu"));

// Restyles every tagged push button with the live palette, keeping its width.
// Null means the running application; without one nothing happens.
void refresh_themed_buttons(QApplication* app = nullptr);

// Pushes the live palette into every open window: application palette and
// style sheet, the shell's named containers, rounded overlays and themed
// buttons. Call after apply_theme_colors.
//
// Widgets take part by object name. The widget named "sidebarRoot" (the
// sidebar) and the one named "appTitleBar" (the title bar) have their
// `refresh_theme()` called, and every top-level window its
// `_refresh_round_overlays()` and then `_attach_round_overlays()`, where the
// class declares them Q_INVOKABLE (or as slots).
void apply_theme_to_application(QApplication* app = nullptr);
