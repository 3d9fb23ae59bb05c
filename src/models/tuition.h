#pragma once

#include "core/date_time.h"
#include "core/object_id.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Tuition bills (`tuition_bills`): one bill per class and start month, one
// line per student. The classes screens, the journal and the reports read the
// stored documents directly, so the field names and their order here are the
// stored format. Money is whole đồng, and every amount goes through
// parse_money on its way into a bill.
//
// A course bill (`full_course`) spans several months but is stored under its
// first month only; the months after it are kept free of other bills by the
// coverage rule (bill_covers_month), not by the unique index.

inline const QString CALC_MODE_FULL_MONTH = QStringLiteral("full_month");
inline const QString CALC_MODE_BY_ATTENDANCE = QStringLiteral("by_attendance");
inline const QString CALC_MODE_FULL_COURSE = QStringLiteral("full_course");

// In the order the bill dialogs offer them.
inline const std::vector<std::pair<QString, QString>> CALC_MODE_LABELS = {
    {CALC_MODE_FULL_MONTH, QStringLiteral("Toàn tháng (học phí tháng)")},
    {CALC_MODE_BY_ATTENDANCE, QStringLiteral("Theo điểm danh (tiền ÷ số buổi × buổi đi học)")},
    {CALC_MODE_FULL_COURSE, QStringLiteral("Toàn khóa — 1 bảng cho cả khóa (HP tháng × số tháng)")},
};

inline const QString LINE_STATUS_UNPAID = QStringLiteral("unpaid");
inline const QString LINE_STATUS_PARTIAL = QStringLiteral("partial");
inline const QString LINE_STATUS_PAID = QStringLiteral("paid");
inline const QString LINE_STATUS_EXEMPT = QStringLiteral("exempt");

// In the order the line dialog lists them.
inline const std::vector<std::pair<QString, QString>> LINE_STATUS_LABELS = {
    {LINE_STATUS_UNPAID, QStringLiteral("Chưa đóng")},
    {LINE_STATUS_PARTIAL, QStringLiteral("Đóng một phần")},
    {LINE_STATUS_PAID, QStringLiteral("Nộp hoàn thành")},
    {LINE_STATUS_EXEMPT, QStringLiteral("Miễn")},
};

inline const QString PAYMENT_METHOD_TRANSFER = QStringLiteral("transfer");
inline const QString PAYMENT_METHOD_CASH = QStringLiteral("cash");

// The empty method means none recorded. Only a cash payment has a receipt number.
inline const std::vector<std::pair<QString, QString>> PAYMENT_METHOD_LABELS = {
    {PAYMENT_METHOD_TRANSFER, QStringLiteral("Chuyển khoản")},
    {PAYMENT_METHOD_CASH, QStringLiteral("Tiền mặt")},
};

// What proves a payment: the trimmed receipt number for cash (possibly
// empty), "Chuyển khoản" for a transfer, the empty text for anything else.
QString payment_evidence_value(const QString& payment_method, const QString& receipt_number = {});

// The (year, month) pairs of a course of `course_months` months (read as a
// whole number; empty, unreadable or below 1 counts as 1) from the given
// month on, leaving out pairs before the year 2000 or outside 1..12.
std::vector<std::pair<int, int>> iter_course_months(qint64 year, qint64 month,
                                                    const Value& course_months = 1);

// The last day of the month as "dd/mm/yyyy"; empty text for a month outside
// 1..12 or a year below 1.
QString default_payment_deadline(qint64 year, qint64 month);

// Whether the bill is for that month: a course bill for every month of its
// course, any other bill for its own month. A bill whose year is not a
// number or before 2000, or whose month is outside 1..12, covers nothing.
bool bill_covers_month(const Document& bill, qint64 year, qint64 month);
// Whether any month the bill is for lies in the year.
bool bill_covers_year(const Document& bill, qint64 year);
// "Tháng 05/2025", "Khóa 05/2025", "Khóa 11/2025–01/2026"; "—" for a bill
// with no usable month.
QString format_bill_period(const Document& bill);

// One student's line of a bill, fields in their stored order.
struct TuitionLine {
    ObjectId student_id{};
    QString student_name{};
    qint64 base_amount = 0;
    qint64 present_sessions = 0;
    qint64 total_sessions = 0;
    qint64 amount_due = 0;
    qint64 amount_paid = 0;
    QString adjustment_note{};
    QString line_status = LINE_STATUS_UNPAID;
    QString payment_method{};
    QString receipt_number{};
    QString payment_evidence{};
    // Written only once a payment has been recorded.
    std::optional<DateTime> paid_at{};

    Document to_document() const;
};

// Every payment and refund on a line is kept as its own movement in the
// line's `movements` list, so money that comes in parts, or goes back, is in
// the books on the day it moved. `amount_paid` stays the sum (refunds taken
// off) and `paid_at` the time of the latest payment, for the readers of the
// stored line that know no movements.
inline const QString LINE_MOVEMENTS_FIELD = QStringLiteral("movements");
// Lines removed from a bill while they held money keep their movements here,
// so a payment never leaves the books with the line.
inline const QString REMOVED_LINES_FIELD = QStringLiteral("removed_lines");
inline const QString MOVEMENT_PAYMENT = QStringLiteral("payment");
inline const QString MOVEMENT_REFUND = QStringLiteral("refund");

struct LineMovement {
    // MOVEMENT_PAYMENT or MOVEMENT_REFUND.
    QString kind = MOVEMENT_PAYMENT;
    // Whole đồng, above 0 as recorded; a payment read to make up an amount
    // paid written without its movements may be negative.
    qint64 amount = 0;
    // A date-time as recorded; for a line stored without movements, its
    // `paid_at` as stored (possibly text, possibly nothing).
    Value at{};
    QString payment_method{};
    QString receipt_number{};
    QString recorded_by{};
    // The adjustment whose refund this is.
    QString adjustment_id{};
    // False for the payment read from a line's amount paid, which no
    // movement recorded.
    bool recorded = true;

    qint64 signed_amount() const;
    Document to_document() const;
};

// A movement as the line stores it, read without copying its texts: what
// the books need of each. `doc` is the stored movement, or null for the
// payment read from the line's amount paid (see line_movements), whose time
// is then the line's own payment time. Both live as long as the line.
struct LineMovementView {
    bool refund = false;
    qint64 amount = 0;
    // Never null; a null value when no time is stored.
    const Value* at = nullptr;
    const Document* doc = nullptr;
};
// The line's movements as line_movements reads them, in the same order.
void for_each_line_movement(const Document& line, const std::function<void(const LineMovementView&)>& visit);

// The line's movements in the order they were recorded. A line stored
// without any reads as one payment of its amount paid at its `paid_at`; a
// line whose amount paid differs from the sum of its movements (written by a
// program that knew none) reads with one more payment for the difference at
// its `paid_at`, so the movements always add up to the amount paid.
std::vector<LineMovement> line_movements(const Document& line);
// The sum of the refunds of the line's movements, of one adjustment when given.
qint64 line_refunds_moved(const Document& line, const QString& adjustment_id = {});
// Records the movement on the line: the movements read as above are stored,
// the new one after them, `amount_paid` becomes their sum (never below 0)
// and, for a payment, `paid_at` its time.
void record_line_movement(Document& line, const LineMovement& movement);

struct TuitionLineFields {
    QString student_name{};
    // Amounts: anything parse_money reads.
    Value base_amount = 0;
    // Counts: whole numbers; empty, unreadable or negative is 0.
    Value present_sessions = 0;
    Value total_sessions = 0;
    Value amount_due = 0;
    Value amount_paid = 0;
    QString adjustment_note{};
    // Unknown statuses become unpaid, unknown methods none.
    QString line_status = LINE_STATUS_UNPAID;
    QString payment_method{};
    QString receipt_number{};
};

// Throws ValidationError "Invalid student_id" for an id that is no ObjectId.
TuitionLine build_tuition_line(const Value& student_id, const TuitionLineFields& fields = {});

struct TuitionBillFields {
    // Stored only when it is a valid id.
    std::optional<QString> branch_id{};
    QString school_year{};
    QString semester{};
    QString class_name{};
    // Counts: whole numbers; empty, unreadable or negative is 0.
    Value total_sessions = 0;
    Value course_months = 0;
    Value holiday_sessions = 0;
    QString notes{};
    // Stored only when it is a valid id.
    std::optional<QString> created_by{};
    QString bank_account_id{};
    QString bank_account_number{};
    QString bank_name{};
    QString bank_bin{};
    QString bank_account_holder{};
    QString payment_deadline{};
    // Token keys of the transfer note, stored as given (callers normalise).
    QStringList transfer_note_parts{};
};

// A new open bill, not yet stored; `lines` are stored as given. An unknown
// calc mode becomes full_month. Throws ValidationError "Invalid month" for a
// month outside 1..12 or unreadable, "Invalid year" for an unreadable year
// and "Invalid class_id" for a class id that is no ObjectId: a bill without
// its class could never be found again.
Document build_tuition_bill_doc(const QString& center_id, const Value& class_id, const Value& year,
                                const Value& month, const QString& calc_mode, const Value& monthly_fee,
                                const Array& lines, const TuitionBillFields& fields = {});
Document build_tuition_bill_doc(const QString& center_id, const Value& class_id, const Value& year,
                                const Value& month, const QString& calc_mode, const Value& monthly_fee,
                                const std::vector<TuitionLine>& lines, const TuitionBillFields& fields = {});
