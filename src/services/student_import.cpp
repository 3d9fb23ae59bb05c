/*
 * Turns parsed workbook rows into stored students and class memberships, one row after another. A
 * digest over all rows names the workbook, and a row's key joins that digest with its sheet row
 * number. One lookup before the loop collects the students that already carry such keys. Each
 * valid row then takes the found student or creates one, and both paths go on to join the classes.
 * Refusals are noted in the row's outcome and the loop goes on, while an exception leaves at once.
 */
#include "services/student_import.h"

#include "models/student.h"
#include "repositories/student_repository.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "utils/formatting.h"

#include <QCryptographicHash>
#include <QHash>

namespace {

// The file and the row a student was created from: the only thing that marks
// a row as done. Names, codes and birth dates never do, since two children may
// share all of them (or have none but the name).
QString row_key(const StudentImportItem& item) {
    // An empty key means the row cannot be recognised later, so it is neither stored on the
    // student nor looked up.
    if (item.file_key.isEmpty() || item.row.excel_row <= 0)
        return {};
    return item.file_key + QLatin1Char('#') + QString::number(item.row.excel_row);
}

// The students that earlier runs created from these rows, by row key: one
// read for the whole file, not one per row.
QHash<QString, QString> imported_students(const ActorScope& actor,
                                          const std::vector<StudentImportItem>& items) {
    Array keys;
    for (const StudentImportItem& item : items)
        if (const QString key = row_key(item); !key.isEmpty())
            keys.push_back(key);
    QHash<QString, QString> found;
    if (keys.empty())
        return found;
    Document filter = build_scope_filter(actor);
    filter.set(IMPORT_KEY_FIELD, Document{{QStringLiteral("$in"), keys}});
    for (const Document& student : StudentRepository().find_all(filter, 0, 0))
        found.insert(student.value(IMPORT_KEY_FIELD).text(), student.value(u"_id").text());
    return found;
}

void join_classes(const ActorScope& actor, ClassroomService& classes, const StudentImportItem& item,
                  StudentImportRowOutcome& outcome, int& enrolled) {
    for (const QString& class_id : item.class_ids) {
        // A refused class does not undo the student or the classes already joined; its message is
        // kept and the next class is tried.
        const ServiceResult joined = classes.add_student(actor, class_id, outcome.student_id, item.join_day);
        if (joined.ok) {
            outcome.joined_class_ids << class_id;
            ++enrolled;
        } else {
            outcome.class_errors << joined.message;
        }
    }
}

}  // namespace

// Row 2 with the single cell full_name = An is hashed as 1:2, 9:full_name, 2:An. Lengths count
// UTF-8 bytes, not characters. The order of the rows and the iteration order of row.values are
// part of the digest.
QString student_import_file_key(const QList<StudentImportRow>& rows) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Lengths before texts, so no two different sheets run together into one stream.
    const auto add = [&hash](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        hash.addData(QByteArray(QByteArray::number(bytes.size()) + ':'));
        hash.addData(bytes);
    };
    for (const StudentImportRow& row : rows) {
        add(QString::number(row.excel_row));
        for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
            add(it.key());
            add(it.value());
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

StudentImportRun import_student_rows(const ActorScope& actor, StudentService& students,
                                     ClassroomService& classes, const std::vector<StudentImportItem>& items,
                                     const StudentImportProgress& progress) {
    StudentImportRun run;
    const qint64 total = qint64(items.size());
    QHash<QString, QString> imported = imported_students(actor, items);
    for (qint64 done = 0; done < total; ++done) {
        // Asked before the row is touched, so done counts finished rows and a cancel never leaves
        // a row half handled.
        if (progress && !progress(done, total)) {
            run.cancelled = true;
            return run;
        }
        const StudentImportItem& item = items[size_t(done)];
        StudentImportRowOutcome outcome;
        outcome.excel_row = item.row.excel_row;
        if (!item.row.ok()) {
            outcome.message = join_sentences(item.row.errors);
            run.rows.push_back(outcome);
            continue;
        }
        Document data = row_to_student_data(item.row.values);
        const QString key = row_key(item);
        if (!key.isEmpty())
            data.set(IMPORT_KEY_FIELD, key);
        // A found student keeps its stored fields; the data built from the sheet is dropped and
        // only the classes are joined.
        if (const auto existing = imported.constFind(key); !key.isEmpty() && existing != imported.cend()) {
            outcome.already_imported = true;
            outcome.student_id = *existing;
        } else {
            const ServiceResult created = students.create_student(actor, data);
            // A success without an id is treated as a failure, because the class joins below need
            // the id.
            if (!created.ok || !created.id) {
                outcome.message =
                    created.message.isEmpty() ? QStringLiteral("Không tạo được hồ sơ.") : created.message;
                run.rows.push_back(outcome);
                continue;
            }
            outcome.imported = true;
            outcome.student_id = *created.id;
            // A second item with the same file and row in this call then finds the student instead
            // of creating another.
            if (!key.isEmpty())
                imported.insert(key, outcome.student_id);
            ++run.created;
        }
        join_classes(actor, classes, item, outcome, run.enrolled);
        run.rows.push_back(outcome);
    }
    // The answer is ignored here: with every row handled there is nothing left to cancel.
    if (progress)
        progress(total, total);
    return run;
}
