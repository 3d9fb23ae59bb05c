/*
 * Builds the date picker for a join day and reads its day back as text; both use the same
 * day-first pattern, so 5 March 2024 is shown and returned as 05/03/2024.
 */
#include "views/join_day_field.h"

#include "utils/display_dates.h"

#include <QDateEdit>

QDateEdit* make_join_day_edit(QWidget* parent) {
    auto* edit = new QDateEdit(local_today(), parent);
    edit->setObjectName(QStringLiteral("joinDayEdit"));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Room for the date in the padded style sheet of the dialogs.
    edit->setMinimumSize(160, 34);
    edit->setToolTip(
        QStringLiteral("Ngày học viên bắt đầu học lớp này; các buổi từ ngày này được điểm danh."));
    return edit;
}

QString join_day_text(const QDateEdit* edit) {
    return edit->date().toString(QStringLiteral("dd/MM/yyyy"));
}
