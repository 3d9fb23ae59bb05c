#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRect>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

// What a person sees of a window's layout, for tests that put a window at a
// size its user may give it and look for controls squeezed below their needs
// or painted over one another.

namespace layout_checks {

// A control a person reads or uses; the parts inside one (a spin box's line
// edit, a table's cell editors) belong to it.
inline bool is_control(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QProgressBar*>(widget);
}

// The size a layout must give the widget so nothing of it is cut: what its
// size policy lets it shrink to, and never less than its own minimum. An
// explicit minimum below its text does not excuse a cut text.
inline QSize needed_size(const QWidget* widget) {
    const QSizePolicy policy = widget->sizePolicy();
    const QSize hint = widget->sizeHint();
    const QSize least = widget->minimumSizeHint();
    const auto along = [](QSizePolicy::Policy p, int hint_length, int least_length) {
        if (p == QSizePolicy::Ignored)
            return 0;
        return (p & QSizePolicy::ShrinkFlag) ? least_length : std::max(hint_length, least_length);
    };
    QSize needed(along(policy.horizontalPolicy(), hint.width(), least.width()),
                 along(policy.verticalPolicy(), hint.height(), least.height()));
    needed = needed.expandedTo(widget->minimumSize());
    if (widget->hasHeightForWidth())
        needed.setHeight(std::max(widget->minimumHeight(), widget->heightForWidth(widget->width())));
    return needed.boundedTo(widget->maximumSize());
}

inline QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u'#' + widget->objectName();
    return text.isEmpty() ? name : name + QStringLiteral(" «") + text.left(40) + QStringLiteral("»");
}

// The part of the widget that its ancestors up to the window let show, in
// the window's coordinates: a field scrolled out of a scrolling body shows
// nothing.
inline QRect shown_rect(const QWidget* widget, const QWidget* window) {
    QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        rect &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    return rect & window->rect();
}

// The visible controls of the window, outermost only.
inline QList<QWidget*> controls_of(QWidget* window) {
    QList<QWidget*> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !is_control(widget))
            continue;
        bool inner = false;
        for (const QWidget* up = widget->parentWidget(); up && up != window && !inner;
             up = up->parentWidget())
            inner = is_control(up);
        if (!inner)
            found << widget;
    }
    return found;
}

// Every control given less than it needs, and every pair of controls of
// which one shows over the other.
inline QStringList layout_faults(QWidget* window) {
    QStringList faults;
    const QList<QWidget*> controls = controls_of(window);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* widget = controls[i];
        const QSize needed = needed_size(widget);
        if (widget->width() < needed.width() || widget->height() < needed.height())
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(describe(widget))
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(needed.width())
                          .arg(needed.height());
        const QRect shown = shown_rect(widget, window);
        if (shown.isEmpty())
            continue;
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (shown.intersects(shown_rect(controls[j], window)))
                faults << describe(widget) + QStringLiteral(" overlaps ") + describe(controls[j]);
    }
    return faults;
}

// Lays the window out at the size and lets it settle.
inline void settle_at(QWidget* window, const QSize& size) {
    window->resize(size);
    for (int pass = 0; pass < 3; ++pass) {
        if (QLayout* layout = window->layout())
            layout->activate();
        QCoreApplication::processEvents();
    }
}

// Shows a dialog that opens maximized, then restores it to its normal
// state: tests then put it at each size a user may give it.
inline void show_restored(QDialog& dialog) {
    dialog.show();
    QCoreApplication::processEvents();
    dialog.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
}

}  // namespace layout_checks
