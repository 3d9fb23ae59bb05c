/*
 * Adapts the shared personnel profile service to staff. The constructor hands the base class a
 * descriptor of wording, module names, checklist keys and form fields together with a staff
 * repository, and the _build override turns form data into a profile document.
 */
#include "services/staff_profile_service.h"

#include "models/staff_profile.h"

namespace {

// Designated initialisers have to follow the order in which PersonnelKind declares its members, so
// a new entry goes in at its declared place.
PersonnelKind staff_kind() {
    return {.noun = QStringLiteral("nhân viên"),
            .audit_label = QStringLiteral("NV"),
            .audit_module = QStringLiteral("staff"),
            .upload_module = QStringLiteral("staff"),
            .checklist_keys = STAFF_CHECKLIST_KEYS,
            .form_fields = {QStringLiteral("full_name"), QStringLiteral("position"), QStringLiteral("phone"),
                            QStringLiteral("email"), QStringLiteral("salary"), QStringLiteral("assignments")},
            .staff_summary = true};
}

}  // namespace

StaffProfileService::StaffProfileService()
    : PersonnelProfileService(staff_kind(), std::make_unique<StaffProfileRepository>()) {}

// The campus comes from `branch_id` alone; a `branch_id` inside `data` has no effect here. Salary
// is handed on as the stored value, not converted to text like the phone.
Document StaffProfileService::_build(const QString& center_id, const QString& branch_id,
                                     const Document& data) const {
    // Only the form's keys: the account link, the active flag and stored file
    // paths are written by their own calls.
    return build_staff_profile_doc(center_id, data.value(u"full_name").text(), data.value(u"position").text(),
                                   {.branch_id = branch_id,
                                    .phone = data.value(u"phone").text(),
                                    .email = data.value(u"email").text(),
                                    .salary = data.value(u"salary"),
                                    .assignments = text_items(data.value(u"assignments")),
                                    .document_checklist = data.value(u"document_checklist").as_document()});
}
