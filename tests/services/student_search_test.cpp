#include "services/student_service.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/student.h"
#include "support/collections.h"
#include "support/counting_database.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Every read of the students collection as "count", "find <skip>+<limit>"
// or "find_one"; other collections are left out.
class ReadLogCollection : public CountingCollection {
public:
    ReadLogCollection(std::shared_ptr<Collection> inner, QStringList* log)
        : CountingCollection(std::move(inner), {}), _log(log) {}

    std::vector<Document> find(const Document& filter, const FindOptions& options) override {
        // Noted before the call is passed on, with the skip and limit exactly as requested: the
        // second page of 50 reads "find 50+50".
        note(QStringLiteral("find %1+%2").arg(options.skip).arg(options.limit));
        return CountingCollection::find(filter, options);
    }
    std::optional<Document> find_one(const Document& filter, const FindOptions& options) override {
        note(QStringLiteral("find_one"));
        return CountingCollection::find_one(filter, options);
    }
    qint64 count_documents(const Document& filter) override {
        note(QStringLiteral("count"));
        return CountingCollection::count_documents(filter);
    }

private:
    void note(const QString& what) {
        // The filter sits here because the database wraps each collection it hands out; reads made
        // for other purposes would otherwise upset the exact comparison of the log.
        if (name() == STUDENTS)
            *_log << what;
    }
    QStringList* _log;
};

class ReadLogDatabase : public Database {
public:
    ReadLogDatabase(std::shared_ptr<Database> inner, QStringList* log)
        : _inner(std::move(inner)), _log(log) {}
    QString name() const override { return _inner->name(); }
    std::shared_ptr<Collection> collection(const QString& name) override {
        // A new wrapper per call loses nothing, since the log lives in the caller's list and not
        // in the wrapper.
        return std::make_shared<ReadLogCollection>(_inner->collection(name), _log);
    }
    QStringList list_collection_names() override { return _inner->list_collection_names(); }

private:
    std::shared_ptr<Database> _inner;
    QStringList* _log;
};

class ReadLogClient : public DatabaseClient {
public:
    ReadLogClient(const QString& uri, QStringList* log) : _inner(uri), _log(log) {}
    std::shared_ptr<Database> database(const QString& name) override {
        return std::make_shared<ReadLogDatabase>(_inner.database(name), _log);
    }
    void ping() override { _inner.ping(); }
    QStringList list_database_names() override { return _inner.list_database_names(); }
    void drop_database(const QString& name) override { _inner.drop_database(name); }

private:
    FileServerClient _inner;
    // Borrowed from the test, so the list has to outlive this client and the databases and
    // collections made from it.
    QStringList* _log;
};

}  // namespace

// The students of one center, stored where the program reads now: the
// server stand-in, or the local copy with the program in local mode.
class StudentSearchTest : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    // The center comes first because both the copy and the hybrid session are given its id.
    // Refusing connections comes last, so that in local mode a read that strays to the server
    // fails instead of being answered there.
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
        if (GetParam()) {
            seed_copy(center, 1, false);
            set_hybrid_session(user_id, center);
            set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
            FileServerFaults::refuse_connections();
        }
    }

    // `count` students named "<prefix> <n>", admitted on 01/09 of `year`,
    // created one second apart so that the newest is the last one.
    void seed(const QString& prefix, int count, int year, int first_second = 0) {
        std::vector<Document> docs;
        for (int i = 0; i < count; ++i) {
            StudentFields fields;
            fields.admission_date = QStringLiteral("01/09/%1").arg(year);
            // Padded to eight digits, so number 79 gets 0900000079. Numbering restarts at 0 in
            // each call, and groups therefore share phone numbers.
            fields.contact_phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
            Document doc = build_student_doc(center, prefix + QStringLiteral(" %1").arg(i), fields);
            // Replaces any creation time with a fixed one: first_second 2000 and i 5 give 2005
            // seconds after the start of 2026. Callers pass offsets far enough apart that groups
            // do not overlap, and the 64-bit cast keeps the milliseconds from overflowing an int.
            doc.set(QStringLiteral("created_at"),
                    DateTime(DateTime::from_civil(2026, 1, 1).msecs() + qint64(first_second + i) * 1000));
            docs.push_back(doc);
        }
        get_database()->collection(STUDENTS)->insert_many(docs, true);
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }

    StudentService service;
    QString center;
};

TEST_P(StudentSearchTest, AKeywordPageCountsEveryMatchAndReadsOnlyItsRows) {
    seed(QStringLiteral("Nguyễn Lan"), 120, 2025);
    // Number 79 is the last of this group and also exists in the first, while the third stops at
    // 29. That is why the phone search below counts 2.
    seed(QStringLiteral("Trần Minh"), 80, 2025, 1000);
    // Matches the keyword as well, but its 2023 admissions fall outside the year filter; counting
    // it would give 150 instead of 120.
    seed(QStringLiteral("Nguyễn Lan cũ"), 30, 2023, 2000);

    StudentListFilter year;
    year.year_from = 2025;
    // Pages count from 0, so page 2 skips 100 of the 120 matches and leaves 20, numbers 19 down to
    // 0.
    const StudentPageResult third =
        service.list_students_page(owner(), QStringLiteral("nguyễn lan"), year, 2);
    EXPECT_EQ(third.total, 120);
    ASSERT_EQ(third.rows.size(), 20u);
    // Newest first: the third page of 50 ends on the oldest match.
    EXPECT_EQ(third.rows.front().string(u"full_name"), QStringLiteral("Nguyễn Lan 19"));
    EXPECT_EQ(third.rows.back().string(u"full_name"), QStringLiteral("Nguyễn Lan 0"));

    // A phone number is a keyword too.
    EXPECT_EQ(service.list_students_page(owner(), QStringLiteral("0900000079")).total, 2);
}

// A name typed with separate marks is stored composed, and a keyword finds it
// however either was typed.
TEST_P(StudentSearchTest, NamesAreStoredAndSearchedComposed) {
    const QString composed = QStringLiteral("Nguyễn Thị Ánh Tuyết");
    // Form D splits a letter such as ễ into its base and combining marks. QString equality
    // compares code units, so the two spellings look alike but are not equal.
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    const auto nfd = [](const char* text) {
        return QString::fromUtf8(text).normalized(QString::NormalizationForm_D);
    };
    const std::optional<QString> id =
        service
            .create_student(owner(),
                            Document{{"full_name", decomposed}, {"school_name", nfd("THCS Lê Quý Đôn")}})
            .id;
    ASSERT_TRUE(id);
    // Reads the row again at each call, so the same lambda shows the state after creation and
    // later after the update. The assertion above guarantees that the id it dereferences is there.
    const auto stored = [&] {
        return get_database()->collection(STUDENTS)->find_one(
            Document{{"_id", *to_object_id(QStringView(*id))}});
    };
    EXPECT_EQ(stored()->value(u"full_name"), Value(composed));
    EXPECT_EQ(stored()->value(u"school_name"), Value(QStringLiteral("THCS Lê Quý Đôn")));
    for (const QString& keyword : {composed, decomposed, nfd("Ánh Tuyết"), nfd("Quý Đôn")}) {
        SCOPED_TRACE(keyword.toStdString());
        EXPECT_EQ(service.list_students_page(owner(), keyword).total, 1);
    }

    // An update has to compose the name just as creation does, or the composed keyword below would
    // miss it.
    ASSERT_TRUE(service.update_student(owner(), *id, Document{{"full_name", nfd("Trần Ngọc Ánh")}}).ok);
    EXPECT_EQ(stored()->value(u"full_name"), Value(QStringLiteral("Trần Ngọc Ánh")));
    EXPECT_EQ(service.list_students_page(owner(), QStringLiteral("Ngọc Ánh")).total, 1);
}

// The page's search at any size: one count of the matches and one read
// bounded to the page, never a read of every student.
TEST_P(StudentSearchTest, APageIsOneCountAndOneBoundedRead) {
    if (GetParam())
        GTEST_SKIP() << "counted on the server";
    seed(QStringLiteral("Lê Hoa"), 130, 2025);
    QStringList reads;
    set_database_client_factory(
        [&reads](const QString& uri) { return std::make_unique<ReadLogClient>(uri, &reads); });
    // The reset makes the next connection go through the factory just installed; one left open
    // from seeding would bypass the log.
    reset_connection_state();
    const StudentPageResult page = service.list_students_page(owner(), QStringLiteral("hoa"), {}, 1);
    // Undone before the checks, because the factory and its clients hold a reference to the local
    // list.
    set_database_client_factory({});
    reset_connection_state();

    EXPECT_EQ(page.total, 130);
    EXPECT_EQ(page.rows.size(), 50u);
    // Comparing the whole list also rules out an extra find_one or a second count, and fixes the
    // order of the two reads.
    EXPECT_EQ(reads, (QStringList{QStringLiteral("count"), QStringLiteral("find 50+50")}));
}

// The list export is not held to the screens' caps: it reads every match, a
// bounded batch at a time, each student once.
TEST_P(StudentSearchTest, TheWholeListIsReadInBatches) {
    seed(QStringLiteral("Phạm An"), 2050, 2024);
    // Newer than every "Phạm An" yet outside the keyword, so the export must still begin with
    // number 2049.
    seed(QStringLiteral("Võ Bình"), 5, 2024, 5000);

    const std::vector<Document> all = service.list_all_students(owner(), QStringLiteral("phạm an"));
    ASSERT_EQ(all.size(), 2050u);
    // The size alone would not reveal a student read twice at the edge of a batch while another
    // was skipped; distinct ids do.
    QSet<QString> ids;
    for (const Document& student : all)
        ids.insert(student.value(u"_id").text());
    EXPECT_EQ(ids.size(), 2050);
    EXPECT_EQ(all.front().string(u"full_name"), QStringLiteral("Phạm An 2049"));
    EXPECT_EQ(all.back().string(u"full_name"), QStringLiteral("Phạm An 0"));

    StudentListFilter other_year;
    // A lower year without an upper one selects just that year: the students of 2024 are not
    // listed under 2023.
    other_year.year_from = 2023;
    EXPECT_TRUE(service.list_all_students(owner(), {}, other_year).empty());
    const ActorScope teacher{UserRole::TEACHER, center, {}, user_id};
    EXPECT_TRUE(service.list_all_students(teacher).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, StudentSearchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
