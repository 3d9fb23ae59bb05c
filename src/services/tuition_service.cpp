/*
 * Creates tuition bills, one per class, for a month or a whole course. create_bills checks the
 * request as a whole, then takes each class through access, state, existing bills and fee before
 * _build_lines_for_class works out what each student owes. Those amounts come from recorded
 * attendance, from planned class days less holidays, or from the fee times the course months, and
 * then the student's adjustments are subtracted. A class that fails a check is reported and the
 * loop goes on, so one run can store some bills and pass over others. Existing bills are looked up
 * before the lines are built, and a duplicate key on insert covers a bill stored in between.
 */
#include "services/tuition_service.h"

#include "core/date_range_filter.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/bank_accounts.h"
#include "models/classroom.h"
#include "models/transfer_note.h"
#include "models/tuition.h"
#include "services/attendance_service.h"
#include "services/tuition_service_detail.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace {

constexpr int MAX_DETAILS = 5;

// Matches the key exactly, against the same table that supplies the labels, so a mode added there
// is accepted here as well.
bool is_calc_mode(const QString& mode) {
    return std::any_of(CALC_MODE_LABELS.begin(), CALC_MODE_LABELS.end(),
                       [&](const auto& entry) { return entry.first == mode; });
}

QString calc_mode_label(const QString& mode) {
    for (const auto& [key, label] : CALC_MODE_LABELS)
        if (key == mode)
            return label;
    return mode;
}

// A slot's weekday 0 (Monday) to 6; nothing for a slot without a usable day
// (a missing day must not read as Monday).
std::optional<int> slot_weekday(const Document& slot) {
    const std::optional<qint64> day = read_whole_number(slot.value(u"day_of_week"));
    if (!day || *day < 0 || *day > 6)
        return std::nullopt;
    return int(*day);
}

// The first day of the month as stored session days are: 00:00 UTC.
DateTime first_of_month(int year, int month) {
    return DateTime::from_civil(year, month, 1);
}

}  // namespace

// --- Class days and attendance ------------------------------------------

MonthClassDays TuitionService::count_holiday_sessions_for_month(const ActorScope& actor,
                                                                const QString& class_id, int year,
                                                                int month) const {
    if (month < 1 || month > 12 || year < 1)
        return {};
    // A set, so two slots on the same weekday count as one class day.
    QSet<int> weekdays;
    for (const Document& slot : _schedule.list_slots(actor, class_id))
        if (const std::optional<int> day = slot_weekday(slot))
            weekdays.insert(*day);
    if (weekdays.isEmpty())
        return {};

    // A holiday across the new year is filed under the year it starts in.
    QSet<QDate> holidays = _holidays.holiday_date_set(actor, year);
    if (month == 1)
        holidays.unite(_holidays.holiday_date_set(actor, year - 1));
    if (month == 12)
        holidays.unite(_holidays.holiday_date_set(actor, year + 1));

    // Planned days include the holidays. With Monday classes in a 30-day month that starts on a
    // Monday, the days are 1, 8, 15, 22 and 29; a holiday on the 8th gives planned 5 and holidays
    // 1.
    MonthClassDays days;
    const QDate first(year, month, 1);
    // Ends when the date rolls into the next month, so month lengths and leap years need no table.
    for (QDate day = first; day.month() == month; day = day.addDays(1)) {
        // QDate numbers Monday to Sunday 1 to 7 while slots use 0 to 6, hence the minus one.
        if (!weekdays.contains(day.dayOfWeek() - 1))
            continue;
        ++days.planned;
        if (holidays.contains(day))
            ++days.holidays;
    }
    return days;
}

std::vector<Document> TuitionService::_sessions_of_month(const QString& class_id, int year, int month) const {
    // A malformed id gives no sessions instead of an error, just like an impossible month.
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id || month < 1 || month > 12 || year < 1)
        return {};
    // Asked by date, so a month stays whole however many sessions the class
    // has had since. Older sessions may hold the day as ISO or typed text.
    const int next_year = month == 12 ? year + 1 : year;
    const int next_month = month == 12 ? 1 : month + 1;
    Document filter{{QStringLiteral("class_id"), either_id_form(*id)}};
    filter.set(QStringLiteral("$and"),
               Array{date_range_filter(QStringLiteral("session_date"), first_of_month(year, month),
                                       first_of_month(next_year, next_month))});
    // The result is sifted once more by month after the date query. This helper takes the month
    // before the year, the reverse of the order used by the methods here.
    return filter_sessions_by_month(_sessions.find_all(filter, 0, 0), month, year);
}

MonthAttendance TuitionService::count_attendance_for_month(const ActorScope& actor, const QString& class_id,
                                                           int year, int month) const {
    // A class the actor cannot reach gives the same zero result as a class without sessions.
    if (!_classes.get_class(actor, class_id))
        return {};
    MonthAttendance result;
    const std::vector<Document> sessions = _sessions_of_month(class_id, year, month);
    // Each session of the month counts, even one without records, because this number is the
    // divisor for the price of one session.
    result.sessions = qint64(sessions.size());
    for (const Document& session : sessions) {
        const Value records = session.value(u"records");
        for (const Value& record : records.as_array()) {
            const Document& entry = record.as_document();
            const QString student = trimmed_field(entry, u"student_id");
            if (student.isEmpty())
                continue;
            // Students never marked present get no entry, so readers of the map must supply 0
            // themselves, as _build_lines_for_class does.
            if (normalize_attendance_status(entry.value(u"status")) == ATTENDANCE_PRESENT)
                ++result.present[student];
        }
    }
    return result;
}

// --- Lines ----------------------------------------------------------------

ClassLines TuitionService::_build_lines_for_class(const ActorScope& actor, const Document& classroom,
                                                  const BuildLinesOptions& options) const {
    const QString class_id = field_text(classroom, u"_id");
    const std::vector<Document> students = _classes.get_class_students(actor, class_id, true);
    const bool by_attendance = options.calc_mode == CALC_MODE_BY_ATTENDANCE;
    const bool full_course = options.calc_mode == CALC_MODE_FULL_COURSE;

    // Attendance is read for the by-attendance mode alone; in the other modes sessions and every
    // present count stay 0.
    const MonthAttendance attendance =
        by_attendance ? count_attendance_for_month(actor, class_id, options.year, options.month)
                      : MonthAttendance{};
    const qint64 sessions = attendance.sessions;
    const MonthClassDays days =
        count_holiday_sessions_for_month(actor, class_id, options.year, options.month);
    // The number of sessions one month's fee is spread over: those held when billing by
    // attendance, otherwise those planned.
    qint64 base_sessions = by_attendance ? sessions : days.planned;
    // Reached only when billing by attendance with no session held, since in the other modes
    // holidays are part of the planned days. It gives the adjustments a session count other than
    // zero.
    if (base_sessions == 0 && days.holidays > 0)
        base_sessions = days.holidays;
    // The count shown on the lines and the bill. It is the sessions held where there are any,
    // otherwise the base above.
    const qint64 line_sessions = sessions != 0 ? sessions : base_sessions;

    const auto adjustments =
        _adjustments.adjustments_by_student(actor, class_id, options.year, options.month);
    const qint64 fee = parse_money(options.monthly_fee);
    const qint64 months = tuition_detail::course_month_count(options.course_months);

    ClassLines result;
    result.total_sessions = line_sessions;
    result.holiday_sessions = days.holidays;
    for (const Document& student : students) {
        const QString student_id = field_text(student, u"_id");
        const qint64 present = attendance.present.value(student_id, 0);
        qint64 amount = 0;
        qint64 base = 0;
        qint64 holiday_deduction = 0;
        QStringList notes;
        if (by_attendance) {
            // The test for 0 sessions prevents a division by zero and makes the amount 0.
            // Otherwise a fee of 1,000,000 over 8 sessions with 6 attended gives 750,000.
            amount = sessions == 0
                         ? 0
                         : tuition_detail::round_dong(double(fee) / double(sessions) * double(present));
            base = amount;
        } else if (full_course) {
            // A fee of 1,200,000 for 3 months gives 3,600,000. Holidays are not deducted in this
            // mode, although they are counted.
            amount = multiply_money(fee, months);
            base = amount;
        } else {
            // The base keeps the full fee while the amount is reduced below, so the line shows
            // both the price and what is left of it.
            base = fee;
            amount = fee;
            if (days.holidays > 0 && base_sessions > 0 && fee > 0) {
                // With a fee of 1,200,000 and 12 planned days of which 2 are holidays, 200,000 is
                // deducted and 1,000,000 remains due.
                holiday_deduction =
                    tuition_detail::round_dong(double(fee) / double(base_sessions) * double(days.holidays));
                amount = std::max<qint64>(0, fee - holiday_deduction);
                notes << QStringLiteral("Trừ %1 buổi trùng lịch nghỉ (%2)")
                             .arg(days.holidays)
                             .arg(format_money_vnd(holiday_deduction));
            }
        }

        // A shared empty list lets the reference below bind to a lasting object for students
        // without adjustments, with no copy of the list for the others.
        static const std::vector<Document> NONE;
        const auto found = adjustments.find(student_id);
        const std::vector<Document>& own = found == adjustments.end() ? NONE : found->second;
        // Adjustments are priced from the full monthly fee, not from the amount already reduced
        // for holidays. In a course they are those of the starting month, and the fee here is
        // still that of one month.
        DeductionBase deduction;
        deduction.monthly_fee = fee;
        deduction.total_sessions = base_sessions > 0 ? base_sessions : sessions;
        const qint64 adjustment_deduction =
            TuitionAdjustmentService::total_deduction_for_student(own, deduction);
        // Comes on top of the holiday deduction: 1,200,000 less 200,000 and then less 300,000
        // leaves 700,000. Deductions beyond the amount stop at 0 and leave no credit.
        if (adjustment_deduction > 0)
            amount = std::max<qint64>(0, amount - adjustment_deduction);
        // Notes are carried over even when the adjustments deduct nothing.
        for (const Document& adjustment : own)
            if (const QString note = trimmed_field(adjustment, u"notes"); !note.isEmpty())
                notes << note;

        TuitionLineFields fields;
        fields.student_name = trimmed_field(student, u"full_name");
        fields.base_amount = base;
        fields.present_sessions = present;
        fields.total_sessions = line_sessions;
        fields.amount_due = amount;
        fields.amount_paid = 0;
        fields.adjustment_note = notes.join(QStringLiteral("; "));
        // Exempt means that a deduction brought the amount to 0. A student who attended no session
        // also owes 0 but stays unpaid in status; is_line_unpaid still leaves that line out
        // because nothing is due.
        const bool exempt = amount == 0 && (adjustment_deduction > 0 || holiday_deduction > 0);
        fields.line_status = exempt ? LINE_STATUS_EXEMPT : LINE_STATUS_UNPAID;
        TuitionLine line = build_tuition_line(student.value(u"_id"), fields);
        if (exempt)
            line.payment_evidence = tuition_detail::EXEMPT_EVIDENCE;
        result.lines.push_back(line.to_document());
    }
    return result;
}

// --- Generation -----------------------------------------------------------

ServiceResult TuitionService::create_bills(const ActorScope& actor, const CreateBillsOptions& options) {
    // Refusals carry a count of 0, so callers can read the count whether or not the run got as far
    // as the classes.
    const auto refused = [](const QString& message) {
        ServiceResult result = ServiceResult::failure(message);
        result.count = 0;
        return result;
    };
    if (const std::optional<ServiceResult> refusal = _refuse_change(
            actor, QStringLiteral("Không có quyền tạo học phí."), QStringLiteral("tạo học phí")))
        return refused(refusal->message);
    if (actor.center_id.isEmpty())
        return refused(QStringLiteral("Không xác định được cơ sở."));
    if (options.class_ids.isEmpty())
        return refused(QStringLiteral("Chọn ít nhất một lớp."));
    if (!is_calc_mode(options.calc_mode))
        return refused(QStringLiteral("Cách tính học phí không hợp lệ."));

    // The caller's centre is preferred to a look-up. The empty document lets the bank account
    // check and the later account choice work without a separate case for a missing centre.
    std::optional<Document> center = options.center;
    if (!center)
        center = _centers.get_center(actor.center_id);
    if (!center)
        center = Document{};
    if (list_bank_accounts(center).empty())
        return refused(QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở."));

    const QString mode = options.calc_mode;
    const bool full_course = mode == CALC_MODE_FULL_COURSE;
    const qint64 months = tuition_detail::course_month_count(options.course_months);
    // Only a course multiplies the fee by the months and stores them, so the upper bound does not
    // concern the other modes.
    if (full_course && months > tuition_detail::MAX_COURSE_MONTHS)
        return refused(
            QStringLiteral("Số tháng của khóa phải từ 1 đến %1.").arg(tuition_detail::MAX_COURSE_MONTHS));
    // Worked out once, so all bills of a run share the same deadline.
    QString deadline = options.payment_deadline.trimmed();
    if (deadline.isEmpty())
        deadline = default_payment_deadline(options.year, options.month);
    const QStringList note_parts = normalize_transfer_note_parts(options.transfer_note_parts);
    const QString period = tuition_detail::month_year(options.year, options.month);

    qint64 created = 0;
    qint64 skipped = 0;
    QStringList details;
    // Repeated texts are kept once, so they do not use up the few places in the final message.
    const auto detail = [&details](const QString& text) {
        if (!details.contains(text))
            details << text;
    };

    // A class id given twice does no harm: the second round finds the bill just stored for the
    // period and skips it.
    for (const QString& class_id : options.class_ids) {
        const std::optional<Document> classroom = _classes.get_class(actor, class_id);
        if (!classroom) {
            detail(QStringLiteral("Không truy cập được lớp ") + class_id);
            continue;
        }
        const QString name = trimmed_field(*classroom, u"name");
        const QString label = name.isEmpty() ? class_id : name;
        const Value* active = classroom->find(u"is_active");
        // Only an explicit false makes a class inactive; a missing or non-boolean value leaves it
        // active.
        if (is_class_finished(*classroom) || (active && active->is_bool() && !active->as_bool())) {
            ++skipped;
            detail(label + QStringLiteral(": lớp đã kết thúc / đã xóa — bỏ qua"));
            continue;
        }
        if (!class_operating_in_period(*classroom, ClassPeriodFilter{options.year, options.month, {}})) {
            ++skipped;
            detail(label + QStringLiteral(": không còn học trong kỳ đã chọn — bỏ qua"));
            continue;
        }

        std::vector<Document> open_courses = _repo.find_course_bills_for_class(class_id);
        // Completed courses are dropped from the list, so they do not block new bills through the
        // checks below.
        std::erase_if(open_courses, [](const Document& bill) { return tuition_detail::is_completed(bill); });
        if (full_course) {
            // Any open course blocks another one, whether or not their months overlap. A monthly
            // bill is blocked only by a course that covers its month.
            if (!open_courses.empty()) {
                ++skipped;
                detail(QStringLiteral("Lớp «%1» đã có học phí toàn khóa (%2) — không tạo thêm.")
                           .arg(label, ::format_bill_period(open_courses.front())));
                continue;
            }
            // A course is filed under its first month, so it would take the same place as a
            // monthly bill of that month.
            if (_repo.find_by_class_period(class_id, options.year, options.month)) {
                ++skipped;
                continue;
            }
        } else {
            if (_repo.find_by_class_period(class_id, options.year, options.month)) {
                ++skipped;
                continue;
            }
            // An open course of 4 months from 11/2024 covers 02/2025 and blocks that month's bill,
            // but 03/2025 passes.
            const auto covering = std::find_if(
                open_courses.begin(), open_courses.end(),
                [&](const Document& bill) { return bill_covers_month(bill, options.year, options.month); });
            if (covering != open_courses.end()) {
                ++skipped;
                detail(QStringLiteral("Lớp «%1» đã thu theo khóa (%2) — bỏ qua tháng %3.")
                           .arg(label, ::format_bill_period(*covering), period));
                continue;
            }
        }

        // The price comes from the class, not from the request. Without one the class is reported
        // but not counted as skipped.
        const qint64 fee = parse_money(classroom->value(u"monthly_fee"));
        if (fee == 0) {
            detail(QStringLiteral("Lớp \"%1\" chưa quy định mức thu HP/tháng (cơ sở tính theo buổi / tháng / "
                                  "khóa — admin nhập khi tạo/sửa lớp).")
                       .arg(label));
            continue;
        }
        const ClassLines built = _build_lines_for_class(
            actor, *classroom, BuildLinesOptions{options.year, options.month, mode, fee, months});
        // No bill is stored for a class without students.
        if (built.lines.empty()) {
            detail(QStringLiteral("Lớp \"%1\" chưa có học viên.").arg(label));
            continue;
        }

        QString note;
        if (full_course) {
            const std::vector<std::pair<int, int>> span =
                iter_course_months(options.year, options.month, months);
            // A course of one month shows just its period; a longer one shows the first and last
            // month joined by a dash.
            QString span_text = period;
            if (span.size() > 1)
                span_text +=
                    QChar(0x2013) + tuition_detail::month_year(span.back().first, span.back().second);
            note = QStringLiteral("Toàn khóa %1 tháng (%2) × %3 — 1 bảng cho cả khóa")
                       .arg(months)
                       .arg(span_text, format_money_vnd(fee));
        } else if (mode == CALC_MODE_FULL_MONTH && built.holiday_sessions > 0) {
            note = QStringLiteral("Đã trừ %1 buổi trùng lịch nghỉ").arg(built.holiday_sessions);
        }

        // The account named in the request wins over the class's own. If both are empty, the empty
        // id goes to resolve_payment_bank, which also receives the centre and the class.
        QString account_id = options.bank_account_id.trimmed();
        if (account_id.isEmpty())
            account_id = trimmed_field(*classroom, u"bank_account_id");
        const BankSnapshot bank =
            bank_snapshot(resolve_payment_bank(center, PaymentBankOptions{nullptr, &*classroom, account_id}));

        TuitionBillFields fields;
        if (const QString branch = field_text(*classroom, u"branch_id"); !branch.isEmpty())
            fields.branch_id = branch;
        fields.school_year = field_text(*classroom, u"school_year");
        fields.semester = field_text(*classroom, u"semester");
        fields.class_name = name;
        fields.total_sessions = built.total_sessions;
        fields.course_months = full_course ? months : 0;
        // Set only for the mode in which holidays lowered the amount, so the bill does not suggest
        // a deduction that was not made.
        fields.holiday_sessions = mode == CALC_MODE_FULL_MONTH ? built.holiday_sessions : 0;
        fields.notes = note;
        // Left unset when the user is unknown, instead of holding an empty id.
        if (!actor.user_id.isEmpty())
            fields.created_by = actor.user_id;
        fields.bank_account_id = bank.bank_account_id;
        fields.bank_account_number = bank.bank_account_number;
        fields.bank_name = bank.bank_name;
        fields.bank_bin = bank.bank_bin;
        fields.bank_account_holder = bank.bank_account_holder;
        fields.payment_deadline = deadline;
        fields.transfer_note_parts = note_parts;
        // The handlers sit inside the loop, so a failed class leaves the bills already stored in
        // place and the next class is still tried. Other kinds of exception end the run.
        try {
            Document bill = build_tuition_bill_doc(actor.center_id, classroom->value(u"_id"), options.year,
                                                   options.month, mode, fee, built.lines, fields);
            _repo.insert(bill);
            // Reached only after the insert returned, so the count holds stored bills alone.
            ++created;
        } catch (const ValidationError& error) {
            detail(error.message());
        } catch (const DuplicateKeyError&) {
            // Another workstation stored the month's bill after the look-up above.
            ++skipped;
            detail(QStringLiteral("Lớp «%1» vừa được tạo học phí tháng %2 ở máy khác — bỏ qua.")
                       .arg(label, period));
        }
    }

    // One audit entry covers the whole run, and a run that stored nothing writes none.
    if (created > 0) {
        const QString what = full_course ? QStringLiteral("khóa từ %1 (%2 tháng)").arg(period).arg(months)
                                         : QStringLiteral("tháng ") + period;
        _audit.log(
            actor.user_id, {},
            QStringLiteral("Tạo học phí %1: %2 lớp (%3)").arg(what).arg(created).arg(calc_mode_label(mode)),
            tuition_detail::MODULE, {}, actor.center_id);
    }

    QStringList parts;
    if (created > 0)
        parts << (full_course ? QStringLiteral("Đã tạo %1 bảng học phí toàn khóa (1 bảng / lớp cho cả khóa).")
                              : QStringLiteral("Đã tạo %1 bảng học phí."))
                     .arg(created);
    if (skipped > 0)
        parts << QStringLiteral("Bỏ qua %1 lớp (đã có học phí kỳ này hoặc toàn khóa).").arg(skipped);
    // At most MAX_DETAILS reasons are shown, in the order they arose; the two counts above still
    // cover the whole run.
    if (!details.isEmpty())
        parts << QStringLiteral("Chi tiết: ") + details.mid(0, MAX_DETAILS).join(QStringLiteral("; "));
    // Success means at least one bill was stored. A run in which each class was skipped returns
    // false with a count of 0 and the reasons in the message.
    ServiceResult result{created > 0, parts.join(QLatin1Char(' ')), {}, created, {}, {}};
    return result;
}
