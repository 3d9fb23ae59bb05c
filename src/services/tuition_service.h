#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/attendance_repository.h"
#include "repositories/tuition_repository.h"
#include "services/audit_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/holiday_service.h"
#include "services/schedule_service.h"
#include "services/service_result.h"
#include "services/tuition_adjustment_service.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The most bills a screen list shows; reports and exports pass 0 to read all.
inline constexpr qint64 BILL_LIST_LIMIT = 500;

struct CreateBillsOptions {
    QStringList class_ids{};
    int year = 0;
    int month = 0;
    QString calc_mode{};
    // A whole number; empty or below 1 counts as 1.
    Value course_months = 1;
    // Empty: each class's own account, else the center's default.
    QString bank_account_id{};
    // The center document when the caller has it; read otherwise.
    std::optional<Document> center{};
    // Empty: the last day of the month.
    QString payment_deadline{};
    // Token keys, or text of them; the default parts when none is known.
    Value transfer_note_parts{};
};

struct BuildLinesOptions {
    int year = 0;
    int month = 0;
    QString calc_mode{};
    Value monthly_fee = 0;
    Value course_months = 1;
};

// The lines of one class's bill with the session base and the holiday class
// days they were computed from.
struct ClassLines {
    Array lines{};
    qint64 total_sessions = 0;
    qint64 holiday_sessions = 0;
};

// The attendance sessions of a month and, per student id, those in which the
// student was present.
struct MonthAttendance {
    qint64 sessions = 0;
    QMap<QString, qint64> present{};
};

// The class days of a month from the weekly slots, and how many fall on holidays.
struct MonthClassDays {
    qint64 planned = 0;
    qint64 holidays = 0;
};

struct UpdateLineOptions {
    Value amount_due{};
    QString adjustment_note{};
    std::optional<Value> amount_paid{};
    // One of the line statuses; nothing lets the amounts decide.
    std::optional<QString> line_status{};
    // Given (even empty): the payment is recorded with it; nothing keeps the line's own.
    std::optional<QString> payment_method{};
    QString receipt_number{};
    // The line as the editing form read it: given, the edit is written only
    // while the stored line is still this one, so a payment recorded
    // meanwhile on another machine is never overwritten.
    std::optional<Document> read_line{};
};

struct MarkPaidOptions {
    QString payment_method{};
    QString receipt_number{};
    // As in UpdateLineOptions: the amount confirmed is the one the form showed.
    std::optional<Document> read_line{};
};

// What the money on a line allows an edit to do.
struct LineMoney {
    // What of the stored payment is still held and not owed back.
    qint64 unrefunded = 0;
    // Refunds handed back through adjustments that the line's movements do
    // not show yet (lines written before movements were kept).
    qint64 refunded_unmoved = 0;
    // Who records a movement.
    QString recorded_by{};
};

struct BillBankAccountOptions {
    QString bank_account_id{};
    std::optional<Document> center{};
};

struct ListBillsOptions {
    QString school_year{};
    QString semester{};
    QString keyword{};
    // Nothing (or 0) means any.
    std::optional<int> year{};
    std::optional<int> month{};
    bool include_completed = false;
    // Applied after every filter; 0 reads every matching bill.
    qint64 limit = BILL_LIST_LIMIT;
    // Further conditions of the caller, decided in the query.
    Document where{};
};

struct ListUnpaidLinesOptions {
    QString school_year{};
    QString semester{};
    QString keyword{};
    std::optional<int> year{};
    std::optional<int> month{};
    // The bills read, as in ListBillsOptions.
    qint64 limit = BILL_LIST_LIMIT;
};

struct ListFullyPaidBillsOptions {
    QString keyword{};
    std::optional<int> year{};
    std::optional<int> month{};
    qint64 limit = BILL_LIST_LIMIT;
};

// One line that still owes money, with its bill.
struct UnpaidLine {
    QString bill_id;
    Document bill;
    Document line;
    QString student_id;
    QString student_name;
    QString class_id;
    QString class_name;
    int year = 0;
    int month = 0;
    QString period;
    qint64 amount_due = 0;
    qint64 amount_paid = 0;
    qint64 amount_remain = 0;
    QString line_status;
    QString adjustment_note;
};

struct BillTotals {
    qint64 students = 0;
    qint64 due = 0;
    qint64 paid = 0;
    // What the lines still owe, each line's shortfall on its own.
    qint64 remain = 0;
};

// Reads a bill as the store holds it now and writes its lines back only while
// they are still the ones read, so two workstations paying lines of one bill
// never undo each other's payment.
class TuitionBillWriter : public TuitionRepository {
public:
    // Skips read routing: the condition must compare against the copy that is written.
    std::optional<Document> read_current(const ObjectId& id) const;
    // Sets the lines and the other fields; false when the stored lines are no
    // longer `read_lines` (or the bill is gone).
    // `read_removed`: the removed lines as read (nothing when the bill had none).
    bool write_lines_if_unchanged(const ObjectId& id, const Value& read_lines, const Array& lines,
                                  const Document& other_fields, const Value* read_removed = nullptr);

    // Returns a result to end the change with (a refusal, or an answer that
    // needs no write); nothing to write the lines and `other_fields`.
    using LinesEdit = std::function<std::optional<ServiceResult>(const Document& bill, Array& lines,
                                                                 Document& other_fields)>;
    // Applies the edit to the bill as stored now and writes it only while the
    // lines are still those it read, reading again after a concurrent change.
    // Nothing when written.
    std::optional<ServiceResult> change_lines(const ObjectId& id, const LinesEdit& edit);
};

// The tuition bills: generation per class and month, the changes made to a
// bill afterwards (roster, lines, payments, completion, deletion, account)
// and the reads of the tuition screens and reports. Changes need the tuition
// right (owners, administrators, accountants, staff) and a bill of the
// actor's center and campus; the group administrator only reads.
class TuitionService {
public:
    TuitionService() = default;

    // --- Generation ------------------------------------------------------

    // The result's count is the number of bills created; it succeeds when at
    // least one was.
    ServiceResult create_bills(const ActorScope& actor, const CreateBillsOptions& options);
    MonthAttendance count_attendance_for_month(const ActorScope& actor, const QString& class_id, int year,
                                               int month) const;
    MonthClassDays count_holiday_sessions_for_month(const ActorScope& actor, const QString& class_id,
                                                    int year, int month) const;
    // One line per active roster student, in roster order. Shared by the
    // generation and the roster sync.
    ClassLines _build_lines_for_class(const ActorScope& actor, const Document& classroom,
                                      const BuildLinesOptions& options) const;

    // --- Life cycle ------------------------------------------------------

    // The count is the number of students added.
    ServiceResult sync_bill_roster(const ActorScope& actor, const QString& bill_id);
    ServiceResult update_student_line(const ActorScope& actor, const QString& bill_id,
                                      const QString& student_id, const UpdateLineOptions& options);
    ServiceResult mark_student_paid(const ActorScope& actor, const QString& bill_id,
                                    const QString& student_id, const MarkPaidOptions& options);
    ServiceResult remove_student_line(const ActorScope& actor, const QString& bill_id,
                                      const QString& student_id);
    ServiceResult complete_bill(const ActorScope& actor, const QString& bill_id);
    ServiceResult delete_bill(const ActorScope& actor, const QString& bill_id);
    ServiceResult update_bill_bank_account(const ActorScope& actor, const QString& bill_id,
                                           const BillBankAccountOptions& options);

    // --- Reads -----------------------------------------------------------

    // The bill when it lies in the actor's center and campus.
    std::optional<Document> get_bill(const ActorScope& actor, const QString& bill_id) const;
    // Newest month first, then by class name.
    std::vector<Document> list_bills(const ActorScope& actor, const ListBillsOptions& options = {}) const;
    // Open bills only; by month, class name and student name.
    std::vector<UnpaidLine> list_unpaid_lines(const ActorScope& actor,
                                              const ListUnpaidLinesOptions& options = {}) const;
    // Completed bills, the most recently completed first.
    std::vector<Document> list_fully_paid_bills(const ActorScope& actor,
                                                const ListFullyPaidBillsOptions& options = {}) const;

    static bool is_line_unpaid(const Document& line);
    static bool is_line_settled(const Document& line);
    static bool is_bill_fully_paid(const Document& bill);
    static BillTotals bill_totals(const Document& bill);
    static qint64 line_remaining(const Document& line);
    // What the line still asks the parent to pay: nothing for an exempt
    // line, else line_remaining.
    static qint64 amount_owed(const Document& line);
    // Money was due on the line and all of it is paid: the parent owes nothing.
    static bool is_line_paid_up(const Document& line);
    static QString format_period(int year, int month);
    static QString format_bill_period(const Document& bill);

private:
    // The refusal of a change by the group administrator (naming `action`)
    // or by an actor without the tuition right (`refusal`); nothing when allowed.
    std::optional<ServiceResult> _refuse_change(const ActorScope& actor, const QString& refusal,
                                                const QString& action) const;

    using LinesEdit = TuitionBillWriter::LinesEdit;
    // TuitionBillWriter::change_lines on the bill.
    std::optional<ServiceResult> _change_lines(const Document& bill, const LinesEdit& edit);

    // The change of one student's line under the rules of a line edit: the
    // right to edit, the bill in the actor's reach, the line on the bill and
    // the guarded write. `edit` may end the change with a result; the line as
    // written lands in `saved`. Nothing when written.
    using LineEdit = std::function<std::optional<ServiceResult>(const Document& bill, Document& line)>;
    std::optional<ServiceResult> _change_student_line(const ActorScope& actor, const QString& bill_id,
                                                      const QString& student_id, const LineEdit& edit,
                                                      Document& saved);

    // The refunds the bill period's adjustments record for the student.
    qint64 _refunds_of_line(const ActorScope& actor, const Document& bill, const QString& student_id) const;
    // What the refunds on record allow an edit of the student's line to do.
    LineMoney _line_money(const ActorScope& actor, const Document& bill, const QString& student_id,
                          const Document& line) const;
    // The class's attendance sessions dated in the month.
    std::vector<Document> _sessions_of_month(const QString& class_id, int year, int month) const;
    void _remember_cash_receipt(const ActorScope& actor, const QString& payment_method,
                                const QString& receipt_number);

    TuitionRepository _repo;
    TuitionBillWriter _writer;
    AttendanceRepository _sessions;
    ClassroomService _classes;
    TuitionAdjustmentService _adjustments;
    HolidayService _holidays;
    ScheduleService _schedule;
    CenterService _centers;
    AuditService _audit;
};
