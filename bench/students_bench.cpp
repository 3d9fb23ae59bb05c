// Times the students page's keyword search at 50,000 students, on the local
// store in local mode and on the server stand-in online: one page of 50
// matches with the number of all matches, against reading all 50,000
// students, which a page without the count and the bound would pay at least.
// Usage: tesmora_students_bench [students]

#include "local_bench.h"

#include "config/settings.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "models/student.h"
#include "repositories/student_repository.h"
#include "services/student_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RUNS = 9;
const QString KEYWORD = QStringLiteral("lan 12");

std::vector<Document> make_students(const QString& center, int count) {
    static const QStringList families = {QStringLiteral("Nguyễn"), QStringLiteral("Trần"),
                                         QStringLiteral("Lê"),     QStringLiteral("Phạm"),
                                         QStringLiteral("Hoàng"),  QStringLiteral("Võ")};
    static const QStringList given = {QStringLiteral("Văn An"),    QStringLiteral("Thị Lan"),
                                      QStringLiteral("Minh Khoa"), QStringLiteral("Thu Hà"),
                                      QStringLiteral("Quốc Bảo"),  QStringLiteral("Ngọc Mai"),
                                      QStringLiteral("Gia Huy"),   QStringLiteral("Bảo Ngân")};
    const qint64 start = DateTime::from_civil(2020, 1, 1).msecs();
    std::vector<Document> docs;
    docs.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        StudentFields fields;
        fields.student_code = QStringLiteral("HV%1").arg(i, 6, 10, QLatin1Char('0'));
        fields.contact_phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
        fields.school_name = QStringLiteral("THCS số %1").arg(i % 40);
        fields.admission_date = QStringLiteral("01/09/%1").arg(2015 + i % 11);
        Document doc = build_student_doc(
            center,
            families[i % families.size()] + u' ' + given[(i / 7) % given.size()] + u' ' + QString::number(i),
            fields);
        doc.set(QStringLiteral("created_at"), DateTime(start + qint64(i) * 60'000));
        docs.push_back(std::move(doc));
    }
    return docs;
}

// Seeds the students where the program writes now and prints the line.
bool measure(const char* where, const QString& center, const ActorScope& owner, int count) {
    get_database()->collection(QStringLiteral("students"))->insert_many(make_students(center, count), true);

    StudentService service;
    StudentRepository repository;
    const Document scope = build_scope_filter(owner);
    StudentPageResult page;
    size_t all = 0;
    const double ours_ms = median_ms(RUNS, [&] { page = service.list_students_page(owner, KEYWORD); });
    const double all_ms = median_ms(RUNS, [&] { all = repository.find_scoped(scope, 0, 0).size(); });
    std::printf("  %-44s ours %9.2f ms   read all %9.2f ms   ours/read-all %6.3f   (%lld matches)\n", where,
                ours_ms, all_ms, ours_ms / all_ms, page.total);
    return all == size_t(count) && page.total > 0 &&
           page.rows.size() == std::min<size_t>(50, size_t(page.total));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    std::printf(
        "\nStudents page keyword search \"%s\": one count and one page of 50, %d students (median of %d)\n",
        qUtf8Printable(KEYWORD), count, RUNS);
    bool ok = true;
    {
        LocalStoreRun run;
        if (!run.ready())
            return 1;
        ok &= measure("keyword page, local store", run.center, run.owner, count);
        // The store's file goes with the run's temporary home.
        close_sqlite();
    }

    // The server stand-in: a document server in a file of a temporary folder,
    // which the program reaches online through its `file:` connection string.
    QTemporaryDir server_dir;
    if (!server_dir.isValid())
        return 1;
    go_online_to_stand_in(server_dir);
    const QString center = new_id().hex();
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, new_id().hex()};
    ok &= measure("keyword page, server stand-in", center, owner, count);
    close_connection();
    Session::install(nullptr);
    return ok ? 0 : 2;
}
