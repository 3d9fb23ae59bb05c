#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The form of one room: a new one, or the room given. "Lưu" needs a name.
class RoomDialog : public FormDialog {
    Q_OBJECT
public:
    explicit RoomDialog(const std::optional<Document>& room = std::nullopt, QWidget* parent = nullptr);

    // name, capacity, location, notes.
    Document get_data() const;

    QLineEdit* name_edit() const { return _name; }
    QSpinBox* capacity_spin() const { return _capacity; }
    QLineEdit* location_edit() const { return _location; }
    QPlainTextEdit* notes_edit() const { return _notes; }

private:
    void _save();

    QLineEdit* _name = nullptr;
    QSpinBox* _capacity = nullptr;
    QLineEdit* _location = nullptr;
    QPlainTextEdit* _notes = nullptr;
};
