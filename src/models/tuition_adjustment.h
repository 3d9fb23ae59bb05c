#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// A tuition adjustment (`tuition_adjustments`) lets one student of one class
// off some of one month's tuition. It only ever deducts, and only from lines
// built after it; an existing bill is never changed by it. When the student
// had already paid something on that month's bill, it also records the
// refund the center owes until someone confirms the money was handed back.
//
// Several adjustments may exist for one student, class and month; they add
// up. One is listed while `is_active` is not false, and in force for new bill
// lines while, in addition, `status` is "active". Type, mode, amounts,
// sessions and notes never change after creation.

// In the order the add dialog offers them.
inline const std::vector<std::pair<QString, QString>> ADJUSTMENT_TYPES = {
    {QStringLiteral("accident"), QStringLiteral("Tai nạn")},
    {QStringLiteral("valid_absence"), QStringLiteral("Bận có lý do")},
    {QStringLiteral("reserve"), QStringLiteral("Bảo lưu")},
    {QStringLiteral("medical"), QStringLiteral("Ốm đau")},
    {QStringLiteral("other"), QStringLiteral("Khác")},
};
inline const QString ADJUSTMENT_TYPE_OTHER = QStringLiteral("other");

inline const QString ADJUSTMENT_MODE_AMOUNT = QStringLiteral("amount");
inline const QString ADJUSTMENT_MODE_SESSIONS = QStringLiteral("sessions");
inline const std::vector<std::pair<QString, QString>> ADJUSTMENT_MODES = {
    {ADJUSTMENT_MODE_AMOUNT, QStringLiteral("Trừ số tiền")},
    {ADJUSTMENT_MODE_SESSIONS, QStringLiteral("Trừ theo buổi nghỉ")},
};

inline const QString REFUND_STATUS_NONE = QStringLiteral("none");
inline const QString REFUND_STATUS_PENDING = QStringLiteral("pending");
inline const QString REFUND_STATUS_DONE = QStringLiteral("done");
inline const std::vector<std::pair<QString, QString>> REFUND_STATUS_LABELS = {
    {REFUND_STATUS_NONE, QStringLiteral("Không cần hoàn")},
    {REFUND_STATUS_PENDING, QStringLiteral("Chờ hoàn tiền")},
    {REFUND_STATUS_DONE, QStringLiteral("Đã hoàn tiền")},
};

inline const QString ADJUSTMENT_STATUS_ACTIVE = QStringLiteral("active");
inline const QString ADJUSTMENT_STATUS_CANCELLED = QStringLiteral("cancelled");

// The label of a type key; the key itself when it names no type.
QString adjustment_type_label(const QString& key);

struct TuitionAdjustmentFields {
    QString student_name{};
    QString class_name{};
    // "amount" or "sessions"; anything else is stored as "amount".
    QString mode = ADJUSTMENT_MODE_AMOUNT;
    // Anything parse_money reads.
    Value deduct_amount = 0;
    // A whole number; empty, unreadable or negative is 0.
    Value exempt_sessions = 0;
    QString notes{};
    // Stored only when they are valid ids.
    std::optional<QString> branch_id{};
    std::optional<QString> created_by{};
    bool refund_required = false;
    Value refund_amount = 0;
    // "none", "pending" or "done"; anything else is "none", and "none" with
    // a refund required is "pending".
    QString refund_status = REFUND_STATUS_NONE;
    Value amount_paid_at_create = 0;
    // What the adjustment took off the due of the month's line, given back
    // when it is cancelled.
    Value due_lowered = 0;
};

// A new adjustment in force, not yet stored. An unknown type is stored as
// "other". Throws ValidationError "Invalid student_id" or "Invalid class_id"
// for ids that are no ObjectIds: an adjustment that names no student or
// class could never be applied or listed by class.
Document build_tuition_adjustment_doc(const QString& center_id, const Value& student_id,
                                      const Value& class_id, int year, int month,
                                      const QString& adjustment_type,
                                      const TuitionAdjustmentFields& fields = {});
