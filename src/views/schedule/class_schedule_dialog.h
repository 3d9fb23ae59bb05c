#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/holiday_service.h"
#include "services/service_result.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class ScheduleService;

// The weekly slots of one existing class, with add, edit and delete, and the
// preview of the class days that its expected dates and holidays give. Each
// change is saved through the schedule service when it is made; a slot that
// clashes with another class's room is saved only after the user confirms.
class ClassScheduleDialog : public QDialog {
    Q_OBJECT
public:
    // `class_row` is the class document, for its expected dates; it may be
    // missing. The service must outlive the dialog.
    ClassScheduleDialog(ScheduleService& service, const ActorScope& actor, const QString& class_id,
                        const QString& class_name, const std::optional<Document>& class_row,
                        QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }
    QPlainTextEdit* notice_box() const { return _notice; }
    QPushButton* add_button() const { return _add; }
    QPushButton* preview_button() const { return _preview; }

private:
    void _load();
    // Silent: only the notice box changes; otherwise dropped days and errors
    // are also shown in a box.
    void _preview_holidays(bool silent);
    QWidget* _row_actions(const Document& slot);

    void _add_slot();
    void _edit_slot(const Document& slot);
    void _delete_slot(const Document& slot);
    // Saves through `save` (which takes whether to force); a clash is saved
    // only when the user confirms it. Reloads after a success.
    void _save_with_clash_check(const std::function<ServiceResult(bool force)>& save);

    ScheduleService& _service;
    HolidayService _holidays;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    Document _class_row;
    std::vector<Document> _rooms;

    QTableWidget* _table = nullptr;
    QPlainTextEdit* _notice = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _preview = nullptr;
};
