/*
 * Supplies the teacher-specific parts of a personnel profile service whose shared work sits in the
 * base class. The constructor hands the base a description of the kind (wording, module keys, form
 * fields) and the teacher repository. The base's calls come back here through two overrides: one
 * builds a document from form data, the other can refuse a deletion. The list goes straight to the
 * base, and no state is kept at this level.
 */
#include "services/teacher_profile_service.h"

#include "models/teacher_profile.h"
#include "repositories/classroom_repository.h"

namespace {

// A key added to `form_fields` does not reach a built document until `_build` reads it too, since
// that picks its keys one by one. The designated names must stay in the order in which
// `PersonnelKind` declares them.
PersonnelKind teacher_kind() {
    return {
        .noun = QStringLiteral("giáo viên"),
        .audit_label = QStringLiteral("GV"),
        .audit_module = QStringLiteral("teachers"),
        .upload_module = QStringLiteral("teacher"),
        .checklist_keys = TEACHER_CHECKLIST_KEYS,
        .form_fields = {QStringLiteral("full_name"), QStringLiteral("teacher_code"), QStringLiteral("phone"),
                        QStringLiteral("email"), QStringLiteral("specialty"), QStringLiteral("work_unit"),
                        QStringLiteral("salary"), QStringLiteral("qualifications"),
                        QStringLiteral("certificates"), QStringLiteral("professional_notes")},
        .staff_summary = false};
}

}  // namespace

TeacherProfileService::TeacherProfileService()
    : PersonnelProfileService(teacher_kind(), std::make_unique<TeacherProfileRepository>()) {}

std::vector<Document> TeacherProfileService::list_teachers(const ActorScope& actor,
                                                           const ListTeachersOptions& options) const {
    return _list(actor, options.branch_id, options.active_only);
}

Document TeacherProfileService::_build(const QString& center_id, const QString& branch_id,
                                       const Document& data) const {
    // Only the form's keys: the account link, the active flag and stored file
    // paths are written by their own calls.
    return build_teacher_profile_doc(center_id, data.value(u"full_name").text(),
                                     {.branch_id = branch_id,
                                      .teacher_code = data.value(u"teacher_code").text(),
                                      .phone = data.value(u"phone").text(),
                                      .email = data.value(u"email").text(),
                                      .specialty = data.value(u"specialty").text(),
                                      .work_unit = data.value(u"work_unit").text(),
                                      .salary = data.value(u"salary"),
                                      .qualifications = text_items(data.value(u"qualifications")),
                                      .certificates = text_items(data.value(u"certificates")),
                                      .professional_notes = data.value(u"professional_notes").text(),
                                      .document_checklist = data.value(u"document_checklist").as_document()});
}

// Nothing means no objection; a text is the refusal to show. The classes are looked up at each
// call, so a teacher just replaced in the last class no longer blocks.
std::optional<QString> TeacherProfileService::_delete_guard(const ActorScope& actor,
                                                            const Document& profile) const {
    const std::vector<Document> classes =
        ClassroomRepository().find_by_teacher(actor.center_id, profile[u"_id"].text());
    if (classes.empty())
        return std::nullopt;
    QStringList names;
    // At most three names are spelled out. With five classes the text lists three and ends the
    // list with "(+2 lớp)"; with exactly three there is no such suffix.
    for (size_t i = 0; i < classes.size() && i < 3; ++i)
        names << classes[i].string(u"name");
    QString text = u"Giáo viên đang phụ trách lớp: " + names.join(u", ");
    if (classes.size() > 3)
        text += u" (+" + QString::number(classes.size() - 3) + u" lớp)";
    return text + u". Hãy đổi GV trước khi xóa.";
}
