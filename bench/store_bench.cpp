// Times the local store and its query facade against the SQLite C API
// answering the same questions over the same file:
//   (a) a one-field find, its count and a sorted find with limit 50, each
//       beside json_extract queries;
//   (b) replace_collection of every document beside a bare batched insert of
//       the same precomputed rows into an identical fresh schema;
//   (c) the first read of a fresh store (which decodes the whole collection
//       into its cache) beside json_extract on a fresh connection, and the
//       heap the decoded cache holds beside the stored JSON text.
// Usage: tesmora_bench [document count, default 50000]

#include "core/center_id.h"
#include "core/store_codec.h"
#include "db/local/query_engine.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, which a change of the system time doesn't move.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's list in order. An even count averages the two
// middle values: 1, 2, 3, 10 gives 2.5. The list must not be empty, as there would be no middle to
// index.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median time of `reps` calls; `check` receives the answer of the first call.
template <typename Fn>
double time_median(int reps, Fn fn) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        // Only this call lies between the two clock readings. Its return value is dropped, so
        // callers keep the answer through a captured variable.
        fn();
        times.push_back(ms_since(start));
    }
    return median(times);
}

// ---- Data ----

const char* const FAMILY[] = {"Nguyễn", "Trần", "Lê", "Phạm", "Hoàng", "Huỳnh", "Phan", "Vũ",   "Võ",
                              "Đặng",   "Bùi",  "Đỗ", "Hồ",   "Ngô",   "Dương", "Lý",   "Đinh", "Mai"};
const char* const MIDDLE[] = {"Văn", "Thị", "Minh", "Ngọc",  "Thanh", "Đức",
                              "Hữu", "Gia", "Bảo",  "Khánh", "Quốc"};
const char* const GIVEN[] = {"An",   "Bình", "Châu", "Dũng", "Hà",    "Hải",  "Hạnh", "Hiếu", "Hoa",  "Huy",
                             "Khoa", "Lan",  "Linh", "Long", "Mai",   "Minh", "Nam",  "Ngân", "Nhi",  "Phúc",
                             "Quân", "Sơn",  "Tâm",  "Thảo", "Trang", "Trí",  "Tú",   "Uyên", "Việt", "Yến"};
// Three of the seven entries are the same, so about 3/7 of the documents are studying, roughly
// 21,400 of 50,000. That sets how much the status queries return.
const char* const STATUS[] = {"studying", "studying",  "studying", "reserved",
                              "stopped",  "graduated", "trial"};
const char* const STREETS[] = {"Lê Lợi", "Nguyễn Huệ", "Trần Hưng Đạo", "Hai Bà Trưng", "Điện Biên Phủ"};
const char* const CITIES[] = {"Hà Nội", "TP. Hồ Chí Minh", "Đà Nẵng", "Cần Thơ", "Hải Phòng"};

// The array is taken by reference so that its length N is deduced; a list can grow without any
// change here.
template <typename T, size_t N>
const T& pick(std::mt19937& rng, const T (&list)[N]) {
    return list[rng() % N];
}

// Days stop at 28 so that the date exists in every month. The year runs from first_year to
// first_year + years - 1, so 2005 and 15 give 2005 to 2019.
QString date_text(std::mt19937& rng, int first_year, int years) {
    return QStringLiteral("%1/%2/%3")
        .arg(int(rng() % 28) + 1, 2, 10, QChar(u'0'))
        .arg(int(rng() % 12) + 1, 2, 10, QChar(u'0'))
        .arg(first_year + int(rng() % years));
}

// The number is padded to eight digits, so 42 becomes 0900000042 and the text always has ten
// digits.
QString phone(std::mt19937& rng) {
    return QStringLiteral("09%1").arg(int(rng() % 100000000), 8, 10, QChar(u'0'));
}

std::vector<Document> make_students(int count, ObjectId& center, QString& some_class) {
    // The fixed seed repeats the same draws on every run, which keeps timings comparable. Adding
    // or removing a draw shifts every value drawn after it. The ids come from ObjectId::generate,
    // not from this generator.
    std::mt19937 rng(20241217);
    center = ObjectId::generate();
    std::vector<ObjectId> branches(3), classes(240), staff(12);
    for (auto& id : branches)
        id = ObjectId::generate();
    for (auto& id : classes)
        id = ObjectId::generate();
    for (auto& id : staff)
        id = ObjectId::generate();
    // Handed back as the key for the class query. A document makes two class draws on average out
    // of 240, so about 400 of 50,000 documents hold this class.
    some_class = classes[17].hex();
    const qint64 base_ms = DateTime::from_civil(2023, 1, 1).msecs();

    std::vector<Document> docs;
    docs.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString family = QString::fromUtf8(pick(rng, FAMILY));
        const QString name =
            family + u' ' + QString::fromUtf8(pick(rng, MIDDLE)) + u' ' + QString::fromUtf8(pick(rng, GIVEN));
        Array class_ids;
        const int n_classes = 1 + int(rng() % 3);
        // The draws are independent, so one class can appear twice in a student's list. The class
        // queries must still count such a student once.
        for (int c = 0; c < n_classes; ++c)
            class_ids.push_back(classes[rng() % classes.size()].hex());
        // A whole second within 700 days of the start of 2023. The cast to 64 bits comes before
        // the multiplication because 60,480,000 seconds in milliseconds no longer fit in 32 bits.
        const DateTime created(base_ms + qint64(rng() % (700LL * 86400)) * 1000);
        Document d;
        d.reserve(22);
        d.append_unchecked(QStringLiteral("_id"), ObjectId::generate());
        d.append_unchecked(QStringLiteral("center_id"), center);
        d.append_unchecked(QStringLiteral("branch_id"), branches[rng() % branches.size()]);
        d.append_unchecked(QStringLiteral("student_code"),
                           QStringLiteral("HV%1").arg(i + 1, 6, 10, QChar(u'0')));
        d.append_unchecked(QStringLiteral("full_name"), name);
        d.append_unchecked(QStringLiteral("gender"),
                           rng() % 2 ? QStringLiteral("Nam") : QStringLiteral("Nữ"));
        d.append_unchecked(QStringLiteral("date_of_birth"), date_text(rng, 2005, 15));
        d.append_unchecked(QStringLiteral("phone"), phone(rng));
        d.append_unchecked(QStringLiteral("email"), QStringLiteral("hocvien%1@example.com").arg(i + 1));
        d.append_unchecked(QStringLiteral("parent_name"),
                           QString(family + QStringLiteral(" Văn ") + QString::fromUtf8(pick(rng, GIVEN))));
        d.append_unchecked(QStringLiteral("parent_phone"), phone(rng));
        d.append_unchecked(QStringLiteral("address"), QStringLiteral("%1 %2, %3")
                                                          .arg(int(rng() % 300) + 1)
                                                          .arg(QString::fromUtf8(pick(rng, STREETS)),
                                                               QString::fromUtf8(pick(rng, CITIES))));
        d.append_unchecked(QStringLiteral("status"), QString::fromLatin1(pick(rng, STATUS)));
        d.append_unchecked(QStringLiteral("class_ids"), class_ids);
        // The first element exists because n_classes is at least 1. The list holds hex strings
        // while this field holds an ObjectId, and the hex was written by hex() above, so it can be
        // read back.
        d.append_unchecked(QStringLiteral("current_class_id"),
                           ObjectId::from_hex(class_ids[0].as_string()).value());
        d.append_unchecked(QStringLiteral("enrollment_date"), date_text(rng, 2023, 2));
        // Twelve steps of 250,000, from 1,500,000 to 4,250,000.
        d.append_unchecked(QStringLiteral("tuition_fee"), qint64(1500000 + 250000 * int(rng() % 12)));
        d.append_unchecked(QStringLiteral("discount_percent"), double(rng() % 4) * 5.0);
        d.append_unchecked(QStringLiteral("sessions_attended"), int(rng() % 48));
        // Four documents in five get an empty note, so the stored text varies in length.
        d.append_unchecked(QStringLiteral("notes"),
                           rng() % 5 ? QString() : QStringLiteral("Cần theo dõi thêm"));
        d.append_unchecked(QStringLiteral("created_by"), staff[rng() % staff.size()]);
        d.append_unchecked(QStringLiteral("created_at"), created);
        d.append_unchecked(QStringLiteral("updated_at"), created);
        docs.push_back(std::move(d));
    }
    return docs;
}

// ---- Plain SQLite ----

sqlite3* open_plain(const QString& path) {
    sqlite3* db = nullptr;
    // The create flag matters for the bare files of the write test, which don't exist yet when
    // they are opened. The caller owns the connection and must close it.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    // The reads open the file while a SqliteStore still has it open, so a lock is waited for up to
    // five seconds instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // A new SQLite file starts with a rollback journal. Without this the bare insert would be
    // timed in that mode.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    return db;
}

// sqlite3_exec runs all statements in the text one after another, which lets the whole schema go
// in as one string. A failure ends the program, so callers need no check.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::exit(1);
    }
}

// The length of -1 makes SQLite read up to the terminating zero. The caller must finalize the
// statement before closing its connection.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

// The rows of a query, with the text of the first column copied out.
std::vector<QByteArray> rows_of(sqlite3_stmt* st) {
    // The text must be copied because SQLite's pointer is valid only until the next step or reset.
    // The stored byte length goes with it.
    std::vector<QByteArray> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         sqlite3_column_bytes(st, 0));
    // A reset makes the statement ready to run again and keeps its bound values, so one bind
    // serves all timed calls.
    sqlite3_reset(st);
    return out;
}

// Bytes the allocator has handed out and not taken back, across all arenas.
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so a cache with
    // big arrays would look too small without the sum.
    return info.uordblks + info.hblkhd;
}

// One row already turned into UTF-8 text. The bare insert binds pointers into these arrays, so
// they must stay unchanged while it runs.
struct Row {
    QByteArray doc_id, center_id, data;
};

// A ratio below 1 means the store was faster: 5 ms against 10 ms prints 0.500.
void line(const char* what, double ours, double plain) {
    std::printf("  %-44s ours %9.2f ms   sqlite %9.2f ms   ours/sqlite %6.3f\n", what, ours, plain,
                ours / plain);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 1, so there is always a first document
    // for the size lines below.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    // Locals are destroyed in reverse order, so the folder, declared before the store that has a
    // file in it open, is removed after that store is gone.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString main_file = dir.filePath(QStringLiteral("store.db"));

    ObjectId center;
    QString some_class;
    const std::vector<Document> students = make_students(count, center, some_class);
    std::printf("%d student documents, %d fields each\n", count, int(students.front().size()));

    {
        // This store lives only for the seeding. The reads below use another one, which has to get
        // the documents from the file.
        SqliteStore store(main_file);
        store.set_meta(QStringLiteral("center_id"), center.hex());
        store.replace_collection(QStringLiteral("students"), students);
    }
    std::printf("JSON text of one document: %d bytes\n", int(store_codec::_dump(students.front()).size()));

    // ---- (a) reads ----
    const int READS = 15;
    auto store = std::make_shared<SqliteStore>(main_file);
    SqliteDatabase database(store);
    auto coll = database.collection(QStringLiteral("students"));
    const Document by_status{{QStringLiteral("status"), QStringLiteral("studying")}};
    // A single id is searched for in a field that holds a list. The json_each query below asks the
    // same question, so the hit counts show whether both read it alike.
    const Document by_class{{QStringLiteral("class_ids"), some_class}};
    FindOptions by_name;
    by_name.sort = {{QStringLiteral("full_name"), 1}};
    by_name.limit = 50;

    size_t hits = 0, class_hits = 0;
    qint64 counted = 0;
    std::vector<Document> first_page;
    coll->find(by_status);  // warms the cache, as the first screen of a session does
    const double ours_find = time_median(READS, [&] { hits = coll->find(by_status).size(); });
    const double ours_count = time_median(READS, [&] { counted = coll->count_documents(by_status); });
    const double ours_sorted = time_median(READS, [&] { first_page = coll->find({}, by_name); });
    const double ours_class = time_median(READS, [&] { class_hits = coll->find(by_class).size(); });

    sqlite3* plain = open_plain(main_file);
    // This side copies out the JSON text of the matches and doesn't decode it, while the store
    // hands back documents.
    sqlite3_stmt* q_find = prepare(plain,
                                   "SELECT data FROM documents WHERE collection = 'students'"
                                   " AND json_extract(data, '$.status') = ?1");
    sqlite3_stmt* q_count = prepare(plain,
                                    "SELECT COUNT(*) FROM documents WHERE collection = 'students'"
                                    " AND json_extract(data, '$.status') = ?1");
    sqlite3_stmt* q_sorted = prepare(plain,
                                     "SELECT data FROM documents WHERE collection = 'students'"
                                     " ORDER BY json_extract(data, '$.full_name') LIMIT 50");
    // json_each gives one row per list element. EXISTS keeps a student whose list names the class
    // twice from being returned twice.
    sqlite3_stmt* q_class = prepare(plain,
                                    "SELECT data FROM documents WHERE collection = 'students' AND EXISTS"
                                    " (SELECT 1 FROM json_each(data, '$.class_ids') WHERE value = ?1)");
    sqlite3_bind_text(q_find, 1, "studying", -1, SQLITE_STATIC);
    sqlite3_bind_text(q_count, 1, "studying", -1, SQLITE_STATIC);
    // SQLITE_STATIC tells SQLite not to copy the text, so it needs a named variable that outlives
    // the statement; a temporary would be gone before the first step.
    const QByteArray class_utf8 = some_class.toUtf8();
    sqlite3_bind_text(q_class, 1, class_utf8.constData(), int(class_utf8.size()), SQLITE_STATIC);

    size_t plain_hits = 0, plain_class_hits = 0;
    qint64 plain_counted = 0;
    std::vector<QByteArray> plain_page;
    const double sql_find = time_median(READS, [&] { plain_hits = rows_of(q_find).size(); });
    const double sql_count = time_median(READS, [&] {
        // A COUNT without grouping yields exactly one row, so a single step is enough. The reset
        // lets the next call start over.
        sqlite3_step(q_count);
        plain_counted = sqlite3_column_int64(q_count, 0);
        sqlite3_reset(q_count);
    });
    const double sql_sorted = time_median(READS, [&] { plain_page = rows_of(q_sorted); });
    const double sql_class = time_median(READS, [&] { plain_class_hits = rows_of(q_class).size(); });

    // Only the names are compared. The lists allow 18 * 11 * 30 = 5,940 names for 50,000 students,
    // so many share one, and neither sort says how ties are ordered. The sizes are compared first,
    // which keeps both indexes in range.
    bool same_page = plain_page.size() == first_page.size();
    for (size_t i = 0; same_page && i < plain_page.size(); ++i)
        same_page = store_codec::_load(plain_page[i])[u"full_name"] == first_page[i][u"full_name"];
    bool agree = hits == plain_hits && qint64(hits) == counted && counted == plain_counted &&
                 class_hits == plain_class_hits && same_page;

    std::printf("\n(a) reads, median of %d calls (warm cache; answers %s)\n", READS,
                agree ? "agree" : "DIFFER");
    line("find {status: studying}", ours_find, sql_find);
    line("count_documents {status: studying}", ours_count, sql_count);
    line("find sort full_name limit 50", ours_sorted, sql_sorted);
    line("find {class_ids: <id>} (extra)", ours_class, sql_class);
    std::printf("  matches: %zu by status, %zu by class\n", hits, class_hits);
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt* st : {q_find, q_count, q_sorted, q_class})
        sqlite3_finalize(st);
    sqlite3_close(plain);

    // ---- (c) the first read of a fresh store, and what its cache holds ----
    // Turn about, so that both sides meet the same load of the machine.
    const int COLD_READS = 11;
    std::vector<double> cold_times, plain_cold_times;
    size_t cold_hits = 0, plain_cold_hits = 0;
    for (int i = 0; i < COLD_READS; ++i) {
        {
            // Cold means a new store object without decoded documents. Nothing here empties the
            // system's own file cache, for either side.
            auto fresh = std::make_shared<SqliteStore>(main_file);
            SqliteDatabase fresh_db(fresh);
            const auto start = Clock::now();
            cold_hits = fresh_db.collection(QStringLiteral("students"))->find(by_status).size();
            // The time is taken before the block ends, so destroying the store and its cache isn't
            // counted.
            cold_times.push_back(ms_since(start));
        }
        // This time covers the whole life of the connection: opening, preparing, reading,
        // finalizing and closing.
        const auto start = Clock::now();
        sqlite3* fresh = open_plain(main_file);
        sqlite3_stmt* st = prepare(fresh,
                                   "SELECT data FROM documents WHERE collection = 'students'"
                                   " AND json_extract(data, '$.status') = ?1");
        sqlite3_bind_text(st, 1, "studying", -1, SQLITE_STATIC);
        plain_cold_hits = rows_of(st).size();
        sqlite3_finalize(st);
        sqlite3_close(fresh);
        plain_cold_times.push_back(ms_since(start));
    }

    qint64 stored_bytes = 0;
    {
        sqlite3* plain_db = open_plain(main_file);
        // LENGTH counts characters for text and bytes for a blob, hence the cast. The Vietnamese
        // names make the two differ: Lê has two characters but three bytes in UTF-8.
        sqlite3_stmt* st = prepare(plain_db,
                                   "SELECT SUM(LENGTH(CAST(data AS BLOB))) FROM documents"
                                   " WHERE collection = 'students'");
        if (sqlite3_step(st) == SQLITE_ROW)
            stored_bytes = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(plain_db);
    }
    size_t cache_bytes = 0;
    {
        auto fresh = std::make_shared<SqliteStore>(main_file);
        fresh->get_meta(QStringLiteral("center_id"));  // the connection's own set-up is not the cache
        malloc_trim(0);
        const size_t before = heap_in_use();
        // The snapshot is held until after the second heap reading, so the decoded documents can't
        // be freed before they are measured.
        const SqliteStore::Snapshot held = fresh->documents(QStringLiteral("students"));
        malloc_trim(0);
        cache_bytes = heap_in_use() - before;
        // Comes after the line about the answers has been printed, so a wrong size shows only in
        // the exit code.
        agree = agree && held->size() == size_t(count);
    }
    agree = agree && plain_cold_hits == cold_hits && cold_hits == hits;

    std::printf("\n(c) a fresh store's first read, median of %d, and its decoded cache\n", COLD_READS);
    line("cold find {status: studying} (goal <= 1.0)", median(cold_times), median(plain_cold_times));
    std::printf("  %-44s cache %7.1f MB   JSON %7.1f MB   cache/JSON  %6.3f\n",
                "decoded cache memory (goal <= 3.0)", double(cache_bytes) / 1e6, double(stored_bytes) / 1e6,
                double(cache_bytes) / double(stored_bytes));

    // ---- (b) replace_collection vs a bare batched insert ----
    const QString collection = QStringLiteral("students");
    const QByteArray collection_utf8 = collection.toUtf8();
    std::vector<Row> rows;
    rows.reserve(students.size());
    for (const Document& d : students) {
        // Encoding happens here, outside the clock, so the bare side is timed on SQLite work
        // alone. It uses the store's own helpers for the center id and the JSON.
        rows.push_back(
            {d[u"_id"].text().toUtf8(), sqlite_center_id(collection, d).toUtf8(), store_codec::_dump(d)});
    }
    const QByteArray updated_at = DateTime::now_utc().to_iso().toUtf8();
    // The text primary key has an index of its own beside the table, and the center index adds
    // another, so every insert updates three trees. Leaving one out would make the bare side
    // cheaper.
    const char* const schema =
        "CREATE TABLE documents (collection TEXT NOT NULL, doc_id TEXT NOT NULL, center_id TEXT,"
        " data TEXT NOT NULL, updated_at TEXT NOT NULL, PRIMARY KEY (collection, doc_id));"
        "CREATE INDEX idx_documents_center ON documents (collection, center_id);"
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

    const int WRITES = 9;
    std::vector<double> ours_times, bare_times, ours_again_times;
    for (int rep = 0; rep < WRITES; ++rep) {
        {
            // Each repetition has its own file, so the first replace always starts from an empty
            // collection and only the second one has rows to delete.
            const QString path = dir.filePath(QStringLiteral("ours_%1.db").arg(rep));
            SqliteStore fresh(path);
            const auto start = Clock::now();
            fresh.replace_collection(collection, students);
            ours_times.push_back(ms_since(start));
            // Replacing a collection that is already full (a second sync) deletes first.
            const auto again = Clock::now();
            fresh.replace_collection(collection, students);
            ours_again_times.push_back(ms_since(again));
        }
        {
            const QString path = dir.filePath(QStringLiteral("bare_%1.db").arg(rep));
            sqlite3* db = open_plain(path);
            // The table must exist before the insert can be prepared. Both steps stay outside the
            // clock.
            exec(db, schema);
            sqlite3_stmt* ins = prepare(db, "INSERT INTO documents VALUES (?1, ?2, ?3, ?4, ?5)");
            const auto start = Clock::now();
            // One transaction holds all rows; otherwise SQLite would commit after every insert.
            // IMMEDIATE takes the write lock now rather than at the first insert.
            exec(db, "BEGIN IMMEDIATE");
            for (const Row& r : rows) {
                sqlite3_bind_text(ins, 1, collection_utf8.constData(), int(collection_utf8.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_text(ins, 2, r.doc_id.constData(), int(r.doc_id.size()), SQLITE_STATIC);
                sqlite3_bind_text(ins, 3, r.center_id.constData(), int(r.center_id.size()), SQLITE_STATIC);
                sqlite3_bind_text(ins, 4, r.data.constData(), int(r.data.size()), SQLITE_STATIC);
                sqlite3_bind_text(ins, 5, updated_at.constData(), int(updated_at.size()), SQLITE_STATIC);
                if (sqlite3_step(ins) != SQLITE_DONE) {
                    std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
                    return 1;
                }
                // A statement that has been stepped must be reset before new values can be bound
                // to it.
                sqlite3_reset(ins);
            }
            exec(db, "COMMIT");
            // The commit is inside the measured time, while closing is not; closing the last
            // connection also moves the log into the database file.
            bare_times.push_back(ms_since(start));
            sqlite3_finalize(ins);
            sqlite3_close(db);
        }
    }
    const double ours_replace = median(ours_times);
    const double bare_insert = median(bare_times);
    std::printf("\n(b) writes, median of %d runs, each on a fresh file\n", WRITES);
    line("replace_collection vs bare batched insert", ours_replace, bare_insert);
    std::printf("  %-44s ours %9.2f ms\n", "replace_collection over a full collection",
                median(ours_again_times));
    // 0 means all answers matched and 2 that some differed, while 1 is kept for failed set-up or
    // SQL. Missed speed or memory goals don't change the code.
    return agree ? 0 : 2;
}
