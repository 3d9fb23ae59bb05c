#pragma once

#include "access/actor_scope.h"
#include "services/schedule_service.h"
#include "views/schedule/session_status.h"

#include <QDialog>
#include <QString>

class QPushButton;

// The details of one slot of the timetable on one date, with the class's
// roster, the slot's form and the class's whole schedule one click away.
class SessionDetailDialog : public QDialog {
    Q_OBJECT
public:
    // `date_label` ("dd/mm/yyyy") replaces the weekday in the time row when
    // given. The service must outlive the dialog.
    SessionDetailDialog(const TimetableEntry& entry, const ActorScope& actor, ScheduleService& service,
                        const QString& status = SESSION_UPCOMING, const QString& date_label = {},
                        QWidget* parent = nullptr);

    QPushButton* students_button() const { return _students; }
    QPushButton* edit_button() const { return _edit; }
    QPushButton* schedule_button() const { return _schedule; }

private:
    void _show_students();
    void _edit_slot();
    void _open_class_schedule();

    TimetableEntry _entry;
    ActorScope _actor;
    ScheduleService& _service;

    QPushButton* _students = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _schedule = nullptr;
};
