#include "services/student_import.h"

#include "repositories/student_repository.h"
#include "services/classroom_service.h"
#include "services/student_service.h"

namespace {

// The fields that tell one imported student from another: the import never
// matches on the name alone, so two different children of one name stay two.
const QStringList IDENTITY_FIELDS{QStringLiteral("full_name"), QStringLiteral("student_code"),
                                  QStringLiteral("date_of_birth"), QStringLiteral("contact_phone")};

std::optional<QString> existing_student(const ActorScope& actor, const Document& data) {
    Document filter = build_scope_filter(actor);
    for (const QString& field : IDENTITY_FIELDS)
        filter.set(field, data.value(field).text().trimmed());
    const std::optional<Document> found = StudentRepository().find_one(filter);
    if (!found)
        return std::nullopt;
    return found->value(u"_id").text();
}

void join_classes(const ActorScope& actor, ClassroomService& classes, const QStringList& class_ids,
                  StudentImportRowOutcome& outcome, int& enrolled) {
    for (const QString& class_id : class_ids) {
        const ServiceResult joined = classes.add_student(actor, class_id, outcome.student_id);
        if (joined.ok) {
            outcome.joined_class_ids << class_id;
            ++enrolled;
        } else {
            outcome.class_errors << joined.message;
        }
    }
}

}  // namespace

StudentImportRun import_student_rows(const ActorScope& actor, StudentService& students,
                                     ClassroomService& classes, const std::vector<StudentImportItem>& items,
                                     const StudentImportProgress& progress) {
    StudentImportRun run;
    const qint64 total = qint64(items.size());
    for (qint64 done = 0; done < total; ++done) {
        if (progress && !progress(done, total)) {
            run.cancelled = true;
            return run;
        }
        const StudentImportItem& item = items[size_t(done)];
        StudentImportRowOutcome outcome;
        outcome.excel_row = item.row.excel_row;
        if (!item.row.ok()) {
            outcome.message = item.row.errors.join(QStringLiteral("; "));
            run.rows.push_back(outcome);
            continue;
        }
        const Document data = row_to_student_data(item.row.values);
        if (const std::optional<QString> existing = existing_student(actor, data)) {
            outcome.already_imported = true;
            outcome.student_id = *existing;
        } else {
            const ServiceResult created = students.create_student(actor, data);
            if (!created.ok || !created.id) {
                outcome.message =
                    created.message.isEmpty() ? QStringLiteral("Không tạo được hồ sơ.") : created.message;
                run.rows.push_back(outcome);
                continue;
            }
            outcome.imported = true;
            outcome.student_id = *created.id;
            ++run.created;
        }
        join_classes(actor, classes, item.class_ids, outcome, run.enrolled);
        run.rows.push_back(outcome);
    }
    if (progress)
        progress(total, total);
    return run;
}
