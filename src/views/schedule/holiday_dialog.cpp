/*
 * Edits one holiday in a form and hands the values back as a document; nothing is stored from
 * here. The constructor fills the fields from the given holiday or from defaults, leaving the
 * start field may pull the end date along, and the save button runs _save(), which either keeps
 * the form open or accepts it. The caller runs the dialog and reads get_data() after it was
 * accepted.
 */
#include "views/schedule/holiday_dialog.h"

#include "utils/display_dates.h"
#include "views/centers/center_form_kit.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Compared with the difference between the two dates, not with the count of days including both
// ends. From 01/01/2026, an end of 02/03/2026 is 60 days away and passes; 03/03/2026 is 61 and
// asks.
constexpr int LONG_HOLIDAY_DAYS = 60;

}  // namespace

HolidayDialog::HolidayDialog(const std::optional<Document>& holiday, QWidget* parent) : FormDialog(parent) {
    // A new holiday reads from an empty document, so the fallbacks below supply its values and one
    // path serves both adding and editing.
    const Document stored = holiday.value_or(Document());
    QVBoxLayout* root = start_center_form(
        this, holiday ? QStringLiteral("Sửa kỳ nghỉ") : QStringLiteral("Thêm kỳ nghỉ"), 440);

    QString start = stored.value(u"start_date").text().trimmed();
    // The start falls back from start_date to holiday_date and then to today, so a record that
    // holds only holiday_date still opens with its own day.
    if (start.isEmpty())
        start = stored.value(u"holiday_date").text().trimmed();
    if (start.isEmpty())
        start = today_display_date();
    QString end = stored.value(u"end_date").text().trimmed();
    // Must come after the start is settled: a record without an end becomes a one-day holiday on
    // whatever start was chosen above.
    if (end.isEmpty())
        end = start;
    QString title = stored.value(u"title").text();
    if (title.isEmpty())
        title = QStringLiteral("Kỳ nghỉ");

    auto* form = new QFormLayout();
    form->setSpacing(10);
    _start = make_date_line_edit(Value(start), false, this);
    _end = make_date_line_edit(Value(end), false, this);
    form->addRow(QStringLiteral("Ngày bắt đầu *"), _start);
    form->addRow(QStringLiteral("Ngày kết thúc *"), _end);
    _title = add_form_text_row(form, QStringLiteral("Tên kỳ nghỉ"), title);
    _notes = add_form_text_row(form, QStringLiteral("Ghi chú"), stored.value(u"notes").text());
    root->addLayout(form);

    auto* hint =
        new QLabel(QStringLiteral("Nghỉ 1 ngày: để Ngày kết thúc trùng Ngày bắt đầu. Kiểm tra đúng năm "
                                  "(vd. 24/09/2026 — không phải 2029)."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px; background: transparent;"));
    root->addWidget(hint);

    connect(_start, &QLineEdit::editingFinished, this, &HolidayDialog::_start_finished);
    QPushButton* save = add_form_footer(root, this, QStringLiteral("Lưu"));
    watch_unsaved_changes(save);
    connect(save, &QPushButton::clicked, this, &HolidayDialog::_save);
}

// Keeps the range in order while the user types. With an end of 20/09/2026, a start of 24/09/2026
// moves the end to 24/09/2026, while an end of 30/09/2026 stays. A start that can't be parsed
// leaves the end alone.
void HolidayDialog::_start_finished() {
    const std::optional<QDate> start = parse_vn_date(date_line_edit_text(_start));
    if (!start)
        return;
    const std::optional<QDate> end = parse_vn_date(date_line_edit_text(_end));
    if (!end || *end < *start)
        _end->setText(date_line_edit_text(_start));
}

// Only a blank start or a declined question keeps the form open. A date that doesn't parse skips
// the length question and the form is accepted, leaving the verdict to the service.
void HolidayDialog::_save() {
    const QString start_text = date_line_edit_text(_start);
    if (start_text.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"), QStringLiteral("Nhập ngày bắt đầu."));
        return;
    }
    const QString end_text = date_line_edit_text(_end);
    const std::optional<QDate> start = parse_vn_date(start_text);
    const std::optional<QDate> end = parse_vn_date(end_text);
    // Catches a mistyped year: 24/09/2026 to 24/09/2029 is 1096 days, so the user is asked. An end
    // before the start gives a negative number and raises no question here.
    if (start && end && start->daysTo(*end) > LONG_HOLIDAY_DAYS) {
        const QString question = QStringLiteral(
                                     "Kỳ nghỉ kéo dài %1 ngày (%2 → %3).\n\nNếu chỉ nghỉ 1 ngày, hãy đặt "
                                     "Ngày kết thúc = Ngày bắt đầu.\nTiếp tục lưu?")
                                     .arg(start->daysTo(*end))
                                     .arg(start_text, end_text);
        if (!confirm(this, QStringLiteral("Kỳ nghỉ dài"), question))
            return;
    }
    accept();
}

// Reads the fields as they stand, so a blank end is replaced by the start here too, for a user who
// cleared it after _start_finished() ran.
Document HolidayDialog::get_data() const {
    const QString start = date_line_edit_text(_start);
    const QString end = date_line_edit_text(_end);
    return Document{{QStringLiteral("start_date"), start},
                    {QStringLiteral("end_date"), end.isEmpty() ? start : end},
                    {QStringLiteral("title"), _title->text().trimmed()},
                    {QStringLiteral("notes"), _notes->text().trimmed()}};
}
