/*
 * Checks the finders for classes, leaves and transfers, above all which records they let through
 * and in what order. Records are built with the model builders and inserted through the
 * repositories; a few are written by hand to imitate older data with text ids or without a flag.
 * The leave and transfer tests move a fake clock forward before each built record, because their
 * order depends on the creation time.
 */
#include "repositories/class_leave_repository.h"
#include "repositories/class_transfer_repository.h"
#include "repositories/classroom_repository.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "models/class_leave.h"
#include "models/class_transfer.h"
#include "models/classroom.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order of the documents, so comparing the result with a list checks the sorting as well
// as the contents.
QStringList field_of(const std::vector<Document>& docs, const char* field) {
    QStringList values;
    for (const Document& doc : docs)
        values << doc[QString::fromLatin1(field)].text();
    return values;
}

}  // namespace

class ClassRepositoryTest : public ServerTest {
protected:
    // Each record a second later than the one before, so newest-first is certain.
    void tick() {
        // The current time is read once, when the lambda is created, and then returned unchanged.
        // Time therefore stands still between ticks, and each tick adds a second to the frozen
        // value.
        set_clock_source([ms = clock_now_ms() + 1000] { return ms; });
    }
    void TearDown() override {
        // The clock source is shared by the whole process; left in place, the frozen time would
        // carry over into later tests.
        set_clock_source({});
        ServerTest::TearDown();
    }

    ClassroomRepository classes;
    ClassLeaveRepository leaves;
    ClassTransferRepository transfers;
};

TEST_F(ClassRepositoryTest, ClassesOfATeacherAsMainOrListedTeacher) {
    const QString teacher = new_id().hex(), other = new_id().hex();
    const auto add = [&](const QString& center, const QString& name, ClassroomFields fields) {
        Document doc = build_classroom_doc(center, name, 3, 2026, fields);
        return classes.insert(doc);
    };
    add(CENTER_A, QStringLiteral("Chính"), {.teacher_id = teacher});
    add(CENTER_A, QStringLiteral("Trợ giảng"), {.teacher_id = other, .teacher_ids = Array{teacher}});
    // A finished, inactive class is still expected among the teacher's classes, unlike the
    // inactive leaves and transfers in the other test.
    add(CENTER_A, QStringLiteral("Đã xong"),
        {.teacher_id = teacher, .is_active = false, .class_status = "finished"});
    add(CENTER_A, QStringLiteral("Người khác"), {.teacher_id = other});
    add(CENTER_B, QStringLiteral("Trung tâm khác"), {.teacher_id = teacher});
    // Here the center and the teacher are stored as plain text instead of ObjectIds, so the finder
    // has to match both forms.
    Document legacy{{"center_id", CENTER_A}, {"name", "Dạng chữ"}, {"teacher_ids", Array{teacher}}};
    classes.insert(legacy);

    QStringList names = field_of(classes.find_by_teacher(CENTER_A, teacher), "name");
    // The order is not under test here. The sort goes by character code, which puts Đ after T in
    // the expected list.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Chính", "Dạng chữ", "Trợ giảng", "Đã xong"}));
    // A teacher's name in place of an id, or an empty center, gives an empty result rather than an
    // unfiltered one.
    EXPECT_TRUE(classes.find_by_teacher(CENTER_A, QStringLiteral("Cô Lan")).empty());
    EXPECT_TRUE(classes.find_by_teacher(QString(), teacher).empty());

    // The class "Trợ giảng" was added before "Người khác" but is expected after it, so the result
    // does not follow insertion order.
    EXPECT_EQ(field_of(classes.find_scoped(Document{{"center_id", *to_object_id(QStringView(CENTER_A))},
                                                    {"teacher_id", *to_object_id(QStringView(other))}}),
                       "name"),
              (QStringList{"Người khác", "Trợ giảng"}));
}

TEST_F(ClassRepositoryTest, HistoryFindersNewestFirstSkippingInactive) {
    const QString student = new_id().hex(), class_a = new_id().hex(), class_b = new_id().hex(),
                  class_c = new_id().hex();
    const auto leave = [&](const QString& center, const QString& of_class, const QString& note) {
        tick();
        Document doc = build_class_leave_doc(center, student, of_class, "01/04/2026", {.notes = note});
        return leaves.insert(doc);
    };
    leave(CENTER_A, class_a, "cũ");
    const QString hidden = leave(CENTER_A, class_a, "ẩn");
    ASSERT_TRUE(leaves.update(hidden, Document{{"is_active", false}}));
    leave(CENTER_A, class_b, "mới");
    leave(CENTER_B, class_a, "nơi khác");

    // A search by student or by class crosses centers, so the leave from center B is included and
    // comes first as the newest. The deactivated one is missing from all the lists.
    EXPECT_EQ(field_of(leaves.find_by_student(student), "notes"), (QStringList{"nơi khác", "mới", "cũ"}));
    EXPECT_EQ(field_of(leaves.find_by_class(class_a), "notes"), (QStringList{"nơi khác", "cũ"}));
    EXPECT_EQ(field_of(leaves.find_by_center(CENTER_A), "notes"), (QStringList{"mới", "cũ"}));
    EXPECT_EQ(field_of(leaves.find_by_student(student, 1), "notes"), (QStringList{"nơi khác"}));

    const auto move = [&](const QString& from, const QString& to, const QString& note) {
        tick();
        Document doc = build_class_transfer_doc(CENTER_A, student, from, to, "02/04/2026", {.notes = note});
        return transfers.insert(doc);
    };
    // The first transfer goes from a to b, the second from c to b. The third, from b to c, is
    // switched off and must not appear under any class.
    move(class_a, class_b, "ra");
    move(class_c, class_b, "vào");
    const QString off = move(class_b, class_c, "ẩn");
    ASSERT_TRUE(transfers.update(off, Document{{"is_active", false}}));
    // This record has no is_active field and must count as active. It is inserted last but dated
    // 2020, so it has to be listed last, which shows that created_at decides and not the order of
    // insertion.
    Document without_flag{{"center_id", *to_object_id(QStringView(CENTER_A))},
                          {"student_id", *to_object_id(QStringView(student))},
                          {"from_class_id", *to_object_id(QStringView(class_c))},
                          {"to_class_id", *to_object_id(QStringView(class_a))},
                          {"created_at", DateTime::from_civil(2020, 1, 1)},
                          {"notes", "cũ không cờ"}};
    transfers.insert(without_flag);

    // A class matches on either side of a transfer. Class b is the target of both, while class a
    // is the source of "ra" and the target of the 2020 record.
    EXPECT_EQ(field_of(transfers.find_by_class(class_b), "notes"), (QStringList{"vào", "ra"}));
    EXPECT_EQ(field_of(transfers.find_by_class(class_a), "notes"), (QStringList{"ra", "cũ không cờ"}));
    EXPECT_EQ(field_of(transfers.find_by_student(student), "notes"),
              (QStringList{"vào", "ra", "cũ không cờ"}));
    EXPECT_EQ(field_of(transfers.find_by_center(CENTER_A), "notes"),
              (QStringList{"vào", "ra", "cũ không cờ"}));
    // Empty text and text that is not an id both give empty lists, never every record.
    for (const QString& bad : {QString(), QStringLiteral("lớp A")}) {
        EXPECT_TRUE(transfers.find_by_class(bad).empty());
        EXPECT_TRUE(transfers.find_by_student(bad).empty());
        EXPECT_TRUE(leaves.find_by_center(bad).empty());
        EXPECT_TRUE(leaves.find_by_class(bad).empty());
    }
}
