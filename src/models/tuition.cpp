/*
 * Builds the documents of tuition bills and their student lines, works out which months a bill
 * stands for, and keeps the record of money moving on a line. Unreadable counts become 0, while a
 * bad id or month throws before a document is made. The month questions share one path: read the
 * bill's start month, then spread it over the course when the bill is for a full course. The
 * movement functions rest on for_each_line_movement, which reconciles the stored movements with
 * `amount_paid`; record_line_movement writes that reconciled list back with one movement more.
 */
#include "models/tuition.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/model_helpers.h"
#include "utils/display_dates.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A whole number as stored or typed: nothing, false, 0 and empty text count
// as 0, true as 1; otherwise read_whole_number.
std::optional<qint64> read_whole(const Value& value) {
    // Falsy values are settled first, so an empty field is a readable 0 and nullopt is left for
    // content that is present but is no whole number.
    if (!value.truthy())
        return 0;
    if (value.is_bool())
        return 1;
    return read_whole_number(value);
}

// Unreadable and negative counts both end as 0, so a stored count is never below 0: -3 gives 0,
// and so does text that is no number.
qint64 count_field(const Value& value) {
    return std::max<qint64>(read_whole(value).value_or(0), 0);
}

// Takes the year first but writes the month first: (2025, 5) gives "05/2025".
QString month_year(qint64 year, qint64 month) {
    return two_digits(month) + u'/' + QString::number(year);
}

// The numbers as read, not yet checked: year 0 or month 13 can stand here, so callers that need a
// real month test it with usable_month.
struct BillMonth {
    qint64 year = 0;
    qint64 month = 0;
};

// The bill's own year and month, when both are numbers.
std::optional<BillMonth> bill_month(const Document& bill) {
    const std::optional<qint64> year = read_whole(bill["year"]);
    const std::optional<qint64> month = read_whole(bill["month"]);
    if (!year || !month)
        return std::nullopt;
    return BillMonth{*year, *month};
}

// The year 2000 is the same lower bound that iter_course_months applies, so a start month refused
// here would not appear in a course span either.
bool usable_month(const BillMonth& m) {
    return m.year >= 2000 && m.month >= 1 && m.month <= 12;
}

bool is_course_bill(const Document& bill) {
    return bill["calc_mode"].text() == CALC_MODE_FULL_COURSE;
}

std::vector<std::pair<int, int>> course_span(const Document& bill, const BillMonth& start) {
    return iter_course_months(start.year, start.month, bill["course_months"]);
}

bool is_leap_year(qint64 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

// The method is matched exactly after trimming. A receipt number passed with a transfer is
// ignored, since the fixed text is the whole evidence there.
QString payment_evidence_value(const QString& payment_method, const QString& receipt_number) {
    const QString method = payment_method.trimmed();
    if (method == PAYMENT_METHOD_CASH)
        return receipt_number.trimmed();
    if (method == PAYMENT_METHOD_TRANSFER)
        return QStringLiteral("Chuyển khoản");
    return {};
}

// Walks the calendar one month per step, so 11/2025 with 3 months gives (2025, 11), (2025, 12),
// (2026, 1). Pairs left out still use up a step: 11/1999 with 3 months gives (2000, 1) alone.
std::vector<std::pair<int, int>> iter_course_months(qint64 year, qint64 month, const Value& course_months) {
    // A course is never longer than a few years; the cap keeps a corrupt
    // count from looping for ever.
    constexpr qint64 MAX_COURSE_MONTHS = 1200;
    // Empty text reads as 0 and is lifted to 1 by the clamp, while unreadable text gets its 1 from
    // value_or.
    const qint64 count = std::clamp<qint64>(read_whole(course_months).value_or(1), 1, MAX_COURSE_MONTHS);
    std::vector<std::pair<int, int>> months;
    qint64 y = year;
    qint64 m = month;
    for (qint64 step = 0; step < count; ++step) {
        // The upper bound on the year keeps the narrowing to int below from changing the value.
        if (m >= 1 && m <= 12 && y >= 2000 && y <= std::numeric_limits<int>::max())
            months.emplace_back(int(y), int(m));
        ++m;
        if (m > 12) {
            m = 1;
            ++y;
        }
    }
    return months;
}

QString default_payment_deadline(qint64 year, qint64 month) {
    // Must come before the table lookup, which uses month - 1 as its index.
    if (month < 1 || month > 12 || year < 1)
        return {};
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February of a leap year is the one case the table can't hold: 02/2024 gives "29/02/2024",
    // while 02/2100 gives "28/02/2100" because 2100 is not divisible by 400.
    const int last = month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
    return two_digits(last) + u'/' + two_digits(month) + u'/' + QString::number(year);
}

// A course bill is tested against every month of its span, so one stored under 11/2025 with 3
// months also answers true for 01/2026. Other bills ignore `course_months` and match their own
// month only.
bool bill_covers_month(const Document& bill, qint64 year, qint64 month) {
    const std::optional<BillMonth> start = bill_month(bill);
    if (!start || !usable_month(*start))
        return false;
    if (!is_course_bill(bill))
        return start->year == year && start->month == month;
    for (const auto& [y, m] : course_span(bill, *start))
        if (y == year && m == month)
            return true;
    return false;
}

bool bill_covers_year(const Document& bill, qint64 year) {
    const std::optional<BillMonth> start = bill_month(bill);
    if (!start)
        return false;
    if (!is_course_bill(bill))
        return start->year == year;
    // A course can touch more than one year: 11/2025 with 3 months covers both 2025 and 2026.
    for (const auto& [y, m] : course_span(bill, *start))
        if (y == year)
            return true;
    return false;
}

QString format_bill_period(const Document& bill) {
    const std::optional<BillMonth> start = bill_month(bill);
    if (!start || !usable_month(*start))
        return QStringLiteral("—");
    if (!is_course_bill(bill))
        return QStringLiteral("Tháng ") + month_year(start->year, start->month);
    const std::vector<std::pair<int, int>> span = course_span(bill, *start);
    const QString first = month_year(span.front().first, span.front().second);
    // A one-month course shows its month once instead of a range with equal ends.
    if (span.size() == 1)
        return QStringLiteral("Khóa ") + first;
    return QStringLiteral("Khóa ") + first + u'–' + month_year(span.back().first, span.back().second);
}

Document TuitionLine::to_document() const {
    Document doc{
        {QStringLiteral("student_id"), student_id},
        {QStringLiteral("student_name"), student_name},
        {QStringLiteral("base_amount"), base_amount},
        {QStringLiteral("present_sessions"), present_sessions},
        {QStringLiteral("total_sessions"), total_sessions},
        {QStringLiteral("amount_due"), amount_due},
        {QStringLiteral("amount_paid"), amount_paid},
        {QStringLiteral("adjustment_note"), adjustment_note},
        {QStringLiteral("line_status"), line_status},
        {QStringLiteral("payment_method"), payment_method},
        {QStringLiteral("receipt_number"), receipt_number},
        {QStringLiteral("payment_evidence"), payment_evidence},
    };
    // The key is left out altogether when there is no payment time, rather than stored as null.
    if (paid_at)
        doc.set(QStringLiteral("paid_at"), *paid_at);
    return doc;
}

// Normalises the fields of one line. Only a bad student id is an error; an unknown status or
// method falls back to a default. `paid_at` is left unset, so a new line is stored without it even
// when an amount paid is given.
TuitionLine build_tuition_line(const Value& student_id, const TuitionLineFields& fields) {
    const std::optional<ObjectId> id = to_object_id(student_id);
    if (!id)
        throw ValidationError(QStringLiteral("Invalid student_id"));
    const QString status = fields.line_status.trimmed();
    const QString method = fields.payment_method.trimmed();

    TuitionLine line;
    line.student_id = *id;
    line.student_name = fields.student_name.trimmed();
    line.base_amount = parse_money(fields.base_amount);
    line.present_sessions = count_field(fields.present_sessions);
    line.total_sessions = count_field(fields.total_sessions);
    line.amount_due = parse_money(fields.amount_due);
    line.amount_paid = parse_money(fields.amount_paid);
    line.adjustment_note = fields.adjustment_note.trimmed();
    line.line_status = is_key_of(LINE_STATUS_LABELS, status) ? status : LINE_STATUS_UNPAID;
    line.payment_method = is_key_of(PAYMENT_METHOD_LABELS, method) ? method : QString();
    // Looks at the checked method on the line, not the raw field, so it has to follow the method's
    // assignment. The evidence comes last because it needs both: a transfer given with receipt
    // "12" ends with an empty receipt and "Chuyển khoản" as evidence.
    line.receipt_number =
        line.payment_method == PAYMENT_METHOD_CASH ? fields.receipt_number.trimmed() : QString();
    line.payment_evidence = payment_evidence_value(line.payment_method, line.receipt_number);
    return line;
}

// All checks run before the document is begun, in the order year, month, class, so with several
// bad inputs the first of these decides the message.
Document build_tuition_bill_doc(const QString& center_id, const Value& class_id, const Value& year,
                                const Value& month, const QString& calc_mode, const Value& monthly_fee,
                                const Array& lines, const TuitionBillFields& fields) {
    const QString mode = calc_mode.trimmed();
    const std::optional<qint64> bill_year = read_whole(year);
    if (!bill_year)
        throw ValidationError(QStringLiteral("Invalid year"));
    const std::optional<qint64> bill_month_number = read_whole(month);
    // An empty month reads as 0 and is refused here together with the unreadable ones.
    if (!bill_month_number || *bill_month_number < 1 || *bill_month_number > 12)
        throw ValidationError(QStringLiteral("Invalid month"));
    const std::optional<ObjectId> class_oid = to_object_id(class_id);
    if (!class_oid)
        throw ValidationError(QStringLiteral("Invalid class_id"));

    Array parts;
    for (const QString& part : fields.transfer_note_parts)
        parts.push_back(part);

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("class_id"), *class_oid);
    doc.set(QStringLiteral("class_name"), fields.class_name.trimmed());
    doc.set(QStringLiteral("school_year"), fields.school_year.trimmed());
    doc.set(QStringLiteral("semester"), fields.semester.trimmed());
    doc.set(QStringLiteral("year"), *bill_year);
    doc.set(QStringLiteral("month"), *bill_month_number);
    doc.set(QStringLiteral("calc_mode"), is_key_of(CALC_MODE_LABELS, mode) ? mode : CALC_MODE_FULL_MONTH);
    doc.set(QStringLiteral("monthly_fee"), parse_money(monthly_fee));
    doc.set(QStringLiteral("total_sessions"), count_field(fields.total_sessions));
    doc.set(QStringLiteral("course_months"), count_field(fields.course_months));
    doc.set(QStringLiteral("holiday_sessions"), count_field(fields.holiday_sessions));
    doc.set(QStringLiteral("lines"), lines);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("status"), QStringLiteral("open"));
    doc.set(QStringLiteral("bank_account_id"), fields.bank_account_id.trimmed());
    doc.set(QStringLiteral("bank_account_number"), fields.bank_account_number.trimmed());
    doc.set(QStringLiteral("bank_name"), fields.bank_name.trimmed());
    doc.set(QStringLiteral("bank_bin"), fields.bank_bin.trimmed());
    doc.set(QStringLiteral("bank_account_holder"), fields.bank_account_holder.trimmed());
    doc.set(QStringLiteral("payment_deadline"), fields.payment_deadline.trimmed());
    doc.set(QStringLiteral("transfer_note_parts"), parts);
    // A creator id that can't be read is left out without an error, since the bill is usable
    // without it.
    if (fields.created_by)
        if (const std::optional<ObjectId> user = to_object_id(QStringView(*fields.created_by)))
            doc.set(QStringLiteral("created_by"), *user);
    return doc;
}

// Converts the lines to their stored form and hands over to the overload above, so both ways of
// building a bill share the same checks and fields.
Document build_tuition_bill_doc(const QString& center_id, const Value& class_id, const Value& year,
                                const Value& month, const QString& calc_mode, const Value& monthly_fee,
                                const std::vector<TuitionLine>& lines, const TuitionBillFields& fields) {
    Array stored;
    stored.reserve(qsizetype(lines.size()));
    for (const TuitionLine& line : lines)
        stored.push_back(line.to_document());
    return build_tuition_bill_doc(center_id, class_id, year, month, calc_mode, monthly_fee, stored, fields);
}

// Refunds are kept as positive amounts and the kind carries the direction; a payment that is
// already negative keeps its sign.
qint64 LineMovement::signed_amount() const {
    return kind == MOVEMENT_REFUND ? -amount : amount;
}

// `recorded` is not stored. A payment that was only implied by the amount paid therefore reads
// back as a recorded one once it has been written.
Document LineMovement::to_document() const {
    Document doc{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("at"), at},
        {QStringLiteral("payment_method"), payment_method},
        {QStringLiteral("receipt_number"), receipt_number},
        {QStringLiteral("recorded_by"), recorded_by},
    };
    if (!adjustment_id.isEmpty())
        doc.set(QStringLiteral("adjustment_id"), adjustment_id);
    return doc;
}

namespace {

QString line_text(const Document& doc, QStringView key) {
    const Value value = doc.value(key);
    return value.is_null() ? QString() : value.text().trimmed();
}

// Gives movements without a time something to point at, so `at` in a view can be dereferenced
// without a test.
const Value NO_MOVEMENT_TIME;

}  // namespace

// Visits the stored movements first, then at most one implied payment for whatever `amount_paid`
// holds beyond them. The views point into the line, so `visit` must not change the line or keep a
// view longer than the line lives.
void for_each_line_movement(const Document& line, const std::function<void(const LineMovementView&)>& visit) {
    // One look at the line's fields finds all that the movements need: the
    // books read every line of every bill.
    const Value* stored = nullptr;
    const Value* amount_paid = nullptr;
    const Value* times[3] = {nullptr, nullptr, nullptr};  // paid_at, payment_at, collected_at
    static const QString AMOUNT_PAID = QStringLiteral("amount_paid");
    static const QString TIMES[3] = {QStringLiteral("paid_at"), QStringLiteral("payment_at"),
                                     QStringLiteral("collected_at")};
    for (const auto& [key, value] : line) {
        if (key == LINE_MOVEMENTS_FIELD)
            stored = &value;
        else if (key == AMOUNT_PAID)
            amount_paid = &value;
        else
            for (int i = 0; i < 3; ++i)
                if (key == TIMES[i])
                    times[i] = &value;
    }
    qint64 sum = 0;
    bool any = false;
    // Anything but a list counts as no movements, and the line is then read from its amount paid.
    if (stored && stored->is_array()) {
        for (const Value& item : stored->as_array()) {
            if (!item.is_document())
                continue;
            const Document& doc = item.as_document();
            LineMovementView movement;
            movement.amount = parse_money(doc.value(u"amount"));
            // Zero amounts are passed over without setting `any`, so a list holding nothing else
            // is treated like an empty one.
            if (movement.amount == 0)
                continue;
            // Any kind other than refund, even a missing one, counts as a payment.
            movement.refund = line_text(doc, u"kind") == MOVEMENT_REFUND;
            const Value* at = doc.find(u"at");
            movement.at = at ? at : &NO_MOVEMENT_TIME;
            movement.doc = &doc;
            sum = add_money(sum, movement.refund ? -movement.amount : movement.amount);
            any = true;
            visit(movement);
        }
    }
    // Read signed, as the journal always read the amount of a line that
    // kept no movements.
    const qint64 paid = amount_paid ? parse_signed_money(*amount_paid) : 0;
    LineMovementView implicit;
    if (!any) {
        implicit.amount = paid;
    } else {
        // Refunds beyond what came in read as nothing held, not as a debt.
        const qint64 held = std::max<qint64>(sum, 0);
        // With 500000 paid and movements summing to 300000, the implied payment is 200000; with
        // 300000 paid and a sum of 500000 it is -200000.
        implicit.amount = add_money(std::max<qint64>(paid, 0), -held);
    }
    if (implicit.amount == 0)
        return;
    // The line's own payment time: the first of its times that is set.
    implicit.at = &NO_MOVEMENT_TIME;
    // The order is that of the array, not of the fields in the line: `paid_at` wins over
    // `payment_at`, and that over `collected_at`. An empty value is passed over in favour of the
    // next.
    for (const Value* at : times)
        if (at && at->truthy()) {
            implicit.at = at;
            break;
        }
    visit(implicit);
}

// Copies each view into a movement of its own, so the result stays valid after the line changes.
// record_line_movement depends on that.
std::vector<LineMovement> line_movements(const Document& line) {
    std::vector<LineMovement> movements;
    for_each_line_movement(line, [&](const LineMovementView& view) {
        LineMovement movement;
        movement.kind = view.refund ? MOVEMENT_REFUND : MOVEMENT_PAYMENT;
        movement.amount = view.amount;
        movement.at = *view.at;
        // An implied payment has no document of its own, so its method and receipt number come
        // from the line.
        const Document& source = view.doc ? *view.doc : line;
        movement.payment_method = line_text(source, u"payment_method");
        movement.receipt_number = line_text(source, u"receipt_number");
        if (view.doc) {
            movement.recorded_by = line_text(*view.doc, u"recorded_by");
            movement.adjustment_id = line_text(*view.doc, u"adjustment_id");
        } else {
            movement.recorded = false;
        }
        movements.push_back(std::move(movement));
    });
    return movements;
}

// The total is positive, as refunds are stored without a sign. An empty adjustment id takes in
// every refund, including those tied to no adjustment.
qint64 line_refunds_moved(const Document& line, const QString& adjustment_id) {
    qint64 total = 0;
    for (const LineMovement& movement : line_movements(line))
        if (movement.kind == MOVEMENT_REFUND &&
            (adjustment_id.isEmpty() || movement.adjustment_id == adjustment_id))
            total = add_money(total, movement.amount);
    return total;
}

// Reads the movements before touching the line, because the implied payment is worked out from the
// old `amount_paid`. A line with 300000 paid and no movements, given a payment of 200000, ends
// with two stored movements and 500000 paid. Status, method and receipt number of the line itself
// stay as they were.
void record_line_movement(Document& line, const LineMovement& movement) {
    std::vector<LineMovement> movements = line_movements(line);
    movements.push_back(movement);
    Array stored;
    qint64 sum = 0;
    for (const LineMovement& item : movements) {
        stored.push_back(item.to_document());
        sum = add_money(sum, item.signed_amount());
    }
    line.set(LINE_MOVEMENTS_FIELD, stored);
    // Refunds greater than the payments leave 0 here, though the stored movements keep their full
    // amounts.
    line.set(QStringLiteral("amount_paid"), std::max<qint64>(sum, 0));
    // A refund leaves `paid_at` alone, so it goes on naming a payment; a payment without a time
    // does not wipe the one already there.
    if (movement.kind == MOVEMENT_PAYMENT && movement.amount > 0 && movement.at.truthy())
        line.set(QStringLiteral("paid_at"), movement.at);
}
