// Times the classes page opening on the local store in local mode, at 100
// and at 500 classes of 30 students in a center of 50,000 students with a
// month's bill per class: the longest time the window's thread goes without
// turning its event loop while the page loads and draws its rows, against
// the goal of 200 ms, and beside one plain read of the rows it shows
// (classes, their students, schedule slots and bills).
// Usage: tesmora_classes_bench

#include "window_bench.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "models/student.h"
#include "models/tuition.h"
#include "services/auth_service.h"
#include "views/classes/classes_view.h"

#include <QApplication>
#include <QTableWidget>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int CENTER_STUDENTS = 50000;
constexpr int STUDENTS_PER_CLASS = 30;
constexpr double GOAL_MS = 200;

QString hhmm(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::vector<ObjectId> seed_students(const QString& center) {
    std::vector<Document> docs;
    std::vector<ObjectId> ids;
    for (int i = 0; i < CENTER_STUDENTS; ++i) {
        StudentFields fields;
        fields.contact_phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
        Document doc = build_student_doc(center, QStringLiteral("Học viên %1").arg(i), fields);
        ids.push_back(new_id());
        doc.set(QStringLiteral("_id"), ids.back());
        docs.push_back(std::move(doc));
    }
    get_database()->collection(QStringLiteral("students"))->insert_many(docs, true);
    return ids;
}

// Classes `from` to `to` - 1, each with 30 students, two weekly slots and
// this month's bill with a line per student, a third of them unpaid.
void seed_classes(const QString& center, const std::vector<ObjectId>& students, int from, int to) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
    std::vector<Document> rooms, weekly, bills;
    for (int c = from; c < to; ++c) {
        Array roster;
        std::vector<TuitionLine> lines;
        for (int s = 0; s < STUDENTS_PER_CLASS; ++s) {
            const ObjectId& id = students[size_t((c * STUDENTS_PER_CLASS + s) % CENTER_STUDENTS)];
            roster.push_back(id);
            TuitionLine line;
            line.student_id = id;
            line.student_name = QStringLiteral("Học viên %1").arg(c * STUDENTS_PER_CLASS + s);
            line.base_amount = line.amount_due = 800000;
            if (s % 3 != 0) {
                line.amount_paid = line.amount_due;
                line.line_status = LINE_STATUS_PAID;
            }
            lines.push_back(line);
        }
        ClassroomFields fields;
        fields.student_ids = roster;
        Document room = build_classroom_doc(center, QStringLiteral("Lớp %1").arg(c, 4, 10, QLatin1Char('0')),
                                            today.month(), today.year(), fields);
        const ObjectId class_id = new_id();
        room.set(QStringLiteral("_id"), class_id);
        rooms.push_back(std::move(room));
        for (int k = 0; k < 2; ++k) {
            ScheduleSlotFields slot;
            slot.room = QStringLiteral("P%1").arg(c % 40);
            const int start = 7 * 60 + (c % 12) * 60;
            weekly.push_back(build_schedule_slot_doc(center, class_id.hex(), (c + 3 * k) % 7, hhmm(start),
                                                     hhmm(start + 90), slot));
        }
        bills.push_back(build_tuition_bill_doc(center, Value(class_id), today.year(), today.month(),
                                               QStringLiteral("full_month"), 800000, lines));
    }
    Database& db = *get_database();
    db.collection(QStringLiteral("classrooms"))->insert_many(rooms, true);
    db.collection(QStringLiteral("schedule_slots"))->insert_many(weekly, true);
    db.collection(QStringLiteral("tuition_bills"))->insert_many(bills, true);
}

struct Opening {
    double longest_block_ms = 0;
    double total_ms = 0;
    int rows = 0;
};

// Opens the page and turns the event loop until its rows are drawn; a 5 ms
// timer that should fire all along tells the longest stretch it could not.
Opening open_page(AuthService& auth) {
    Opening opening;
    BlockWatch watch;
    {
        ClassesView page(auth);
        page.resize(1300, 800);
        page.show();
        const int seen = page.reload_count();
        page.refresh();
        // Drawn once the reload ran and the last row has its buttons.
        const auto drawn = [&] {
            QTableWidget* table = page.table();
            return page.reload_count() != seen &&
                   (table->rowCount() == 0 ||
                    table->cellWidget(table->rowCount() - 1, table->columnCount() - 1) != nullptr);
        };
        while (!drawn())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        opening.rows = page.table()->rowCount();
        opening.total_ms = watch.elapsed_ms();
        opening.longest_block_ms = watch.longest_block_ms();
    }
    return opening;
}

double plain_read_ms(const ActorScope& owner) {
    return median_ms(3, [&] {
        Database& db = *get_database();
        const Document filter = build_scope_filter(owner);
        for (const char* name : {"classrooms", "students", "schedule_slots", "tuition_bills"})
            db.collection(QString::fromLatin1(name))->find(filter);
    });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LocalStoreRun run;
    if (!run.ready())
        return 1;
    sign_in_owner(run);
    AuthService auth;

    std::printf("\nClasses page opening on the local store: %d students in the center, classes of %d\n",
                CENTER_STUDENTS, STUDENTS_PER_CLASS);
    const std::vector<ObjectId> students = seed_students(run.center);
    bool ok = true;
    std::vector<std::pair<int, Opening>> sizes;
    int seeded = 0;
    for (const int classes : {100, 500}) {
        seed_classes(run.center, students, seeded, classes);
        seeded = classes;
        open_page(auth);  // the first read of each collection fills the store's cache
        const Opening opening = open_page(auth);
        const double read_ms = plain_read_ms(run.owner);
        std::printf(
            "  %-44s longest block %8.1f ms (goal <= %.0f ms: %s)   whole opening %8.1f ms   plain read of "
            "its rows %7.1f ms   (%d rows)\n",
            qPrintable(QStringLiteral("opening at %1 classes").arg(classes)), opening.longest_block_ms,
            GOAL_MS, opening.longest_block_ms <= GOAL_MS ? "met" : "NOT met", opening.total_ms, read_ms,
            opening.rows);
        ok = ok && opening.rows == classes;
        sizes.emplace_back(classes, opening);
    }
    const double exponent = std::log(sizes[1].second.total_ms / sizes[0].second.total_ms) / std::log(5.0);
    std::printf("  %-44s %.2f (goal: linear, <= 1.1: %s)\n", "growth exponent of the opening, 100 -> 500",
                exponent, exponent <= 1.1 ? "met" : "NOT met");
    Session::current()->set_user(std::nullopt);
    close_sqlite();
    return ok ? 0 : 2;
}
