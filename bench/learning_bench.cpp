// Times the grade report of the learning page on the local store: one report
// per class for 500 classes of 30 students with 20 grade columns each,
// against reading the same classes, students and grade columns once, which
// any report of them has to pay at least.
// Usage: tesmora_learning_bench [classes]

#include "local_bench.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"

#include "models/classroom.h"
#include "models/grade_column.h"
#include "models/student.h"
#include "services/grade_service.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RUNS = 3;
constexpr int STUDENTS_PER_CLASS = 30;
constexpr int COLUMNS_PER_CLASS = 20;

void seed(const QString& center, int classes) {
    Database& db = *get_database();
    std::vector<Document> students;
    std::vector<Document> rooms;
    std::vector<Document> columns;
    for (int c = 0; c < classes; ++c) {
        Array roster;
        std::vector<QString> ids;
        for (int s = 0; s < STUDENTS_PER_CLASS; ++s) {
            StudentFields fields;
            fields.contact_phone =
                QStringLiteral("09%1").arg(c * STUDENTS_PER_CLASS + s, 8, 10, QLatin1Char('0'));
            Document student =
                build_student_doc(center, QStringLiteral("Học viên %1-%2").arg(c).arg(s), fields);
            const ObjectId id = new_id();
            student.set(QStringLiteral("_id"), id);
            roster.push_back(id);
            ids.push_back(id.hex());
            students.push_back(std::move(student));
        }
        Document room =
            build_classroom_doc(center, QStringLiteral("Lớp %1").arg(c, 3, 10, QLatin1Char('0')), 6, 2026);
        const ObjectId class_id = new_id();
        room.set(QStringLiteral("_id"), class_id);
        room.set(QStringLiteral("student_ids"), roster);
        rooms.push_back(std::move(room));
        for (int g = 0; g < COLUMNS_PER_CLASS; ++g) {
            std::vector<Document> records;
            for (int s = 0; s < STUDENTS_PER_CLASS; ++s)
                records.push_back(Document{{QStringLiteral("student_id"), ids[size_t(s)]},
                                           {QStringLiteral("score"), double((c + s + g) % 21) / 2.0},
                                           {QStringLiteral("note"), QString()}});
            columns.push_back(build_grade_entry_doc(center, class_id.hex(),
                                                    QStringLiteral("Cột %1").arg(g + 1),
                                                    Value(DateTime::from_civil(2026, 6, 1 + g)), records));
        }
    }
    db.collection(QStringLiteral("students"))->insert_many(students, true);
    db.collection(QStringLiteral("classrooms"))->insert_many(rooms, true);
    db.collection(QStringLiteral("grade_entries"))->insert_many(columns, true);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int classes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    std::printf(
        "\nGrade reports of the learning page: %d classes x %d students x %d columns (median of %d)\n",
        classes, STUDENTS_PER_CLASS, COLUMNS_PER_CLASS, RUNS);
    LocalStoreRun run;
    if (!run.ready())
        return 1;
    seed(run.center, classes);

    GradeService grades;
    GradeReportSummary summary;
    const double ours_ms = median_ms(RUNS, [&] { summary = grades.build_grade_reports(run.owner); });
    size_t read = 0;
    const Document filter = build_scope_filter(run.owner);
    const double read_ms = median_ms(RUNS, [&] {
        Database& db = *get_database();
        read = db.collection(QStringLiteral("classrooms"))->find(filter).size() +
               db.collection(QStringLiteral("students"))->find(filter).size() +
               db.collection(QStringLiteral("grade_entries"))->find(filter).size();
    });
    std::printf(
        "  %-44s ours %9.2f ms   read all once %9.2f ms   ours/read %6.3f   (%lld rows, %lld columns; %zu "
        "documents read)\n",
        "grade reports, local store", ours_ms, read_ms, ours_ms / read_ms,
        static_cast<long long>(summary.student_count), static_cast<long long>(summary.entry_count), read);
    close_sqlite();
    const bool ok = summary.class_count == classes &&
                    summary.student_count == qint64(classes) * STUDENTS_PER_CLASS &&
                    summary.entry_count == qint64(classes) * COLUMNS_PER_CLASS && read > 0;
    return ok ? 0 : 2;
}
