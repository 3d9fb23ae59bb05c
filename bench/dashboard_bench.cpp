// Times a dashboard reload of a center owner (the filter years, the figures
// of one month and the year's finance matrix) over a center with 50,000
// students, 5,000 bills and 2,000 expenses, on the local store in local mode
// and on the server stand-in online, against one plain read of every row of
// that center from the local store's SQLite table with the SQLite C API.
// Usage: tesmora_dashboard_bench [students]

#include "local_bench.h"

#include "config/settings.h"
#include "db/local/sqlite_store.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "services/dashboard_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RUNS = 10;
constexpr int BILLS = 5000;
constexpr int EXPENSES = 2000;
constexpr int LINES_PER_BILL = 10;
constexpr int ROSTER = 100;
const DashboardPeriod PERIOD{2025, 5, {}};

// Seeds the center where the program writes now.
void seed(const QString& center, int student_count) {
    const ObjectId center_id = *to_object_id(QStringView(center));
    std::vector<Document> students;
    std::vector<ObjectId> ids;
    students.reserve(size_t(student_count));
    for (int i = 0; i < student_count; ++i) {
        Document doc = build_student_doc(center, QStringLiteral("Học viên %1").arg(i));
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        doc.set(QStringLiteral("is_active"), i % 10 != 0);
        ids.push_back(id);
        students.push_back(std::move(doc));
    }
    get_database()->collection(QStringLiteral("students"))->insert_many(students, true);

    std::vector<Document> classes;
    std::vector<ObjectId> class_ids;
    for (int c = 0; c * ROSTER < student_count; ++c) {
        Array roster;
        for (int i = c * ROSTER; i < std::min(student_count, (c + 1) * ROSTER); ++i)
            roster.push_back(ids[size_t(i)]);
        Document doc = build_classroom_doc(center, QStringLiteral("Lớp %1").arg(c), 1 + c % 12, 2024 + c % 2);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        doc.set(QStringLiteral("student_ids"), roster);
        doc.set(QStringLiteral("expected_start_date"),
                QStringLiteral("01/%1/%2").arg(1 + c % 12).arg(2024 + c % 2));
        class_ids.push_back(id);
        classes.push_back(std::move(doc));
    }
    get_database()->collection(QStringLiteral("classrooms"))->insert_many(classes, true);

    std::vector<Document> bills;
    for (int b = 0; b < BILLS; ++b) {
        std::vector<TuitionLine> lines;
        for (int l = 0; l < LINES_PER_BILL; ++l) {
            const qint64 due = 1'500'000;
            lines.push_back(build_tuition_line(ids[size_t((b * LINES_PER_BILL + l) % student_count)],
                                               {.amount_due = due, .amount_paid = l % 4 == 0 ? 0 : due}));
        }
        bills.push_back(build_tuition_bill_doc(center, class_ids[size_t(b) % class_ids.size()], 2024 + b % 2,
                                               1 + (b / 2) % 12, CALC_MODE_FULL_MONTH, 1'500'000, lines));
    }
    get_database()->collection(QStringLiteral("tuition_bills"))->insert_many(bills, true);

    std::vector<Document> expenses;
    for (int e = 0; e < EXPENSES; ++e)
        expenses.push_back(Document{{QStringLiteral("center_id"), center_id},
                                    {QStringLiteral("year"), 2024 + e % 2},
                                    {QStringLiteral("month"), 1 + (e / 2) % 12},
                                    {QStringLiteral("amount"), 250'000 + e},
                                    {QStringLiteral("category"), e % 3 ? "Điện nước" : "Lương"},
                                    {QStringLiteral("is_active"), true}});
    get_database()->collection(QStringLiteral("expenses"))->insert_many(expenses, true);
}

// One dashboard reload as the page makes it for an owner.
qint64 reload(const ActorScope& owner) {
    const DashboardService service;
    const std::vector<int> years = service.list_filter_years(owner);
    const DashboardFigures figures = service.get_overview_with_matrix(owner, PERIOD, PERIOD.year);
    return qint64(years.size()) + figures.stats.total_students +
           (figures.matrix ? figures.matrix->year_revenue : 0);
}

// Every stored row of the center, read and touched once, straight from the
// SQLite file; the number of rows.
qint64 plain_read(const QString& path, const QString& center) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM documents WHERE center_id = ?", -1, &statement, nullptr);
    const QByteArray key = center.toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_STATIC);
    qint64 rows = 0;
    qint64 bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        bytes += sqlite3_column_bytes(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes > 0 ? rows : -1;
}

// Each run's time of fn, in milliseconds, in the order run.
template <typename Fn>
std::vector<double> run_times(int reps, Fn fn) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i)
        times.push_back(median_ms(1, fn));
    return times;
}

// The median run and the slowest, beside the plain read: the goal holds for
// every run. The first run is also the first read of the copy since it was
// written, which decodes every document it reads; it is shown on its own
// too, beside the slowest of the runs after it.
void print(const char* where, std::vector<double> ours_ms, double plain_ms) {
    const double first = ours_ms.front();
    std::vector<double> later(ours_ms.begin() + 1, ours_ms.end());
    std::sort(ours_ms.begin(), ours_ms.end());
    std::sort(later.begin(), later.end());
    const double median = ours_ms[ours_ms.size() / 2];
    const double worst = ours_ms.back() / plain_ms;
    std::printf(
        "  %-40s ours %9.2f ms   plain read %9.2f ms   ours/plain %6.2f, slowest of %zu runs %6.2f (goal "
        "<= 3 in every run: %s)\n",
        where, median, plain_ms, median / plain_ms, ours_ms.size(), worst, worst <= 3 ? "met" : "NOT met");
    std::printf("  %-40s first run %9.2f ms (%.2f), slowest of the %zu after it %9.2f ms (%.2f)\n", "", first,
                first / plain_ms, later.size(), later.back(), later.back() / plain_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    std::printf(
        "\nDashboard reload (years, figures of 05/2025, matrix of 2025): %d students, %d bills, %d "
        "expenses (median of %d)\n",
        count, BILLS, EXPENSES, RUNS);
    bool ok = true;
    double plain_ms = 0;
    {
        LocalStoreRun run;
        if (!run.ready())
            return 1;
        seed(run.center, count);
        const QString path = get_sqlite_connection()->path();
        qint64 rows = 0;
        plain_ms = median_ms(RUNS, [&] { rows = plain_read(path, run.center); });
        qint64 check = 0;
        const std::vector<double> ours_ms = run_times(RUNS, [&] { check = reload(run.owner); });
        print("reload, local store", ours_ms, plain_ms);
        ok &= rows > count && check > 0;
        close_sqlite();
    }

    QTemporaryDir server_dir;
    if (!server_dir.isValid())
        return 1;
    go_online_to_stand_in(server_dir);
    const QString center = new_id().hex();
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, new_id().hex()};
    seed(center, count);
    qint64 check = 0;
    const std::vector<double> ours_ms = run_times(RUNS, [&] { check = reload(owner); });
    print("reload, server stand-in", ours_ms, plain_ms);
    ok &= check > 0;
    close_connection();
    Session::install(nullptr);
    return ok ? 0 : 2;
}
