/*
 * Checks how students are searched, paged and looked up, against the server and, in one test,
 * against the local copy. The fixture's seed gives students strictly rising creation times, so the
 * default newest-first order is known and the expected name lists can be compared in order.
 * Queries start from a base condition such as in_center, to which the repository adds keyword,
 * admission years, sort and page. The local test has to prepare its user, copy and session before
 * it switches mode and cuts the connection.
 */
#include "repositories/student_repository.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/student.h"
#include "support/list_helpers.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {

// The id is stored as an ObjectId, so the condition must hold one too. The conversion result is
// dereferenced unchecked, which makes a valid id a precondition.
Document in_center(const QString& center) {
    return Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center))}};
}

}  // namespace

class StudentRepositoryTest : public ServerTest {
protected:
    // Students of center A created one day apart in the order given, so the
    // last one is the newest.
    void seed(const QList<StudentFields>& rows, const QStringList& names, const QString& center = CENTER_A) {
        // The names decide how many students are made. rows.value(i) yields default fields past
        // the end of the list, so a call with empty rows and three names still inserts three
        // students.
        for (qsizetype i = 0; i < names.size(); ++i) {
            Document doc = build_student_doc(center, names[i], rows.value(i));
            // The counter runs on across calls, so a second seed in one test is newer than the
            // first. The day is 1 plus the counter and stays in January, which leaves room for 31
            // students per test.
            const DateTime created = DateTime::from_civil(2024, 1, 1 + int(_seeded++));
            doc.set(QStringLiteral("created_at"), created);
            doc.set(QStringLiteral("updated_at"), created);
            // Ids are kept in seeding order, so ids[0] belongs to the first name given.
            ids << students.insert(doc);
        }
    }

    StudentRepository students;
    QStringList ids;

private:
    qint64 _seeded = 0;
};

TEST_F(StudentRepositoryTest, KeywordIsALiteralCaseFoldedSubstringOfFourFields) {
    seed({{},
          {},
          {.student_code = QStringLiteral("HV0912")},
          {.contact_phone = QStringLiteral("0912 111 222")},
          {.school_name = QStringLiteral("THCS 0912")},
          {.guardians = Array{Document{{"name", "Bố"}, {"phone", "0912000000"}}}},
          {},
          {}},
         {"Lê (A) Minh", "Lê A Minh", "Trần Code", "Phạm Phone", "Đỗ School", "Vũ Guardian", "Nguyễn Văn An",
          "Nguyen Van Binh"});
    // A student of another center shows that the base query is kept.
    seed({}, {"Lê (A) Khác"}, CENTER_B);

    // Rows come back newest first: "0912" gives school, phone and code, the reverse of their
    // seeding. The guardian's phone also begins with 0912 but is not one of the four fields, which
    // are name, code, phone and school.
    const struct {
        const char* label;
        const char* keyword;
        QStringList names;
    } rows[] = {
        {"parentheses match literally", "Lê (A)", {"Lê (A) Minh"}},
        {"dot is no wildcard", "L.", {}},
        {"other pattern characters", "Minh$|^.*[", {}},
        {"letter case is ignored", "lê (a) minh", {"Lê (A) Minh"}},
        {"diacritics count", "Nguyen", {"Nguyen Van Binh"}},
        {"diacritics count the other way", "Nguyễn", {"Nguyễn Văn An"}},
        {"code, phone and school; not the guardian", "0912", {"Đỗ School", "Phạm Phone", "Trần Code"}},
        {"inner spaces must occur as typed", "Lê  A", {}},
        {"keyword is trimmed", "  Văn An ", {"Nguyễn Văn An"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(full_names_of(students.search(in_center(CENTER_A), QString::fromUtf8(row.keyword))),
                  row.names);
    }
    // The blanks trim to an empty keyword, and the base query alone then finds the eight students
    // of center A.
    EXPECT_EQ(students.search(in_center(CENTER_A), QStringLiteral("   ")).size(), 8u)
        << "a blank keyword adds no condition";
    // The two hits are Lê (A) Minh of center A and Lê (A) Khác of center B.
    EXPECT_EQ(students.search({}, QStringLiteral("(A)")).size(), 2u) << "no base query searches every center";
}

// Repeats the keyword rules with the data in the local copy, where the matching must not depend on
// what the server's query language offers.
TEST_F(StudentRepositoryTest, LocalCopyMatchesTheKeywordTheSameWay) {
    const QString user = add_user(QStringLiteral("admin"), UserRole::CENTER_ADMIN, CENTER_A);
    seed_copy(CENTER_A, 3);
    set_hybrid_session(user, CENTER_A);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // From here a call that still went to the server would fail, so the results below can come
    // from the local copy alone. The user and the copy must exist before this point.
    FileServerFaults::refuse_connections();

    seed({}, {"Lê (A) Minh", "Lê A Minh", "Nguyễn An"});
    EXPECT_EQ(full_names_of(students.search(in_center(CENTER_A), QStringLiteral("lê (a)"))),
              QStringList{"Lê (A) Minh"});
    EXPECT_EQ(full_names_of(students.search(in_center(CENTER_A), QStringLiteral("Nguyen"))), QStringList{});
    // Two names contain "Lê", and a page of one row holds the newer of them. The total is still 2,
    // so it is counted before the page is cut.
    const StudentPageResult page =
        students.search_page(in_center(CENTER_A), QStringLiteral("Lê"), {.page_size = 1});
    EXPECT_EQ(full_names_of(page.rows), QStringList{"Lê A Minh"});
    EXPECT_EQ(page.total, 2);

    FileServerFaults::clear();
    set_runtime_mode(RuntimeMode::ONLINE);
}

// A year is read from day/month/year, from day-month-year and from a text that starts with the
// year, with or without a time. A two-digit year or a year in the middle gives none, so those
// records drop out once a bound is set.
TEST_F(StudentRepositoryTest, AdmissionYearsReadTheThreeStoredFormsOnly) {
    seed({{.admission_date = QStringLiteral("05/09/2024")},
          {.admission_date = QStringLiteral("2024-09-05")},
          {.admission_date = QStringLiteral("2024-09-05T08:00:00")},
          {.admission_date = QStringLiteral("05-09-2024")},
          {.admission_date = QStringLiteral("5/9/24")},
          {.admission_date = QStringLiteral("01/09/2023")},
          {.admission_date = QStringLiteral("2025-01-02")},
          {},
          {.admission_date = QStringLiteral("12/2024/01")}},
         {"slash", "iso", "iso time", "dash", "short", "y2023", "y2025", "no date", "year in the middle"});

    // A single bound means that one year and not an open range: year_to 2024 leaves out y2023, and
    // year_from 2023 leaves out the 2024 rows. Reversed bounds are swapped, so 2025 to 2023 covers
    // all three years. Without bounds the dates are not looked at and all nine records return.
    const struct {
        const char* label;
        std::optional<int> from, to;
        QStringList names;
    } rows[] = {
        {"one year", 2024, 2024, {"dash", "iso time", "iso", "slash"}},
        {"only year_to", {}, 2024, {"dash", "iso time", "iso", "slash"}},
        {"only year_from", 2023, {}, {"y2023"}},
        {"reversed bounds", 2025, 2023, {"y2025", "y2023", "dash", "iso time", "iso", "slash"}},
        {"no bound keeps records without a date",
         {},
         {},
         {"year in the middle", "no date", "y2025", "y2023", "short", "dash", "iso time", "iso", "slash"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const StudentPageResult page =
            students.search_page(in_center(CENTER_A), {}, {.year_from = row.from, .year_to = row.to});
        EXPECT_EQ(full_names_of(page.rows), row.names);
        EXPECT_EQ(page.total, row.names.size());
    }
    // The keyword keeps "iso" and "iso time", and both of these also have an admission year of
    // 2024.
    const StudentPageResult both =
        students.search_page(in_center(CENTER_A), QStringLiteral("iso"), {.year_from = 2024});
    EXPECT_EQ(full_names_of(both.rows), (QStringList{"iso time", "iso"})) << "keyword and years together";
}

TEST_F(StudentRepositoryTest, PagesAreClampedAndCountEveryMatch) {
    // Straight into the server: 205 routed inserts would only slow the test.
    std::vector<Document> docs;
    for (int i = 0; i < 205; ++i) {
        Document doc = build_student_doc(CENTER_A, QStringLiteral("HV %1").arg(i, 3, 10, QLatin1Char('0')));
        // Creation times are one second apart, so HV 204 is the newest. The number is padded to
        // three digits, which makes text order equal to number order for the sort by name below.
        doc.set(QStringLiteral("created_at"), DateTime(DateTime::from_civil(2024, 1, 1).msecs() + i * 1000));
        docs.push_back(doc);
    }
    server_collection(QStringLiteral("students"))->insert_many(docs);

    // Pages count from 0, so the first row is HV 204 minus page times size: page 1 of 50 starts at
    // 154 and page 4 at 004, with five rows left. Sizes are clamped to 1 through 200 except that 0
    // means 50, so page 2 with size -4 skips two rows and starts at HV 202.
    const struct {
        const char* label;
        std::optional<qint64> page, page_size;
        qsizetype rows;
        const char* first;
    } rows[] = {
        {"defaults", {}, {}, 50, "HV 204"},
        {"size 0 means the default", 1, 0, 50, "HV 154"},
        {"size above 200 is 200", 0, 500, 200, "HV 204"},
        {"negative size is 1", 2, -4, 1, "HV 202"},
        {"negative page is the first", -3, 10, 10, "HV 204"},
        {"last partial page", 4, 50, 5, "HV 004"},
        {"past the end", 9, 50, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const StudentPageResult page =
            students.search_page(in_center(CENTER_A), {}, {.page = row.page, .page_size = row.page_size});
        EXPECT_EQ(qsizetype(page.rows.size()), row.rows);
        EXPECT_EQ(page.total, 205) << "the true total, even past the end";
        // The row past the end has no first element to read, so its empty name is never compared.
        if (!page.rows.empty()) {
            EXPECT_EQ(page.rows.front().string("full_name"), QString::fromUtf8(row.first));
        }
    }
    // "HV 00" matches HV 000 to HV 009, hence ten. Newest first would put HV 009 in front, so HV
    // 000 shows that the given sort replaces the default.
    const StudentPageResult by_name = students.search_page(in_center(CENTER_A), QStringLiteral("HV 00"),
                                                           {.sort = {{QStringLiteral("full_name"), 1}}});
    EXPECT_EQ(by_name.rows.front().string("full_name"), QStringLiteral("HV 000")) << "a given sort wins";
    EXPECT_EQ(by_name.total, 10);
}

TEST_F(StudentRepositoryTest, FindersByIdsClassAndScope) {
    const QString klass = new_id().hex();
    seed({{.current_class_id = klass}, {}, {.current_class_id = klass}}, {"An", "Bình", "Chi"});

    // The input names Chi, an invalid id, An and Chi again. The result follows the store and not
    // the order of the request.
    EXPECT_EQ(full_names_of(students.find_by_ids(QStringList{ids[2], QStringLiteral("bad"), ids[0], ids[2]})),
              (QStringList{"An", "Chi"}))
        << "store order, each once, invalid ids skipped";
    // The overload for stored id arrays skips a null element just as the text overload skips bad
    // ids.
    EXPECT_EQ(full_names_of(students.find_by_ids(Array{*to_object_id(QStringView(ids[1])), Value()})),
              QStringList{"Bình"});

    // Reads of students now fail, so the empty results below show that the repository returns
    // before it asks the store. The fault has to be cleared before the real lookups that follow.
    FileServerFaults::fail_reads(QStringLiteral("students"));
    EXPECT_TRUE(students.find_by_ids(QStringList{QStringLiteral("bad"), QString()}).empty())
        << "no valid id reads nothing";
    EXPECT_TRUE(students.find_by_class(QStringLiteral("bad")).empty());
    FileServerFaults::clear();

    EXPECT_EQ(full_names_of(students.find_by_class(klass)), (QStringList{"An", "Chi"}));
    EXPECT_TRUE(students.find_by_class(new_id().hex()).empty());

    EXPECT_EQ(full_names_of(students.find_scoped(in_center(CENTER_A))), (QStringList{"Chi", "Bình", "An"}))
        << "newest first";
    // With 1 and 1 the newest student, Chi, is passed over and one row is taken, which is Bình.
    EXPECT_EQ(full_names_of(students.find_scoped(in_center(CENTER_A), 1, 1)), QStringList{"Bình"});
    EXPECT_EQ(
        full_names_of(students.find_scoped(in_center(CENTER_A), 0, 2000, {{QStringLiteral("full_name"), 1}})),
        (QStringList{"An", "Bình", "Chi"}));
    EXPECT_TRUE(students.find_scoped(in_center(CENTER_B)).empty());
}
