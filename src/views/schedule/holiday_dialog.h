#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>

#include <optional>

class QLineEdit;

// The form of one holiday: its first and last day, title and notes. "Lưu"
// needs a start and asks before keeping a holiday longer than 60 days; the
// service checks the dates themselves.
class HolidayDialog : public FormDialog {
    Q_OBJECT
public:
    explicit HolidayDialog(const std::optional<Document>& holiday = std::nullopt, QWidget* parent = nullptr);

    // start_date, end_date (the start when blank), title, notes.
    Document get_data() const;

    QLineEdit* start_edit() const { return _start; }
    QLineEdit* end_edit() const { return _end; }
    QLineEdit* title_edit() const { return _title; }
    QLineEdit* notes_edit() const { return _notes; }

private:
    void _start_finished();
    void _save();

    QLineEdit* _start = nullptr;
    QLineEdit* _end = nullptr;
    QLineEdit* _title = nullptr;
    QLineEdit* _notes = nullptr;
};
