/*
 * Checks how placement documents are built and how PlacementService lists, reads, saves, edits and
 * deletes them for different actors. The builder test works on plain values, while the fixture
 * tests share one service and three students stored on the test server. Records for the list tests
 * are seeded around the service, with campus and date chosen so that order, scope and the size cap
 * can be predicted. Outcomes are read from the service's answer and also straight from the server,
 * so a refusal is checked for what it left behind.
 */
#include "services/placement_service.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/placement.h"
#include "models/student.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "utils/display_dates.h"

#include <gtest/gtest.h>

namespace {

const QString RECORDS = QStringLiteral("placement_records");
// Fixed base for creation times: seeded records are offset from it by minutes, and the edit test
// starts its clock there.
const qint64 START_MS = DateTime::from_civil(2026, 4, 5, 8, 0, 0).msecs();

}  // namespace

// The builder repairs input instead of refusing it: an unknown type becomes "entrance" and a
// teacher id that does not parse becomes null. The service is stricter and refuses the same
// "final" type.
TEST(PlacementDocTest, BuilderCleansEntriesAndTypes) {
    PlacementFields fields;
    // Only the entry whose subject is blank after trimming is dropped, even though its score is
    // valid. The other four stay: "8.5" becomes the number 8.5, while "giỏi", an empty score and a
    // missing score all end as null.
    fields.subject_scores =
        Array{Document{{"subject", " Toán "}, {"score", "8.5"}, {"note", " tốt "}},
              Document{{"subject", "  "}, {"score", 9}}, Document{{"subject", "Văn"}, {"score", "giỏi"}},
              Document{{"subject", "Anh"}, {"score", ""}}, Document{{"subject", "Lý"}}};
    fields.teacher_id = QStringLiteral("không phải id");
    fields.level = QStringLiteral(" A2 ");
    const QString student = new_id().hex();
    const Document doc = build_placement_doc(new_id().hex(), student, QStringLiteral("final"), fields);
    EXPECT_EQ(doc.value(u"placement_type"), Value("entrance"));
    EXPECT_EQ(doc.value(u"student_id"), Value(*to_object_id(QStringView(student))));
    EXPECT_TRUE(doc.value(u"teacher_id").is_null());
    EXPECT_EQ(doc.value(u"level"), Value("A2"));
    // With no campus given the key is left out altogether, unlike teacher_id, which is stored as
    // null.
    EXPECT_FALSE(doc.contains(u"branch_id"));
    EXPECT_EQ(doc.value(u"subject_scores"),
              Value(Array{Document{{"subject", "Toán"}, {"score", 8.5}, {"note", "tốt"}},
                          Document{{"subject", "Văn"}, {"score", Value()}, {"note", ""}},
                          Document{{"subject", "Anh"}, {"score", Value()}, {"note", ""}},
                          Document{{"subject", "Lý"}, {"score", Value()}, {"note", ""}}}));
}

// One student per campus and one without a campus, so a test can set the actor's campus against
// the student's.
class PlacementServiceTest : public TwoCentersTest {
protected:
    void SetUp() override {
        TwoCentersTest::SetUp();
        student_a = seed_student(QStringLiteral("Lê An"), campus_a);
        student_b = seed_student(QStringLiteral("Trần Bình"), campus_b);
        student_none = seed_student(QStringLiteral("Phạm Chi"), {});
    }

    // An ActorScope is filled as role, center, campus, user id. An empty campus makes the actor
    // center-wide.
    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }
    ActorScope manager_of_a() const { return {UserRole::BRANCH_MANAGER, center, campus_a, user_id}; }
    ActorScope group_admin() const { return {UserRole::GROUP_ADMIN, center, {}, user_id}; }
    ActorScope accountant() const { return {UserRole::ACCOUNTANT, center, {}, user_id}; }

    QString seed_student(const QString& name, const QString& branch) {
        StudentFields fields;
        fields.branch_id = branch;
        Document doc = build_student_doc(center, name, fields);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("students"))->insert_one(doc);
        return id.hex();
    }

    // A record stored straight on the server, `minutes` after the start.
    QString seed_record(const QString& student, const QString& branch, const QString& date, int minutes,
                        const QString& type = QStringLiteral("entrance")) {
        PlacementFields fields;
        fields.branch_id = branch;
        fields.assessment_date = date;
        Document doc = build_placement_doc(center, student, type, fields);
        // Set explicitly because creation time decides the order of records with equal dates.
        // Minute 4 gives START_MS + 240,000 ms, one minute after a record seeded at minute 3.
        doc.set(QStringLiteral("created_at"), DateTime(START_MS + minutes * 60'000));
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        server_collection(RECORDS)->insert_one(doc);
        return id.hex();
    }

    std::optional<Document> stored(const QString& id) {
        return server_collection(RECORDS)->find_one(Document{{"_id", *to_object_id(QStringView(id))}});
    }

    static QStringList ids(const std::vector<Document>& records) {
        QStringList out;
        for (const Document& record : records)
            out << record.value(u"_id").text();
        return out;
    }

    PlacementService service;
    QString student_a;
    QString student_b;
    QString student_none;
};

TEST_F(PlacementServiceTest, ListsByRealDateThenNewestAndWithinTheActorsCampus) {
    const QString december = seed_record(student_a, campus_a, "15/12/2024", 1);
    const QString january = seed_record(student_a, campus_a, "31/01/2024", 2);
    const QString same_older = seed_record(student_b, campus_b, "20/05/2024", 3);
    const QString same_newer = seed_record(student_b, campus_b, "20/05/2024", 4);
    const QString exit = seed_record(student_a, campus_a, "01/06/2024", 5, "exit");
    const QString last_year = seed_record(student_a, campus_a, "31/12/2023", 6);
    const QString undated = seed_record(student_a, campus_a, "", 7);

    // 15/12/2024 is the newest although its text sorts after "31/…"; a
    // record without a readable date comes last.
    EXPECT_EQ(ids(service.list_records(owner(), "entrance")),
              (QStringList{december, same_newer, same_older, january, last_year, undated}));
    EXPECT_EQ(ids(service.list_records(owner(), "exit")), QStringList{exit});
    EXPECT_EQ(ids(service.list_records(manager_of_a(), "entrance")),
              (QStringList{december, january, last_year, undated}));
    // An empty type means both types: the exit record of 01/06/2024 falls between December and
    // January of the same year.
    EXPECT_EQ(ids(service.list_records(owner(), {}, student_a)),
              (QStringList{december, exit, january, last_year, undated}));
    // A student of another campus is out of the manager's sight.
    EXPECT_TRUE(service.list_records(manager_of_a(), {}, student_b).empty());
    // An id that does not parse must match nothing; ignoring it would return the whole center's
    // records.
    EXPECT_TRUE(service.list_records(owner(), {}, "không phải id").empty());
    EXPECT_TRUE(service.list_records(accountant()).empty());
    // Six entrance records and one exit record: a group administrator reads the whole center,
    // although saving and deleting are refused to that role.
    EXPECT_EQ(service.list_records(group_admin()).size(), 7u);
    EXPECT_TRUE(service.list_records(ActorScope{UserRole::CENTER_OWNER, {}, {}, user_id}).empty());

    EXPECT_TRUE(service.get_record(owner(), same_newer).has_value());
    EXPECT_FALSE(service.get_record(manager_of_a(), same_newer).has_value());
    EXPECT_FALSE(service.get_record(ActorScope{UserRole::CENTER_OWNER, other_center, {}, user_id}, january));
}

TEST_F(PlacementServiceTest, CenterListKeepsTheNewestThreeHundredOfTheActorsScope) {
    // 400 records of campus B dated in 2025, 350 of campus A in 2024.
    std::vector<Document> docs;
    for (int i = 0; i < 750; ++i) {
        const bool of_a = i >= 400;
        PlacementFields fields;
        fields.branch_id = of_a ? campus_a : campus_b;
        // Days stop at 28, so each combination with a month is a real date, and both parts are
        // padded to two digits: index 0 gives 01/01/2025.
        fields.assessment_date = QStringLiteral("%1/%2/%3")
                                     .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(of_a ? 2024 : 2025);
        docs.push_back(build_placement_doc(center, of_a ? student_a : student_b, "entrance", fields));
    }
    server_collection(RECORDS)->insert_many(docs);

    const std::vector<Document> all = service.list_records(owner(), "entrance");
    ASSERT_EQ(all.size(), 300u);
    for (const Document& record : all)
        EXPECT_TRUE(record.value(u"assessment_date").text().endsWith(u"/2025"));
    // The latest date the pattern can make, first reached at index 83: 83 % 28 + 1 = 28 and 83 %
    // 12 + 1 = 12.
    EXPECT_EQ(parse_vn_date(all.front().value(u"assessment_date")), QDate(2025, 12, 28));
    // Neighbours may share a date, since the day and month pattern repeats after 84 records, so
    // equal dates must pass.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(*parse_vn_date(all[i - 1].value(u"assessment_date")),
                  *parse_vn_date(all[i].value(u"assessment_date")));

    // The cap applies after the campus filter: the manager of A gets 300 of
    // its own 350, not its share (none) of the center's newest 300.
    const std::vector<Document> mine = service.list_records(manager_of_a(), "entrance");
    ASSERT_EQ(mine.size(), 300u);
    for (const Document& record : mine)
        EXPECT_EQ(record.value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
}

TEST_F(PlacementServiceTest, SavingChecksTheActorStudentTypeAndScore) {
    const Document data{{"student_id", student_a}, {"placement_type", "exit"}, {"overall_score", "7.5"}};
    struct Case {
        ActorScope actor;
        Document data;
        QString message;
    };
    Document final_type = data;
    final_type.set("placement_type", "final");
    Document bad_score = data;
    bad_score.set("overall_score", "abc");
    // A student outside the manager's campus gets the same answer as an id that does not parse, so
    // the message does not reveal that the student exists.
    Document foreign_student = data;
    foreign_student.set("student_id", student_b);
    const std::vector<Case> refusals{
        {group_admin(), data, "Quản trị tổng chỉ được xem, không được lưu đánh giá đầu vào/đầu ra."},
        {accountant(), data, "Không có quyền."},
        {ActorScope{UserRole::CENTER_OWNER, {}, {}, user_id}, data, "Không xác định được cơ sở."},
        {owner(), final_type, "Loại đánh giá không hợp lệ."},
        {owner(), bad_score, "Điểm tổng không hợp lệ."},
        {manager_of_a(), foreign_student, "Không tìm thấy học viên."},
        {owner(), Document{{"student_id", "x"}}, "Không tìm thấy học viên."},
    };
    for (const Case& c : refusals) {
        const ServiceResult result = service.save_record(c.actor, c.data);
        EXPECT_FALSE(result.ok) << c.message.toStdString();
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.id.has_value());
    }
    // Counted after the loop: none of the seven refused saves may have written a record.
    EXPECT_EQ(server_collection(RECORDS)->count_documents({}), 0);

    // A teacher tied to campus A records a student of no campus.
    const ServiceResult saved = service.save_record(
        ActorScope{UserRole::TEACHER, center, campus_a, user_id},
        Document{{"student_id", student_none}, {"overall_score", " "}, {"level", " B1 "}});
    ASSERT_TRUE(saved.ok) << saved.message.toStdString();
    EXPECT_EQ(saved.message, "Đã lưu đánh giá.");
    const std::optional<Document> record = stored(*saved.id);
    ASSERT_TRUE(record);
    // A student of no campus takes the actor's campus.
    EXPECT_EQ(record->value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
    EXPECT_EQ(record->value(u"placement_type"), Value("entrance"));
    EXPECT_TRUE(record->value(u"overall_score").is_null());
    EXPECT_EQ(record->value(u"level"), Value("B1"));
    EXPECT_EQ(record->value(u"subject_scores"), Value(Array{}));
    // One entry in total, so the refusals before it left none under this module.
    const auto audit =
        server_collection(QStringLiteral("audit_logs"))->find(Document{{"module", "placement"}});
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].value(u"action"), Value("Lưu Đầu vào: Phạm Chi"));
    EXPECT_EQ(audit[0].value(u"user_name"), Value(""));

    // Neither the student nor the owner has a campus, so there is none to take over and the key
    // stays out of the record.
    const ServiceResult bare = service.save_record(owner(), Document{{"student_id", student_none}});
    ASSERT_TRUE(bare.ok);
    EXPECT_FALSE(stored(*bare.id)->contains(u"branch_id"));
}

TEST_F(PlacementServiceTest, EditsKeepTheStudentAndCreationAndStayInScope) {
    qint64 now = START_MS;
    // The lambda holds now by reference, so raising the variable advances the clock for the
    // service. It must be in place before the first save for created_at to equal START_MS.
    const ScopedClock clock([&now] { return now; });
    const QString id =
        *service.save_record(owner(), Document{{"student_id", student_a}, {"overall_score", 6}}).id;
    now += 3'600'000;

    // Passing an id turns the save into an edit. The form also names another student and another
    // center, yet the call succeeds: those fields are ignored, not refused.
    const ServiceResult edited =
        service.save_record(owner(),
                            Document{{"student_id", student_b},
                                     {"placement_type", "exit"},
                                     {"overall_score", "8"},
                                     {"subject_scores", Array{Document{{"subject", "Toán"}, {"score", 8}}}},
                                     {"teacher_name", " Cô Lan "},
                                     {"center_id", other_center}},
                            id);
    ASSERT_TRUE(edited.ok) << edited.message.toStdString();
    EXPECT_EQ(edited.message, "Đã cập nhật đánh giá.");
    EXPECT_EQ(edited.id, id);
    const Document record = *stored(id);
    // The record stays with its student, its campus and its center.
    EXPECT_EQ(record.value(u"student_id"), Value(*to_object_id(QStringView(student_a))));
    EXPECT_EQ(record.value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
    EXPECT_EQ(record.value(u"center_id"), Value(*to_object_id(QStringView(center))));
    EXPECT_EQ(record.value(u"placement_type"), Value("exit"));
    EXPECT_EQ(record.value(u"overall_score"), Value(8.0));
    EXPECT_EQ(record.value(u"teacher_name"), Value("Cô Lan"));
    EXPECT_EQ(record.value(u"created_at").as_date_time().msecs(), START_MS);
    EXPECT_EQ(record.value(u"updated_at").as_date_time().msecs(), START_MS + 3'600'000);
    // The creation accounts for this one entry; the edit adds none.
    EXPECT_EQ(
        server_collection(QStringLiteral("audit_logs"))->count_documents(Document{{"module", "placement"}}),
        1);

    // Another campus's record is out of reach for editing and deleting.
    const QString on_b = seed_record(student_b, campus_b, "01/02/2024", 1);
    // A record outside the actor's campus is answered like one that does not exist; the repeated
    // delete at the end gets the same message.
    EXPECT_EQ(service.save_record(manager_of_a(), Document{{"student_id", student_a}}, on_b).message,
              "Không tìm thấy bản ghi.");
    EXPECT_EQ(service.delete_record(manager_of_a(), on_b).message, "Không tìm thấy bản ghi.");
    EXPECT_EQ(service.delete_record(group_admin(), on_b).message,
              "Quản trị tổng chỉ được xem, không được xóa đánh giá.");
    EXPECT_TRUE(stored(on_b));

    const ServiceResult deleted = service.delete_record(owner(), on_b);
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.message, "Đã xóa đánh giá.");
    EXPECT_FALSE(stored(on_b));
    EXPECT_EQ(service.delete_record(owner(), on_b).message, "Không tìm thấy bản ghi.");
}
