/*
 * Checks the finders for tuition bills and their adjustments, and the unique index that limits
 * bills per class and month. The parameterised fixture runs the same tests twice, once against the
 * server and once against the local copy with the server unreachable, so both stores must give
 * equal answers. Tests fill the store through the fixture's bill and add helpers, then compare the
 * returned ids, periods or notes. The index test stands apart, because it works on the server
 * database and has to create the indexes before it inserts.
 */
#include "repositories/tuition_repository.h"

#include "core/errors.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/indexes.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "repositories/tuition_adjustment_repository.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

// The same finders on the server stand-in and on the local copy.
class TuitionRepositoryTest : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    // With the parameter true the run moves to the local copy. The copy and session are set up
    // while the server still answers, then the mode is switched, and connections are refused last
    // so that a stray server call fails the test.
    void SetUp() override {
        ServerTest::SetUp();
        if (GetParam()) {
            seed_copy(center_a, 1, false);
            set_hybrid_session(user_id, center_a);
            set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
            FileServerFaults::refuse_connections();
        }
    }
    // Faults are lifted before the base teardown runs, so its cleanup does not meet refused
    // connections.
    void TearDown() override {
        FileServerFaults::clear();
        ServerTest::TearDown();
    }

    // Builds a bill of amount 0 without storing it, so that a test can alter it or collect many
    // for one bulk insert.
    Document bill(const QString& class_id, int year, int month, const QString& mode,
                  const QString& class_name = QStringLiteral("Lớp")) const {
        return build_tuition_bill_doc(center_a, class_id, year, month, mode, 0, Array{},
                                      {.class_name = class_name});
    }
    QString add(const QString& class_id, int year, int month, const QString& mode,
                const QString& class_name = QStringLiteral("Lớp")) {
        Document doc = bill(class_id, year, month, mode, class_name);
        return bills.insert(doc);
    }
    // Turns each bill into one readable text, such as "Tháng 05/2025 Toán", so that a single list
    // comparison covers period, class and order.
    static QStringList periods(const std::vector<Document>& found) {
        QStringList out;
        for (const Document& doc : found)
            out << format_bill_period(doc) + u' ' + doc.value(u"class_name").text();
        return out;
    }

    TuitionRepository bills;
    // GoogleTest makes a new fixture object per test, so these ids are fresh each time and the two
    // classes never share bills.
    const QString math = new_id().hex();
    const QString art = new_id().hex();
};

TEST_P(TuitionRepositoryTest, TheBillOfAClassAndStartMonth) {
    const QString may = add(math, 2025, 5, CALC_MODE_BY_ATTENDANCE);
    const QString course = add(math, 2025, 11, CALC_MODE_FULL_COURSE);
    add(art, 2025, 6, CALC_MODE_FULL_MONTH);
    // An older bill that holds its class id as text.
    Document legacy = bill(math, 2024, 9, CALC_MODE_FULL_MONTH);
    // Replaces the class id with its text form. The finder therefore has to match both the
    // ObjectId and the text, or older records stored this way would vanish from view.
    legacy.set(QStringLiteral("class_id"), math);
    const QString legacy_id = bills.insert(legacy);

    // Gives the id of the bill found, or an empty text for none, so that hits and misses can be
    // compared in the same way.
    const auto found = [&](const QString& class_id, int year, int month) {
        const std::optional<Document> doc = bills.find_by_class_period(class_id, year, month);
        return doc ? doc->value(u"_id").text() : QString();
    };
    EXPECT_EQ(found(math, 2025, 5), may) << "whatever its calc mode";
    EXPECT_EQ(found(math, 2025, 11), course);
    // The course bill starts in 11/2025. Lookup goes by the start month alone, so asking for
    // 12/2025 gives nothing, whatever the length of the course.
    EXPECT_EQ(found(math, 2025, 12), QString()) << "a course covering the month does not start in it";
    EXPECT_EQ(found(math, 2025, 6), QString()) << "another class's month";
    EXPECT_EQ(found(math, 2024, 9), legacy_id);
    EXPECT_EQ(found(QStringLiteral("lop-toan"), 2025, 5), QString());
    EXPECT_EQ(found(math.toUpper(), 2025, 5), may) << "an id in capitals is the same id";
}

// Loads 60 monthly and 52 course bills of one class, more than the finder's limit of 50 in both
// kinds. The monthly ones are inserted first and would fill a limit applied in insertion order
// before the mode is checked.
TEST_P(TuitionRepositoryTest, CourseBillsAreFilteredBeforeTheCap) {
    std::vector<Document> docs;
    for (int i = 0; i < 60; ++i)
        docs.push_back(bill(math, 2020 + i / 12, i % 12 + 1, CALC_MODE_FULL_MONTH));
    for (int i = 0; i < 52; ++i)
        docs.push_back(bill(math, 2030 + i / 12, i % 12 + 1, CALC_MODE_FULL_COURSE));
    // This bill is newer than all others but belongs to another class, so it would come first if
    // the class condition were lost.
    docs.push_back(bill(art, 2040, 1, CALC_MODE_FULL_COURSE));
    // The documents go through the repository's own collection, which in the local run cannot be
    // the server's because connections are refused there.
    bills.collection()->insert_many(docs);

    const std::vector<Document> courses = bills.find_course_bills_for_class(math);
    ASSERT_EQ(courses.size(), 50u);
    for (const Document& doc : courses)
        EXPECT_EQ(doc.value(u"calc_mode"), Value(CALC_MODE_FULL_COURSE));
    // Course number i falls in year 2030 + i / 12 and month i % 12 + 1. The last, i = 51, gives
    // 04/2034, and fifty bills back from it is i = 2, or 03/2030, so January and February 2030 are
    // cut.
    EXPECT_EQ(format_bill_period(courses.front()), QStringLiteral("Khóa 04/2034"));
    EXPECT_EQ(format_bill_period(courses.back()), QStringLiteral("Khóa 03/2030"))
        << "the two oldest drop out";
    EXPECT_TRUE(bills.find_course_bills_for_class(QStringLiteral("x")).empty());
}

TEST_P(TuitionRepositoryTest, ScopedBillsNewestMonthFirstThenByClassName) {
    add(math, 2025, 5, CALC_MODE_FULL_MONTH, QStringLiteral("Toán"));
    add(art, 2025, 5, CALC_MODE_FULL_MONTH, QStringLiteral("Mỹ thuật"));
    add(art, 2025, 12, CALC_MODE_FULL_MONTH, QStringLiteral("Mỹ thuật"));
    add(math, 2026, 1, CALC_MODE_FULL_MONTH, QStringLiteral("Toán"));
    add(math, 2025, 10, CALC_MODE_FULL_MONTH, QStringLiteral("Toán"));

    // As text, "5" would sort above "12" and put May at the head of 2025. Within May the class
    // name decides, so Mỹ thuật precedes Toán although it was inserted later.
    EXPECT_EQ(periods(bills.find_scoped()),
              (QStringList{"Tháng 01/2026 Toán", "Tháng 12/2025 Mỹ thuật", "Tháng 10/2025 Toán",
                           "Tháng 05/2025 Mỹ thuật", "Tháng 05/2025 Toán"}))
        << "2 before 10 and 12: months compare as numbers";
    const Document of_math{{QStringLiteral("class_id"), *to_object_id(QStringView(math))}};
    // The art bill of 12/2025 lies between these two in time but takes no place, since the class
    // condition applies before the limit of 2.
    EXPECT_EQ(periods(bills.find_scoped(of_math, 2)),
              (QStringList{"Tháng 01/2026 Toán", "Tháng 10/2025 Toán"}));
    // A limit of 0 means no limit, so all five bills return.
    EXPECT_EQ(bills.find_scoped({}, 0).size(), 5u);
}

TEST_P(TuitionRepositoryTest, AdjustmentsOfAPeriodAndOfACenter) {
    TuitionAdjustmentRepository adjustments;
    const QString& center = center_a;
    const QString other_center = new_id().hex();
    const QString an = new_id().hex();
    const QString binh = new_id().hex();
    // The extra fields are written over what the builder produced just before the insert, which
    // allows states such as cancelled, inactive or a center id held as text.
    const auto add_adjustment = [&](const QString& owner, const QString& student, const QString& class_id,
                                    int year, int month, const QString& notes, const Document& extra = {}) {
        Document doc = build_tuition_adjustment_doc(owner, student, class_id, year, month,
                                                    QStringLiteral("medical"), {.notes = notes});
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        adjustments.insert(doc);
    };
    add_adjustment(center, an, math, 2025, 5, QStringLiteral("an-1"));
    add_adjustment(center, binh, math, 2025, 5, QStringLiteral("binh"));
    add_adjustment(
        center, an, math, 2025, 5, QStringLiteral("an-cancelled"),
        {{QStringLiteral("status"), ADJUSTMENT_STATUS_CANCELLED}, {QStringLiteral("is_active"), false}});
    // Here the status is left as built, so is_active = false alone must be enough to hide an
    // adjustment.
    add_adjustment(center, an, math, 2025, 5, QStringLiteral("an-inactive"),
                   {{QStringLiteral("is_active"), false}});
    add_adjustment(center, an, math, 2025, 5, QStringLiteral("an-text-center"),
                   {{QStringLiteral("center_id"), center}});
    add_adjustment(center, an, math, 2025, 6, QStringLiteral("an-june"));
    add_adjustment(center, an, art, 2025, 5, QStringLiteral("an-art"));
    add_adjustment(other_center, an, math, 2025, 5, QStringLiteral("elsewhere"));

    // Sorts the notes, so the checks below say which adjustments are found and nothing about their
    // order.
    const auto notes = [](const std::vector<Document>& docs) {
        QStringList out;
        for (const Document& doc : docs)
            out << doc.value(u"notes").text();
        out.sort();
        return out;
    };
    // Of the eight adjustments, the cancelled and inactive ones drop out, as do those of June, of
    // the art class and of the other center. The one whose center id is text still counts.
    EXPECT_EQ(notes(adjustments.find_for_period(center, math, 2025, 5)),
              (QStringList{"an-1", "an-text-center", "binh"}));
    EXPECT_EQ(notes(adjustments.find_for_period(center, math, 2025, 5, {.student_id = an, .within = {}})),
              (QStringList{"an-1", "an-text-center"}));
    // An invalid student id is ignored, while an invalid center or class id below empties the
    // result. The student is an optional filter, the other two are required.
    EXPECT_EQ(notes(adjustments.find_for_period(center, math, 2025, 5, {.student_id = "x", .within = {}})),
              (QStringList{"an-1", "an-text-center", "binh"}))
        << "an invalid student id narrows nothing";
    EXPECT_TRUE(adjustments.find_for_period(QStringLiteral("x"), math, 2025, 5).empty());
    EXPECT_TRUE(adjustments.find_for_period(center, QStringLiteral("x"), 2025, 5).empty());

    EXPECT_EQ(notes(adjustments.find_by_center(center)),
              (QStringList{"an-1", "an-art", "an-june", "an-text-center", "binh"}));
    // The four active adjustments of May fall away, which leaves the one of June.
    EXPECT_EQ(
        notes(adjustments.find_by_center(center, {.year = 2025, .month = 6, .limit = 500, .within = {}})),
        QStringList{"an-june"});
    EXPECT_EQ(adjustments.find_by_center(center, {.year = 0, .month = 0, .limit = 500, .within = {}}).size(),
              5u)
        << "0 is no filter";
    // With a limit of 1 taken first, the single row could be one of the four maths adjustments,
    // and the class condition would then leave nothing.
    const Document only_art{{QStringLiteral("class_id"), *to_object_id(QStringView(art))}};
    EXPECT_EQ(
        notes(adjustments.find_by_center(center, {.year = {}, .month = {}, .limit = 1, .within = only_art})),
        QStringList{"an-art"})
        << "the caller's conditions apply before the cap";
    EXPECT_TRUE(adjustments.find_by_center(QString()).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, TuitionRepositoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // GoogleTest appends this text to the test names, so a failure shows
                             // which store it came from. Such names may hold just letters, digits
                             // and underscores and must differ from each other.
                             return info.param ? "LocalCopy" : "Server";
                         });

class TuitionBillIndexTest : public ServerTest {};

TEST_F(TuitionBillIndexTest, OnlineOneBillPerClassAndMonthWhateverTheCalcMode) {
    // The unique index must exist before the first insert, otherwise the second bill for the month
    // would be accepted.
    create_index_set(*server_db());
    TuitionRepository bills;
    const QString class_id = new_id().hex();
    Document monthly = build_tuition_bill_doc(center_a, class_id, 2025, 5, CALC_MODE_FULL_MONTH, 0, Array{});
    bills.insert(monthly);
    Document course = build_tuition_bill_doc(center_a, class_id, 2025, 5, CALC_MODE_FULL_COURSE, 0, Array{},
                                             {.course_months = 3});
    // Class, year and month are the same as in the monthly bill and the calc mode differs, so the
    // refusal shows that the mode is not part of the key.
    EXPECT_THROW(bills.insert(course), DuplicateKeyError);
    Document next_month =
        build_tuition_bill_doc(center_a, class_id, 2025, 6, CALC_MODE_FULL_MONTH, 0, Array{});
    EXPECT_NO_THROW(bills.insert(next_month)) << "a course's later months are not held by the index";
    // The two monthly bills are stored, and the refused course bill left nothing behind.
    EXPECT_EQ(bills.count(), 2);
}
