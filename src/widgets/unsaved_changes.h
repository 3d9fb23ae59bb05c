#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QShowEvent;
class QWidget;

// Nothing a person typed is dropped without a word: a form that is closed, or
// a page that is left, with changes not yet saved asks first whether to save
// them, drop them or stay.

inline const QString UNSAVED_CHANGES_TITLE = QStringLiteral("Thay đổi chưa lưu");
inline const QString DISCARD_CHANGES_TEXT = QStringLiteral("Bỏ thay đổi");
inline const QString STAY_TEXT = QStringLiteral("Ở lại");

enum class UnsavedAnswer { Save, Discard, Stay };
// The shared question, with the form's own save button text first; Escape and
// the window's close button stay.
UnsavedAnswer ask_unsaved_changes(QWidget* parent, const QString& message, const QString& save_text);

// What the inputs inside `form` hold, one entry per input in a fixed order:
// texts, chosen items, ticks, numbers, dates, chosen files and the editable
// cells and ticks of tables and lists. Read-only inputs and anything inside a
// widget passed to UnsavedChangesGuard::ignore are left out.
QStringList form_values(const QWidget* form);

// Remembers what a form held when it was loaded or saved and tells whether it
// was changed since.
class UnsavedChangesGuard {
public:
    explicit UnsavedChangesGuard(const QWidget* form) : _form(form) {}

    // Inputs that choose what a form shows (a search box, a filter) rather
    // than what it stores; their whole subtree is left out.
    static void ignore(QWidget* widget);
    // State kept outside the inputs (a working list), compared with them.
    void set_extra_state(std::function<QString()> state) { _extra = std::move(state); }

    // The form as it is now is the saved one.
    void mark_clean();
    // Nothing to compare with until the next mark_clean: no changes.
    void forget() { _baseline.reset(); }
    bool is_watching() const { return _baseline.has_value(); }
    bool has_changes() const;

private:
    QStringList _state() const;

    const QWidget* _form;
    std::function<QString()> _extra;
    std::optional<QStringList> _baseline;
};

// Asks before a page with unsaved changes is left. `save` runs the page's own
// save and says whether everything was stored; `discard` reloads what is
// stored. True when the page may be left; always when nothing changed.
bool confirm_leaving_changes(QWidget* page, bool changed, const QString& message, const QString& save_text,
                             const std::function<bool()>& save, const std::function<void()>& discard);

// A dialog whose form is stored by a button of its own. Once watching, the
// inputs are remembered each time it opens, and closing it with changes by
// Escape, the window's close button or a button wired to reject asks first:
// "save" presses the form's save button (the dialog stays open when that
// refuses the input), "drop" closes, "stay" keeps it open. Unchanged, it
// closes without a question.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // Starts watching; `message` replaces the default question text.
    void watch_unsaved_changes(QAbstractButton* save_button, const QString& message = {});
    UnsavedChangesGuard& unsaved_changes() { return _guard; }
    bool has_unsaved_changes() const { return _guard.has_changes(); }

    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    UnsavedChangesGuard _guard{this};
    QPointer<QAbstractButton> _save_button;
    QString _message;
    bool _watching = false;
};
