/*
 * Places and sizes windows against the usable area of a screen. The sizing functions get that area
 * from available_rect, which prefers an area set by set_available_screen_area over the real
 * screen, so one override steers them all. fit_dialog_to_window prepares a dialog and attaches an
 * event filter that maximizes or refits it on each show until the dialog closes. Sizes are capped
 * by the area less a margin, but the cap itself never drops below the ABS_MIN values.
 */
#include "widgets/dialog_utils.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// An empty value means the real screen is asked. Being a local static, it is ready at first use,
// whatever the order in which globals are initialised.
std::optional<QRect>& area_override() {
    static std::optional<QRect> area;
    return area;
}

const char* const ADAPTER_PROPERTY = "_tesmoraScreenAdapter";

// Refits a dialog each time it is shown, so a dialog that opens after the
// main window moved to another screen covers it there.
class DialogScreenAdapter : public QObject {
public:
    // The application owns the adapter when there is one, otherwise the dialog does. An
    // application-owned adapter would outlive its dialog, so its deletion is tied to the dialog's
    // close or destruction.
    DialogScreenAdapter(QDialog* dialog, QWidget* parent, bool maximize)
        : QObject(QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance())
                                               : static_cast<QObject*>(dialog)),
          _dialog(dialog),
          _parent(parent),
          _maximize(maximize) {
        setObjectName(QStringLiteral("dialogScreenAdapter"));
        dialog->installEventFilter(this);
        // A dialog that is only hidden (accept, reject) never gets a close
        // event; the adapter still goes with it.
        connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
    }

    // The answer is always false: the adapter only watches, and the dialog still handles its own
    // events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog may be half destroyed when its last events arrive: compare
        // objects, and reach the dialog only while it still is one.
        if (_dialog.isNull() || watched != _dialog.data())
            return false;
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                if (_maximize)
                    dialog->showMaximized();
                else
                    apply_dialog_geometry(dialog, _parent);
            }
        } else if (event->type() == QEvent::Close) {
            watched->removeEventFilter(this);
            _dialog.clear();
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QObject> _dialog;
    QPointer<QWidget> _parent;
    bool _maximize;
};

}  // namespace

void configure_application_display(QCoreApplication*) {
    // Qt 6 rounds nothing by default, but the policy must be set before the
    // application object exists to count; stating it keeps 125 % and 150 % exact.
    if (!QCoreApplication::instance())
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

// The native window knows its screen best, but it exists only once the window has been created.
// Before that the centre of the frame decides, and a centre that lies on no screen leads to the
// primary one.
QScreen* screen_for_widget(const QWidget* widget) {
    if (widget) {
        const QWidget* top = widget->window();
        if (const QWindow* handle = top->windowHandle()) {
            if (QScreen* screen = handle->screen())
                return screen;
        }
        if (QScreen* screen = QGuiApplication::screenAt(top->frameGeometry().center()))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QRect available_rect(const QWidget* parent) {
    if (area_override())
        return *area_override();
    if (QScreen* screen = screen_for_widget(parent))
        return screen->availableGeometry();
    // Reached only when there is no screen at all, so callers still get a usable area.
    return QRect(0, 0, 1280, 720);
}

// Only ever limits, never enlarges: with a margin of 20 on a 1280 by 720 area, a request for 1400
// by 500 gives 1240 by 500, as long as the ABS_MIN values are lower than those limits.
QSize clamp_size_to_screen(int width, int height, const QWidget* parent, int margin) {
    const QRect area = available_rect(parent);
    return {std::min(width, std::max(dialog_utils::ABS_MIN_WIDTH, area.width() - 2 * margin)),
            std::min(height, std::max(dialog_utils::ABS_MIN_HEIGHT, area.height() - 2 * margin))};
}

void apply_responsive_minimum(QWidget* dialog, const QWidget* parent, ResponsiveMinimumOptions options) {
    if (!dialog)
        return;
    const QRect area = available_rect(parent);
    // A preferred size too big for the area is lowered so the window can still fit: 1300 wide on a
    // 1280 area becomes 1256, provided ABS_MIN_WIDTH is below that.
    dialog->setMinimumSize(
        std::min(options.preferred_width, std::max(dialog_utils::ABS_MIN_WIDTH, area.width() - 24)),
        std::min(options.preferred_height, std::max(dialog_utils::ABS_MIN_HEIGHT, area.height() - 24)));
}

void apply_main_window_minimum(QWidget* window) {
    if (!window)
        return;
    const QRect area = available_rect(window);
    // The minimum width moves between 960 and 1024: an area 1280 wide gives 1024, one of 1000
    // gives 976, and one of 900 still gives 960. The height moves between 560 and 640 in the same
    // way.
    window->setMinimumSize(std::min(1024, std::max(960, area.width() - 24)),
                           std::min(640, std::max(560, area.height() - 24)));
}

void apply_dialog_geometry(QWidget* dialog, const QWidget* parent) {
    if (!dialog)
        return;
    const QRect area = available_rect(parent);
    // Without a parent the active window serves as host, which may be null; then, or when the host
    // is hidden, the dialog is centred on the area instead.
    const QWidget* host = parent ? parent->window() : QApplication::activeWindow();

    QRect fitted;
    if (host && host->isVisible()) {
        // Exactly over the part of the host window that is on the screen.
        const QRect frame = host->frameGeometry();
        const int left = std::max(frame.left(), area.left());
        const int top = std::max(frame.top(), area.top());
        const int right = std::min(frame.right(), area.right());
        const int bottom = std::min(frame.bottom(), area.bottom());
        // QRect's right and bottom are inclusive, hence the + 1: edges 0 and 1279 make 1280. A
        // host lying wholly outside the area gives a width or height of zero or less, which the
        // ABS_MIN values replace.
        const QSize size = clamp_size_to_screen(std::max(dialog_utils::ABS_MIN_WIDTH, right - left + 1),
                                                std::max(dialog_utils::ABS_MIN_HEIGHT, bottom - top + 1),
                                                parent, dialog_utils::MARGIN);
        fitted = QRect(QPoint(left, top), size);
    } else {
        const QSize size =
            clamp_size_to_screen(area.width() - 2 * dialog_utils::MARGIN,
                                 area.height() - 2 * dialog_utils::MARGIN, parent, dialog_utils::MARGIN);
        fitted = QRect(QPoint(0, 0), size);
        fitted.moveCenter(area.center());
    }
    dialog->setGeometry(fitted);

    // A minimum of 0 means none was set, so the default stands in. Either is then capped at the
    // fitted size, so the new minimum does not force the dialog larger than the place just
    // computed for it.
    const int own_width =
        dialog->minimumWidth() > 0 ? dialog->minimumWidth() : dialog_utils::DEFAULT_PREFERRED.width();
    const int own_height =
        dialog->minimumHeight() > 0 ? dialog->minimumHeight() : dialog_utils::DEFAULT_PREFERRED.height();
    apply_responsive_minimum(dialog, parent,
                             {.preferred_width = std::min(own_width, fitted.width()),
                              .preferred_height = std::min(own_height, fitted.height())});
}

void fit_dialog_to_window(QDialog* dialog, QWidget* parent, FitDialogOptions options) {
    if (!dialog)
        return;
    // Changed only when missing, because Qt hides a visible window when its flags are set.
    if (!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
        dialog->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // A maximized dialog may be restored down to 720×480, or to its own
    // larger minimum where it has one: below that its layout would be
    // squeezed until its controls are painted over each other.
    if (options.maximize)
        apply_responsive_minimum(dialog, parent,
                                 {.preferred_width = std::max(720, dialog->minimumWidth()),
                                  .preferred_height = std::max(480, dialog->minimumHeight())});
    else
        apply_dialog_geometry(dialog, parent);
    // The property keeps a second call from adding another filter, so the parent and maximize
    // choice of the first call stay in force. Maximizing itself happens in the adapter when the
    // dialog is shown.
    if (!dialog->property(ADAPTER_PROPERTY).toBool()) {
        dialog->setProperty(ADAPTER_PROPERTY, true);
        new DialogScreenAdapter(dialog, parent, options.maximize);
    }
}

void resize_about_middle(QWidget* window, QSize size) {
    // A hidden window has no position on screen worth keeping, so only its size changes.
    if (!window->isVisible()) {
        window->resize(size);
        return;
    }
    // Taken before showNormal, which moves the frame back to its restored place and would lose the
    // middle the user sees.
    const QPoint middle = window->frameGeometry().center();
    if (window->isMaximized() || window->isFullScreen())
        window->showNormal();
    window->resize(size);
    // Read again after resizing, since resize sets the size without the title bar and borders
    // while the frame includes them.
    QRect frame = window->frameGeometry();
    frame.moveCenter(middle);
    const QRect area = available_rect(window);
    // An 800 wide frame on an area from 0 to 1279 may start anywhere from 0 to 480. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow; a
    // frame larger than the area then sits at its left and top edges.
    frame.moveLeft(
        std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(
        std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    window->move(frame.topLeft());
}

// Passing nullopt returns to the real screen. Windows already placed stay as they are until they
// are next fitted.
void set_available_screen_area(std::optional<QRect> area) {
    area_override() = area;
}
