// Times one month's report package of a center with 100 running classes on
// the local store (each class: 24 lessons, 8 taught in the month, 15
// students, two weekly slots), against writing the same class workbooks from
// data already in memory, which is what the package would cost if reading
// the store were free.
// Usage: tesmora_report_package_bench [classes]

#include "local_bench.h"

#include "core/date_time.h"
#include "db/local/sqlite_store.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "reports/attendance_excel.h"
#include "reports/teaching_log_excel.h"
#include "services/monthly_report_export_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Builds every class once and keeps it twice: as rows in the local store and as documents in
// memory. The package service is timed reading the store, then the teaching log and attendance
// writers are timed on the in-memory copies, so both sides cover the same classes. LocalStoreRun
// has to exist before seeding, and seeding has to finish before either timing. The exit code
// depends on the service's result and file count, not on speed.
constexpr int RUNS = 3;
constexpr int LESSONS = 24;
constexpr int TAUGHT = 8;
constexpr int STUDENTS = 15;

// One class in the form the writers take it, so the second timing needs no query. Its documents
// carry the same ids as the stored ones.
struct ClassData {
    QString name;
    std::vector<Document> lessons;
    std::vector<Document> sessions;
    std::vector<Document> slot_docs;
    std::vector<Document> students;
    Document classroom;
};

// Each document goes both into its class's ClassData and into a batch for its collection; the
// batches are inserted together after the loop. The center must be a valid hex id, since the
// conversion below is dereferenced unchecked.
std::vector<ClassData> seed(const QString& center, int classes) {
    std::vector<ClassData> data;
    std::vector<Document> class_docs, lesson_docs, session_docs, slot_docs, student_docs;
    const ObjectId center_id = *to_object_id(QStringView(center));
    for (int c = 0; c < classes; ++c) {
        ClassData cls;
        cls.name = QStringLiteral("Lớp %1").arg(c + 1);
        const ObjectId class_id = new_id();
        Array roster;
        for (int s = 0; s < STUDENTS; ++s) {
            const ObjectId student = new_id();
            roster.push_back(student);
            Document doc{{QStringLiteral("_id"), student},
                         {QStringLiteral("center_id"), center_id},
                         {QStringLiteral("full_name"), QStringLiteral("Học viên %1-%2").arg(c).arg(s)},
                         {QStringLiteral("is_active"), true}};
            cls.students.push_back(doc);
            student_docs.push_back(doc);
        }
        // Month 6 of 2025 is also the month main asks the package for and the month of the session
        // dates below; change all three together.
        Document classroom = build_classroom_doc(center, cls.name, 6, 2025, {});
        // The id is chosen beforehand and set here because the lessons, sessions and slots of this
        // class refer to it.
        classroom.set(QStringLiteral("_id"), class_id);
        classroom.set(QStringLiteral("student_ids"), roster);
        cls.classroom = classroom;
        class_docs.push_back(classroom);
        for (int n = 1; n <= LESSONS; ++n) {
            const ObjectId lesson = new_id();
            Document doc{{QStringLiteral("_id"), lesson},
                         {QStringLiteral("center_id"), center_id},
                         {QStringLiteral("class_id"), class_id},
                         {QStringLiteral("session_number"), n},
                         {QStringLiteral("label"), QStringLiteral("Buổi %1").arg(n)},
                         {QStringLiteral("content"), QStringLiteral("Nội dung bài %1").arg(n)}};
            cls.lessons.push_back(doc);
            lesson_docs.push_back(doc);
            // Lessons 9 to 24 stay planned only: they are stored without an attendance session, so
            // each class has 24 lessons but 8 sessions.
            if (n > TAUGHT)
                continue;
            // The records name students by the text of their id, whereas the classroom's roster
            // holds the ObjectId values themselves.
            Array records;
            for (const Value& student : roster)
                records.push_back(Document{{QStringLiteral("student_id"), student.text()},
                                           {QStringLiteral("status"), QStringLiteral("present")}});
            // The day is 2 + 3 * n, so lesson 1 falls on 5 June and lesson 8 on 26 June. A TAUGHT
            // above 9 would run past the end of the month, as lesson 10 gives day 32.
            Document session{{QStringLiteral("_id"), new_id()},
                             {QStringLiteral("center_id"), center_id},
                             {QStringLiteral("class_id"), class_id},
                             {QStringLiteral("curriculum_session_id"), lesson},
                             {QStringLiteral("session_date"), DateTime::from_civil(2025, 6, 2 + 3 * n)},
                             {QStringLiteral("session_label"), QStringLiteral("Buổi %1").arg(n)},
                             {QStringLiteral("records"), records}};
            cls.sessions.push_back(session);
            session_docs.push_back(session);
        }
        for (int day : {0, 3}) {
            Document slot{{QStringLiteral("_id"), new_id()},
                          {QStringLiteral("center_id"), center_id},
                          {QStringLiteral("class_id"), class_id},
                          {QStringLiteral("day_of_week"), day},
                          {QStringLiteral("start_time"), QStringLiteral("18:00")},
                          {QStringLiteral("end_time"), QStringLiteral("19:30")},
                          {QStringLiteral("is_active"), true}};
            cls.slot_docs.push_back(slot);
            slot_docs.push_back(slot);
        }
        data.push_back(std::move(cls));
    }
    // The documents already have their ids, so the stored rows and the returned copies match
    // without reading anything back.
    const std::shared_ptr<Database> db = get_database();
    db->collection(QStringLiteral("classrooms"))->insert_many(class_docs, true);
    db->collection(QStringLiteral("class_curriculum_sessions"))->insert_many(lesson_docs, true);
    db->collection(QStringLiteral("attendance_sessions"))->insert_many(session_docs, true);
    db->collection(QStringLiteral("schedule_slots"))->insert_many(slot_docs, true);
    db->collection(QStringLiteral("students"))->insert_many(student_docs, true);
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that isn't a number, zero and negative values all end up as 1 class, which keeps the
    // data from being empty.
    const int classes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    LocalStoreRun run;
    QTemporaryDir out;
    if (!run.ready() || !out.isValid())
        return 1;
    const std::vector<ClassData> data = seed(run.center, classes);

    MonthlyReportExportService service;
    // Starts as a failure and is overwritten by each timed run, so the check at the end sees the
    // last one.
    ServiceResult result = ServiceResult::failure({});
    const double ours_ms = median_ms(RUNS, [&] {
        result = service.export_month_package(run.owner, out.filePath(QStringLiteral("package")),
                                              {.month = 6, .year = 2025});
    });
    const double writers_ms = median_ms(RUNS, [&] {
        const QDir dir(out.filePath(QStringLiteral("writers")));
        // Creates the folder on the first run; later runs find it there, and mkpath accepts that.
        dir.mkpath(QStringLiteral("."));
        for (size_t i = 0; i < data.size(); ++i) {
            const ClassData& cls = data[i];
            // Files are named by index, so class 0 gives log_0.xlsx and att_0.xlsx, and later runs
            // reuse the same names.
            export_teaching_logs(
                dir.filePath(QStringLiteral("log_%1.xlsx").arg(i)),
                {.logs = {{build_teaching_log_rows(cls.lessons, cls.sessions, cls.slot_docs), cls.name, {}}},
                 .template_path = {},
                 .center_name = {}});
            // A list of one class per call yields a separate attendance workbook for each class,
            // making two files per class together with the log.
            AttendanceClassExport item;
            item.class_name = cls.name;
            item.students = cls.students;
            item.sessions = cls.sessions;
            item.classroom = cls.classroom;
            item.schedule_text = format_schedule_summary(cls.slot_docs);
            export_attendance_classes(dir.filePath(QStringLiteral("att_%1.xlsx").arg(i)), {item},
                                      {.template_path = {}, .one_sheet_per_class = true});
        }
    });
    std::printf("\nMonthly report package, %d classes (median of %d)\n", classes, RUNS);
    std::printf("  %-44s ours %9.1f ms   writers alone %9.1f ms   ours/writers %6.3f   (%lld files)\n",
                "package of June, local store", ours_ms, writers_ms, ours_ms / writers_ms,
                result.count.value_or(0));
    // Closes the store while its temporary home still exists; the home is removed when run is
    // destroyed after the return.
    close_sqlite();
    // Two files per class is the minimum, so 100 classes need at least 200; extra files in the
    // package are accepted.
    return result.ok && result.count.value_or(0) >= 2 * classes ? 0 : 2;
}
