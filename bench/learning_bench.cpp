// Times the grade report of the learning page on the local store: one report
// per class for 500 classes of 30 students with 20 grade columns each,
// against reading the same classes, students and grade columns once, which
// any report of them has to pay at least. The local store hands out its
// decoded documents shared, so a read alone touches none of the scores: the
// plain read takes out every value that the reports show (each roster entry,
// each student's id, name and phone, each record's student and score), as a
// read from the server's wire would. The handles alone are printed beside it.
// At 100 and at 500 classes, with the growth exponent between the two; every
// measure runs once untimed first, so both sizes are timed warm. Then the
// page itself in the window: the longest time the window's thread goes
// without turning its event loop while the page reloads and draws, against
// the goal of 200 ms.
// Usage: tesmora_learning_bench [largest classes]

#include "window_bench.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"

#include "models/classroom.h"
#include "models/grade_column.h"
#include "models/student.h"
#include "services/auth_service.h"
#include "services/classroom_service.h"
#include "services/grade_service.h"
#include "services/teacher_profile_service.h"
#include "views/learning/grade_report_panel.h"
#include "views/learning/learning_view.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RUNS = 5;
constexpr int STUDENTS_PER_CLASS = 30;
constexpr int COLUMNS_PER_CLASS = 20;
constexpr double BLOCK_GOAL_MS = 200;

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
        // Of this month, which the page lists first.
        const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
        Document room = build_classroom_doc(center, QStringLiteral("Lớp %1").arg(c, 3, 10, QLatin1Char('0')),
                                            today.month(), today.year());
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

struct Measure {
    double ours_ms = 0;
    double page_ms = 0;
    double read_ms = 0;
    double handles_ms = 0;
    GradeReportSummary summary;
};

// What a value adds to the plain read's checksum, so that no read is left out.
qint64 weigh(const Value& value) {
    if (value.is_string())
        return value.as_string().size();
    if (value.is_number())
        return qint64(value.as_double() * 2);
    return value.is_null() ? 0 : 1;
}

// The median of `reps` timed runs after one untimed run.
template <typename Fn>
double warm_median_ms(Fn fn) {
    fn();
    return median_ms(RUNS, fn);
}

Measure measure(const LocalStoreRun& run) {
    Measure m;
    GradeService grades;
    m.ours_ms = warm_median_ms([&] { m.summary = grades.build_grade_reports(run.owner); });
    // The page's reload, the service calls of its class table and of its
    // report tab (whose student filter takes its students from the reports).
    ClassroomService classrooms;
    TeacherProfileService teachers;
    m.page_ms = warm_median_ms([&] {
        const std::vector<Document> classes = grades.list_classes(run.owner);
        teachers.list_teachers(run.owner);
        classrooms.roster_student_counts(classes);
        grades.build_grade_reports(run.owner);
    });
    const Document filter = build_scope_filter(run.owner);
    Database& db = *get_database();
    volatile qint64 sink = 0;
    m.read_ms = warm_median_ms([&] {
        qint64 sum = 0;
        for (const Document& room : db.collection(QStringLiteral("classrooms"))->find(filter)) {
            for (const char16_t* field : {u"_id", u"name", u"school_year", u"semester", u"teacher_id"})
                sum += weigh(room[field]);
            for (const Value& entry : room[u"student_ids"].as_array())
                sum += weigh(entry);
        }
        for (const Document& student : db.collection(QStringLiteral("students"))->find(filter))
            for (const char16_t* field : {u"_id", u"full_name", u"contact_phone", u"is_active"})
                sum += weigh(student[field]);
        for (const Document& column : db.collection(QStringLiteral("grade_entries"))->find(filter)) {
            for (const char16_t* field : {u"_id", u"class_id", u"grade_name", u"grade_date"})
                sum += weigh(column[field]);
            for (const Value& element : column[u"records"].as_array()) {
                const Document& record = element.as_document();
                sum += weigh(record[u"student_id"]) + weigh(record[u"score"]);
            }
        }
        sink = sink + sum;
    });
    m.handles_ms = warm_median_ms([&] {
        db.collection(QStringLiteral("classrooms"))->find(filter);
        db.collection(QStringLiteral("students"))->find(filter);
        db.collection(QStringLiteral("grade_entries"))->find(filter);
    });
    return m;
}

// The page opened afresh and reloaded until both tabs are drawn: the
// longest stretch without a turn of the event loop, and the whole reload.
struct Window {
    double longest_block_ms = 0;
    double total_ms = 0;
};

Window reload_in_window(AuthService& auth, int classes) {
    LearningView page(auth);
    page.resize(1300, 800);
    page.show();
    QApplication::processEvents();
    BlockWatch watch;
    page.refresh();
    const auto drawn = [&] {
        return page.class_table()->rowCount() == classes &&
               !page.report_panel()->title_label()->text().isEmpty();
    };
    while (!drawn())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Window window;
    window.total_ms = watch.elapsed_ms();
    window.longest_block_ms = watch.longest_block_ms();
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(5, std::atoi(argv[1])) : 500;
    const int smallest = largest / 5;
    std::printf("\nGrade reports of the learning page: classes x %d students x %d columns (median of %d)\n",
                STUDENTS_PER_CLASS, COLUMNS_PER_CLASS, RUNS);
    LocalStoreRun run;
    if (!run.ready())
        return 1;

    sign_in_owner(run);
    AuthService auth;

    bool ok = true;
    std::vector<Measure> measures;
    std::vector<Window> windows;
    int seeded = 0;
    for (const int classes : {smallest, largest}) {
        seed(run.center, classes - seeded);
        seeded = classes;
        measures.push_back(measure(run));
        const Measure& m = measures.back();
        const double ratio = m.ours_ms / m.read_ms;
        std::printf(
            "  %-44s ours %9.2f ms   read all once %9.2f ms   ours/read %6.2f (goal <= 5: %s)   page reload "
            "%9.2f ms   (%lld rows, %lld columns; the read's handles alone %.2f ms)\n",
            qPrintable(QStringLiteral("grade reports, %1 classes").arg(classes)), m.ours_ms, m.read_ms, ratio,
            ratio <= 5 ? "met" : "NOT met", m.page_ms, static_cast<long long>(m.summary.student_count),
            static_cast<long long>(m.summary.entry_count), m.handles_ms);
        ok = ok && m.summary.class_count == classes &&
             m.summary.student_count == qint64(classes) * STUDENTS_PER_CLASS &&
             m.summary.entry_count == qint64(classes) * COLUMNS_PER_CLASS;
        reload_in_window(auth, classes);  // warm, as the measures above
        windows.push_back(reload_in_window(auth, classes));
    }
    for (size_t i = 0; i < windows.size(); ++i)
        std::printf(
            "  %-44s longest block %8.1f ms (goal <= %.0f ms: %s)   whole reload %8.1f ms\n",
            qPrintable(QStringLiteral("the page in the window, %1 classes").arg(i == 0 ? smallest : largest)),
            windows[i].longest_block_ms, BLOCK_GOAL_MS,
            windows[i].longest_block_ms <= BLOCK_GOAL_MS ? "met" : "NOT met", windows[i].total_ms);
    const double growth = std::log(double(largest) / smallest);
    const double reports_exp = std::log(measures[1].ours_ms / measures[0].ours_ms) / growth;
    const double page_exp = std::log(measures[1].page_ms / measures[0].page_ms) / growth;
    const double read_exp = std::log(measures[1].read_ms / measures[0].read_ms) / growth;
    const double window_exp = std::log(windows[1].total_ms / windows[0].total_ms) / growth;
    std::printf(
        "  %-44s reports %.2f, page reload %.2f, in the window %.2f (goal <= 1.1: %s)   the plain read's own "
        "%.2f\n",
        qPrintable(QStringLiteral("growth exponent, %1 -> %2 classes").arg(smallest).arg(largest)),
        reports_exp, page_exp, window_exp,
        reports_exp <= 1.1 && page_exp <= 1.1 && window_exp <= 1.1 ? "met" : "NOT met", read_exp);
    Session::current()->set_user(std::nullopt);
    close_sqlite();
    return ok ? 0 : 2;
}
