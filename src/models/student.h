#pragma once

#include "core/value.h"

#include <QString>

// A learner of a center (`students`). Membership of a class is held by the
// class's roster; `current_class_id` only names the class the student was
// last added to, and `teacher_id` that class's teacher at the time.
//
// `guardians` holds records of `name`, `relation`, `phone` and `email`; the
// first is the primary guardian, whose phone readers prefer to
// `contact_phone`. `learning_history` holds notes of `date` (ISO text, UTC,
// no zone suffix), `note` and `author_id`.

struct StudentFields {
    // Stored only when it is a valid id: a student of the whole center has no key.
    QString branch_id{};
    // Typed by staff; never generated and not unique.
    QString student_code{};
    QString date_of_birth{};
    QString school_name{};
    QString school_class{};
    QString address{};
    QString contact_phone{};
    QString contact_email{};
    Array guardians{};
    QString fee_exemption{};
    Array learning_history{};
    // Stored only when given as a valid id.
    QString current_class_id{};
    QString teacher_id{};
    // Stored as given, untrimmed: it is a key of TUITION_STATUS_LABELS.
    QString tuition_status = QStringLiteral("unpaid");
    // A built-in pipeline key or a center's own label; blank means "potential".
    QString pipeline_status{};
    QString admission_date{};
    QString notes{};
    bool is_active = true;
    // The workbook file and row the student was imported from; stored only
    // when set, so a restarted import does not create the student again.
    QString import_key{};
};

inline const QString DEFAULT_PIPELINE_STATUS = QStringLiteral("potential");
inline const QString IMPORT_KEY_FIELD = QStringLiteral("import_key");

// A new student of the center, not yet stored; texts are trimmed. The full
// name may be empty here: the screens are the ones that require it.
Document build_student_doc(const QString& center_id, const QString& full_name,
                           const StudentFields& fields = {});
