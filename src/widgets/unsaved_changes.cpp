/*
 * Changes are found by comparing snapshots: form_values turns the inputs under a form into a list
 * of strings, and the guard keeps one such list as its baseline and compares a fresh one with it.
 * FormDialog takes the baseline when it is shown, asks in reject when the lists differ, and drops
 * it in done. Until mark_clean has run there is no baseline and nothing counts as changed. Pages
 * ask the same question through confirm_leaving_changes, which is told whether anything changed.
 */
#include "widgets/unsaved_changes.h"

#include "widgets/file_picker.h"
#include "widgets/message_box.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>

namespace {

// A dynamic property kept on the widget itself, so the mark goes away with the widget and no
// separate list has to follow deletions.
const char* const IGNORED = "tesmora_unsaved_ignored";

bool is_ignored(const QWidget* widget, const QWidget* form) {
    // The walk stops before the form is tested, so a mark on the form itself, or on anything above
    // it, excludes nothing.
    for (const QWidget* w = widget; w && w != form; w = w->parentWidget()) {
        if (w->property(IGNORED).toBool())
            return true;
    }
    return false;
}

// An editor that a table or list let go of is hidden and deleted later; until
// then it is still a child of the form but holds nothing the form keeps.
bool is_released_cell_editor(const QWidget* widget, const QWidget* form) {
    // isVisibleTo is also true for inputs of a form that is not on screen yet, where isVisible
    // would be false. An input on a tab that is not in front fails this test, but is still kept
    // unless an item view is found above it.
    if (widget->isVisibleTo(form))
        return false;
    // Starts at the parent, so a hidden table does not count as its own released editor.
    for (const QWidget* w = widget->parentWidget(); w && w != form; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(w))
            return true;
    }
    return false;
}

// The line edit of a combo, spin box or date edit is read through its owner.
bool is_inner_edit(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

void add_view_values(const QAbstractItemView* view, QStringList& values) {
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // With edit triggers off, a view still adds its row count and its ticks, so adding a row shows
    // up as a change even in a table whose cells cannot be typed in.
    const bool editable = view->editTriggers() != QAbstractItemView::NoEditTriggers;
    values << QStringLiteral("rows:%1").arg(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            // No parent index is given, so the top-level rows are read and the children of a
            // tree's rows are not.
            const QModelIndex index = model->index(row, column);
            const Qt::ItemFlags flags = model->flags(index);
            // A cell that is both checkable and editable adds two entries, the tick first.
            if (flags & Qt::ItemIsUserCheckable)
                values << model->data(index, Qt::CheckStateRole).toString();
            if (editable && (flags & Qt::ItemIsEditable))
                values << model->data(index, Qt::EditRole).toString();
        }
    }
}

// One entry for an input, nothing for anything else.
std::optional<QString> input_value(const QWidget* widget) {
    if (const auto* picker = qobject_cast<const FilePickerWidget*>(widget))
        return picker->file_path();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        if (edit->isReadOnly() || is_inner_edit(edit))
            return std::nullopt;
        return edit->text();
    }
    // Text and data are both kept: two choices with the same text still differ by their data, and
    // text typed into an editable combo differs although its data may not. The separator keeps
    // "ab" + "c" apart from "a" + "bc".
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText() + QChar(0x1F) + combo->currentData().toString();
    // Date and time edits come through here too, as they derive from QAbstractSpinBox.
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->isReadOnly() ? std::nullopt : std::optional<QString>(spin->text());
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))
        return static_cast<const QAbstractButton*>(widget)->isChecked() ? QStringLiteral("1")
                                                                        : QStringLiteral("0");
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        if (!group->isCheckable())
            return std::nullopt;
        return group->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->isReadOnly() ? std::nullopt : std::optional<QString>(plain->toPlainText());
    // Plain text is compared, so a change of formatting alone is not noticed.
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return rich->isReadOnly() ? std::nullopt : std::optional<QString>(rich->toPlainText());
    return std::nullopt;
}

}  // namespace

UnsavedAnswer ask_unsaved_changes(QWidget* parent, const QString& message, const QString& save_text) {
    // The answer is read as a position in this button list, where 2 is the stay button. Any result
    // other than 0 or 1 becomes Stay, so an unexpected one neither saves nor drops anything.
    const int answer = choose_in_warning(parent, UNSAVED_CHANGES_TITLE, message,
                                         {save_text, DISCARD_CHANGES_TEXT, STAY_TEXT}, 2);
    if (answer == 0)
        return UnsavedAnswer::Save;
    if (answer == 1)
        return UnsavedAnswer::Discard;
    return UnsavedAnswer::Stay;
}

// Entries are compared by position and carry no widget name, so an input added or removed while
// the form is open changes the list and counts as an edit.
QStringList form_values(const QWidget* form) {
    QStringList values;
    if (!form)
        return values;
    const QWidget* window = form->window();
    for (const QWidget* widget : form->findChildren<QWidget*>()) {
        // Pop-ups (a drop-down's list, a calendar) are read through their owner.
        if (widget->window() != window || is_ignored(widget, form) || is_released_cell_editor(widget, form))
            continue;
        // The view's child widgets are still visited by this loop, so a widget set into a cell, or
        // a cell editor that is open, adds its own entry.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
            add_view_values(view, values);
            continue;
        }
        // A file picker shows its choice in its own children.
        if (qobject_cast<const FilePickerWidget*>(widget->parentWidget()))
            continue;
        // The class name keeps different kinds of input apart: a ticked box gives "QCheckBox=1", a
        // line edit holding 1 gives "QLineEdit=1".
        if (std::optional<QString> value = input_value(widget))
            values << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('=') + *value;
    }
    return values;
}

void UnsavedChangesGuard::ignore(QWidget* widget) {
    if (widget)
        widget->setProperty(IGNORED, true);
}

QStringList UnsavedChangesGuard::_state() const {
    QStringList state = form_values(_form);
    if (_extra)
        state << _extra();
    return state;
}

void UnsavedChangesGuard::mark_clean() {
    _baseline = _state();
}

bool UnsavedChangesGuard::has_changes() const {
    // A missing baseline ends the test before the form is walked. An empty list is a real baseline
    // and differs from having none.
    return _baseline && _state() != *_baseline;
}

bool confirm_leaving_changes(QWidget* page, bool changed, const QString& message, const QString& save_text,
                             const std::function<bool()>& save, const std::function<void()>& discard) {
    if (!changed)
        return true;
    switch (ask_unsaved_changes(page, message, save_text)) {
        case UnsavedAnswer::Save:
            // The result of save decides whether the page is left, so a refused save keeps it
            // open. Unlike discard, save is called untested and must hold a function.
            return save();
        case UnsavedAnswer::Discard:
            if (discard)
                discard();
            return true;
        case UnsavedAnswer::Stay:
            break;
    }
    return false;
}

void FormDialog::watch_unsaved_changes(QAbstractButton* save_button, const QString& message) {
    _save_button = save_button;
    _message = message;
    _watching = true;
    // A dialog already on screen gets its baseline here; otherwise showEvent takes it.
    if (isVisible())
        _guard.mark_clean();
}

void FormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Taking a new baseline then would count edits already made as saved.
    if (!_watching || event->spontaneous() || _guard.is_watching())
        return;
    _guard.mark_clean();
    // Some forms fill a field right after they appear; what they hold once
    // that has run is what was loaded.
    QTimer::singleShot(0, this, [self = QPointer<FormDialog>(this)] {
        // If the dialog was closed before this ran, done has already forgotten the baseline.
        // Setting one now would make the next showEvent return early and compare the reopened form
        // with old values.
        if (self && self->isVisible())
            self->_guard.mark_clean();
    });
}

void FormDialog::reject() {
    if (_watching && isVisible() && _guard.has_changes()) {
        // The mnemonic marker is dropped, so "&Save" reads "Save" in the question. The text is
        // empty when the button no longer exists.
        const QString save_text = _save_button ? _save_button->text().remove(QLatin1Char('&')) : QString();
        const QString message =
            !_message.isEmpty() ? _message
                                : QStringLiteral("\"%1\" có thay đổi chưa được lưu. Lưu lại trước khi đóng?")
                                      .arg(windowTitle());
        const UnsavedAnswer answer = ask_unsaved_changes(this, message, save_text);
        if (answer == UnsavedAnswer::Stay)
            return;
        if (answer == UnsavedAnswer::Save) {
            // The form's own save closes the dialog, or keeps it open with its
            // warning when the input is refused.
            if (_save_button && _save_button->isEnabled())
                _save_button->click();
            // Going on to QDialog::reject would finish the dialog as rejected even when the save
            // had kept it open to show a warning.
            return;
        }
    }
    QDialog::reject();
}

void FormDialog::done(int result) {
    // QDialog sends both accept and reject through done, so either way of closing drops the
    // baseline and the next show takes a new one.
    QDialog::done(result);
    _guard.forget();
}
