#pragma once

#include "core/document_helpers.h"
#include "core/value.h"

// The first guardian of a student; empty when there is none.
inline Document primary_guardian(const Document& student) {
    const Array guardians = student.value(u"guardians").as_array();
    if (guardians.empty() || !guardians[0].is_document())
        return {};
    return guardians[0].as_document();
}

// The phone to call about a student: the first guardian's, else the student's own.
inline QString student_phone(const Document& student) {
    const QString guardian_phone = field_text(primary_guardian(student), u"phone");
    return (guardian_phone.isEmpty() ? field_text(student, u"contact_phone") : guardian_phone).trimmed();
}
