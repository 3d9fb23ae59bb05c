#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QCoreApplication;
class QDialog;
class QScreen;
class QWidget;

// Sizes of windows on the user's screen: dialogs cover the visible part of
// their host window or open maximized, and minimum sizes never exceed the
// screen that shows them.
namespace dialog_utils {
inline constexpr int MARGIN = 12;  // kept free on each side of the available area
inline constexpr int ABS_MIN_WIDTH = 400;
inline constexpr int ABS_MIN_HEIGHT = 320;
inline constexpr QSize DEFAULT_PREFERRED{720, 520};
}  // namespace dialog_utils

// Lets fractional scale factors (125 %, 150 %) through unrounded. Must run
// before the application object exists; the argument is ignored.
void configure_application_display(QCoreApplication* app = nullptr);

// The screen of the widget's top-level window; the primary screen for none.
QScreen* screen_for_widget(const QWidget* widget);
// The available area (without panels) of that screen; 1280 x 720 at the
// origin when there is no screen at all.
QRect available_rect(const QWidget* parent = nullptr);
QSize clamp_size_to_screen(int width, int height, const QWidget* parent = nullptr,
                           int margin = dialog_utils::MARGIN);

struct ResponsiveMinimumOptions {
    int preferred_width = dialog_utils::DEFAULT_PREFERRED.width();
    int preferred_height = dialog_utils::DEFAULT_PREFERRED.height();
};
void apply_responsive_minimum(QWidget* dialog, const QWidget* parent = nullptr,
                              ResponsiveMinimumOptions options = {});
void apply_main_window_minimum(QWidget* window);
// Places the dialog over the visible part of its host window (or centred on
// the screen without a visible host) and caps its minimum by that size.
void apply_dialog_geometry(QWidget* dialog, const QWidget* parent = nullptr);

// Gives a window a new size about its own middle, inside the screen's
// available area; a window not shown yet is only resized (it is placed when
// it opens). A maximized window is restored first.
void resize_about_middle(QWidget* window, QSize size);

struct FitDialogOptions {
    bool maximize = false;
};
// Called by dialogs when they are built; refits the dialog every time it is shown.
void fit_dialog_to_window(QDialog* dialog, QWidget* parent = nullptr, FitDialogOptions options = {});

// The area dialogs fit into: the screen's available area unless one is set
// here (a fixed work area); nothing restores the screens.
void set_available_screen_area(std::optional<QRect> area);
