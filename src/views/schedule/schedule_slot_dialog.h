#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QTimeEdit;

// The form of one weekly slot of a class: day, times, subject, room and
// notes. It writes nothing; "Lưu" checks the times and accepts, and the
// caller saves `get_data` through the schedule service.
class ScheduleSlotDialog : public FormDialog {
    Q_OBJECT
public:
    // `slot` is the slot to edit, or nothing for a new one; `rooms` are the
    // room documents whose names the room box offers. The class id is kept
    // for callers that pass it; the form does not need it.
    ScheduleSlotDialog(const QString& class_id, const std::optional<Document>& slot,
                       const std::vector<Document>& rooms, QWidget* parent = nullptr);

    // day_of_week, start_time, end_time, subject, room, notes.
    Document get_data() const;

    QComboBox* day_box() const { return _day; }
    QTimeEdit* start_edit() const { return _start; }
    QTimeEdit* end_edit() const { return _end; }
    QLineEdit* subject_edit() const { return _subject; }
    QComboBox* room_box() const { return _room; }
    QLineEdit* notes_edit() const { return _notes; }

private:
    void _save();

    QComboBox* _day = nullptr;
    QTimeEdit* _start = nullptr;
    QTimeEdit* _end = nullptr;
    QLineEdit* _subject = nullptr;
    QComboBox* _room = nullptr;
    QLineEdit* _notes = nullptr;
};
