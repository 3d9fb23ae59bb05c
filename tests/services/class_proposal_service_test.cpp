/*
 * Checks how a class proposal travels from a submitted form to a pending record, then to a
 * decision that either opens a real classroom or leaves nothing behind. The parameterised tests
 * share one fixture that seeds students, builds a valid form and reads the stored documents back,
 * so each case compares the service's reply with what was actually written. Most of them run once
 * per store kind, while the storage-error case runs on the server store alone because it injects
 * write faults there. Tests that depend on today's date pin the clock before calling the service.
 * The last test calls the document builder directly and needs no store.
 */
#include "services/class_proposal_service.h"

#include "models/class_proposal.h"
#include "models/student.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"
#include "support/fixed_times.h"
#include "support/seams.h"

namespace {

const QString PROPOSALS = QStringLiteral("class_proposals");
// First line of the reply when an approval is refused for a clash; the details follow after a
// newline.
const QString CLASH_REFUSAL = QStringLiteral("Trùng lịch phòng/giờ — không mở lớp.");
// Closes the clash message both when a form is refused at creation and when an approval is
// refused.
const QString ADVICE = QStringLiteral("Vui lòng điều chỉnh phòng hoặc khung giờ.");
const QString ONLY_ADMINS = QStringLiteral("Chỉ quản trị viên được duyệt phiếu.");

// Days count from 0 for Monday, which the service prints as "Thứ 2", so day 2 prints as "Thứ 4".
// Times are HH:MM text.
Document proposal_slot_form(int day, const char* start, const char* end, const char* room) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end},
                    {"room", room},       {"subject", ""},       {"notes", ""}};
}

// The name matters as well as the id: when the id matches no stored student, the reply can only
// take the name from this entry.
Document roster_entry(const QString& id, const QString& name) {
    return Document{{"student_id", id},
                    {"full_name", name},
                    {"school_class", ""},
                    {"registered_by", ""},
                    {"tuition_status", ""}};
}

}  // namespace

// The bool parameter picks the store behind the service: true for the local copy, false for the
// server.
class ProposalServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    // Faults are cleared before the base teardown, so a fault still armed by a test that stopped
    // early cannot hit the cleanup or the next test.
    void TearDown() override {
        FileServerFaults::clear();
        ClassroomServiceTest::TearDown();
    }

    // Writes straight to the store and sets the id itself, so the hex form can be handed back for
    // use in a roster.
    QString add_student(const QString& name) {
        Document doc = build_student_doc(center, name, StudentFields{});
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(QStringLiteral("students"))->insert_one(doc);
        return id.hex();
    }

    // A proposal form for the students, Monday 08:00-09:30 in the room.
    Document form(const QString& name, const Array& students, const char* room = "P1",
                  const QString& opening_date = QStringLiteral("01/04/2026")) {
        // The padded proposer name and the "ignored" schedule text are deliberate: the stored
        // proposal must hold the trimmed name and a text derived from the slots.
        return Document{{"class_name", name},
                        {"opening_date", opening_date},
                        {"teacher_id", teacher_profile},
                        {"teacher_name", "Cô Hoa"},
                        {"schedule_slots", Array{proposal_slot_form(0, "08:00", "09:30", room)}},
                        {"schedule_text", "ignored"},
                        {"students", students},
                        {"proposer_name", " Người đề xuất "},
                        {"preparation", ""},
                        {"notes", " Ghi chú "}};
    }

    // Uses EXPECT because ASSERT needs a function returning void. On failure the caller gets an
    // empty id and the test goes on.
    QString create(const ActorScope& actor, const Document& data) {
        const ServiceResult result = proposals.create_proposal(actor, data);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }

    // The id must be valid hex, since the parsed value is dereferenced directly. A proposal that
    // no longer exists comes back as an empty document, so the checks on its fields fail instead
    // of crashing.
    Document proposal(const QString& id) {
        return store(PROPOSALS)
            ->find_one(Document{{"_id", *to_object_id(QStringView(id))}})
            .value_or(Document{});
    }

    qint64 count(const QString& collection) { return store(collection)->count_documents({}); }

    // Each call stands for a different staff member. A test that needs the same person twice must
    // keep the result in a variable.
    ActorScope staff() { return account(QStringLiteral("STAFF"), {QStringLiteral("proposals")}); }
    // The user id is the same for every campus, so two managers made here differ only in the
    // campus they run.
    ActorScope manager_of(const QString& campus) const {
        return {UserRole::BRANCH_MANAGER, center, campus, user_id};
    }

    ClassProposalService proposals;
};

// Runs the refusals first and checks that nothing was stored, then files one valid form and checks
// what the service derived from it.
TEST_P(ProposalServiceTest, CreatingChecksTheFormAndTheSlots) {
    const QString student = add_student(QStringLiteral("Nguyễn An"));
    const Array one{roster_entry(student, QStringLiteral("Nguyễn An"))};
    Document own_clash = form(QStringLiteral("Toán"), one);
    // Both slots fall on day 2 and overlap from 09:00 to 09:30. The rooms are written P1 and p1,
    // so the clash is found only if room names are compared without regard to case.
    own_clash.set(QStringLiteral("schedule_slots"), Array{proposal_slot_form(2, "08:00", "09:30", "P1"),
                                                          proposal_slot_form(2, "09:00", "10:00", "p1")});
    Document blank_room = form(QStringLiteral("Toán"), one);
    // The first slot is valid and the second has a room of one space, so the reply must say "Ca
    // 2": slots are numbered from 1 and a blank room counts as none.
    blank_room.set(QStringLiteral("schedule_slots"), Array{proposal_slot_form(2, "08:00", "09:30", "P1"),
                                                           proposal_slot_form(3, "08:00", "09:30", " ")});
    Document no_slots = form(QStringLiteral("Toán"), one);
    no_slots.remove(u"schedule_slots");

    // Each row breaks a single rule and is otherwise valid, so the expected message can only come
    // from that rule.
    const struct {
        const char* label;
        ActorScope actor;
        Document data;
        QString message;  // empty: checked below as a clash
    } rows[] = {
        {"group administrator",
         {UserRole::GROUP_ADMIN, center, {}, user_id},
         form(QStringLiteral("Toán"), one),
         QStringLiteral("Quản trị tổng chỉ được xem, không được thay đổi dữ liệu.")},
        {"no user id",
         {UserRole::CENTER_OWNER, center, {}, {}},
         form(QStringLiteral("Toán"), one),
         QStringLiteral("Không xác định được người đề xuất.")},
        {"a teacher holds no proposals page", teacher(), form(QStringLiteral("Toán"), one),
         QStringLiteral("Không có quyền.")},
        {"blank name", owner(), form(QStringLiteral("  "), one), QStringLiteral("Nhập tên lớp đề xuất.")},
        {"no students", owner(), form(QStringLiteral("Toán"), Array{}),
         QStringLiteral("Chọn ít nhất một học viên xác nhận nhập học.")},
        {"no slots", owner(), no_slots,
         QStringLiteral("Nhập ít nhất một ca học (thứ, giờ bắt đầu, giờ kết thúc, phòng).")},
        {"blank room", owner(), blank_room, QStringLiteral("Ca 2: Chọn phòng học.")},
        {"own slots clash in one room", owner(), own_clash, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const ServiceResult result = proposals.create_proposal(row.actor, row.data);
        EXPECT_FALSE(result.ok);
        // Only the start, the room and the closing advice of a clash reply are pinned; the wording
        // between them may change without breaking this test.
        if (row.message.isEmpty()) {
            EXPECT_TRUE(result.message.startsWith(QStringLiteral("Phát hiện trùng lịch")))
                << result.message.toStdString();
            EXPECT_TRUE(result.message.contains(QStringLiteral("trùng phòng «P1»")));
            EXPECT_TRUE(result.message.endsWith(ADVICE));
        } else {
            EXPECT_EQ(result.message, row.message);
        }
    }
    // A refused form must leave no document. This also makes the pending count of 1 further down
    // exact.
    EXPECT_EQ(count(PROPOSALS), 0);

    const ActorScope manager = manager_of(campus_a);
    // The form carries no campus, so the branch stored below can only come from the manager's
    // scope.
    const QString id = create(manager, form(QStringLiteral(" Toán 6A "), one));
    const Document stored = proposal(id);
    EXPECT_EQ(stored.string(u"class_name"), QStringLiteral("Toán 6A"));
    EXPECT_EQ(stored.string(u"status"), PROPOSAL_STATUS_PENDING);
    EXPECT_EQ(stored.value(u"branch_id").text(), campus_a);
    EXPECT_EQ(stored.value(u"proposer_user_id").text(), user_id);
    EXPECT_EQ(stored.string(u"proposer_name"), QStringLiteral("Người đề xuất"));
    // Derived from the slot, not from the "ignored" text in the form: day 0 gives "Thứ 2",
    // followed by the start and end times.
    EXPECT_EQ(stored.string(u"schedule_text"), QStringLiteral("Thứ 2 08:00-09:30"));
    EXPECT_EQ(stored.string(u"room_name"), QStringLiteral("P1"));
    EXPECT_EQ(stored.value(u"created_class_id"), Value());
    EXPECT_EQ(proposals.list_pending(manager).size(), 1u);
    EXPECT_TRUE(proposals.list_pending(manager_of(campus_b)).empty()) << "another campus sees nothing";
}

// Two proposals may both wait for the same room and hour, because creation does not compare them.
// The clash appears at approval, once the first has become a class with a stored slot.
TEST_P(ProposalServiceTest, TheSecondOfTwoProposalsForOneRoomAndHourIsRefusedAndStaysPending) {
    // Today is in March while the form opens in April, so the checks below can tell a value taken
    // from the opening date from one taken from the clock.
    const ScopedClock clock(march_tenth);
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    const QString b = add_student(QStringLiteral("Trần Bình"));
    const QString first =
        create(owner(), form(QStringLiteral("Toán 6A"), Array{roster_entry(a, QStringLiteral("Nguyễn An"))}));
    const QString second =
        create(owner(), form(QStringLiteral("Văn 6B"), Array{roster_entry(b, QStringLiteral("Trần Bình"))}));

    // The padded note must be stored trimmed, as "ok".
    const ServiceResult opened =
        proposals.set_status(owner(), first, PROPOSAL_STATUS_APPROVED, QStringLiteral(" ok "));
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    EXPECT_EQ(
        opened.message,
        QStringLiteral("Đã duyệt phiếu, mở lớp «Toán 6A» với 1/1 học viên. Phiếu đã chuyển vào lịch sử."));
    const Document approved = proposal(first);
    EXPECT_EQ(approved.string(u"status"), PROPOSAL_STATUS_APPROVED);
    // This link ties the proposal to its class, and it later stops the same proposal from opening
    // a second one.
    EXPECT_EQ(approved.value(u"created_class_id").text(), *opened.id);
    EXPECT_EQ(approved.string(u"admin_note"), QStringLiteral("ok"));
    EXPECT_TRUE(approved.string(u"decided_at").startsWith(QStringLiteral("2026-03-10T")));
    EXPECT_TRUE(approved.string(u"decided_at").endsWith(u'Z'));
    const std::optional<Document> classroom = stored(*opened.id);
    ASSERT_TRUE(classroom);
    // The opening date 01/04/2026 is read day first, giving month 4. Reading it month first would
    // give 1, and using the clock would give 3.
    EXPECT_EQ(classroom->value(u"class_month").as_int(), 4);
    EXPECT_EQ(classroom->value(u"class_year").as_int(), 2026);
    EXPECT_EQ(classroom->value(u"teacher_id").text(), teacher_profile);
    // Join dates are keyed by student id and follow the opening date, not the day of approval.
    EXPECT_EQ(classroom->value(u"student_joined_at").as_document().value(a).text(),
              QStringLiteral("01/04/2026"));
    EXPECT_EQ(ScheduleRepository().find_by_class(*opened.id).size(), 1u);

    // The second proposal asks for Monday 08:00-09:30 in P1, now held by the first class, so the
    // reply must name «Toán 6A» as the other party.
    const ServiceResult refused = proposals.set_status(owner(), second, PROPOSAL_STATUS_APPROVED);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.startsWith(CLASH_REFUSAL + QStringLiteral("\nPhát hiện trùng lịch")))
        << refused.message.toStdString();
    EXPECT_TRUE(refused.message.contains(QStringLiteral("«Toán 6A»")));
    EXPECT_TRUE(refused.message.endsWith(ADVICE));
    // A refused approval changes nothing: the proposal stays pending with no class link, so it can
    // still be edited and submitted for approval again.
    EXPECT_EQ(proposal(second).string(u"status"), PROPOSAL_STATUS_PENDING);
    EXPECT_EQ(proposal(second).value(u"created_class_id"), Value());
    EXPECT_EQ(count(CLASSROOMS), 1);

    // Decided proposals are history: no second approval, no rejection, no edit.
    EXPECT_EQ(proposals.set_status(owner(), first, PROPOSAL_STATUS_APPROVED).message,
              QStringLiteral("Chỉ duyệt được phiếu đang chờ duyệt."));
    EXPECT_EQ(proposals.set_status(owner(), first, PROPOSAL_STATUS_REJECTED).message,
              QStringLiteral("Chỉ từ chối được phiếu đang chờ duyệt."));
    EXPECT_EQ(proposals.update_proposal(owner(), first, form(QStringLiteral("X"), Array{roster_entry(a, {})}))
                  .message,
              QStringLiteral("Phiếu đã vào lịch sử — không thể sửa."));
    // Moved back to pending, it still names its class and opens no other.
    ASSERT_TRUE(proposals.set_status(owner(), first, PROPOSAL_STATUS_PENDING).ok);
    // The reply differs from the one for a decided proposal. The status is pending again, so what
    // blocks the approval now is the class recorded earlier.
    EXPECT_EQ(proposals.set_status(owner(), first, PROPOSAL_STATUS_APPROVED).message,
              QStringLiteral("Phiếu đã được duyệt và lớp đã được tạo trước đó."));
    EXPECT_EQ(count(CLASSROOMS), 1);
}

// Students who cannot be added do not block an approval; the class opens with the rest and the
// reply lists who was left out.
TEST_P(ProposalServiceTest, StudentsThatCannotJoinAreNamedAndTheClassStaysOpen) {
    const ScopedClock clock(march_tenth);
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    const QString b = add_student(QStringLiteral("Trần Bình"));
    // A well-formed id that is never inserted, standing for a student deleted after the form was
    // filled in.
    const QString gone = new_id().hex();
    // Four entries but three students, since the first appears again at the end. The total counts
    // him once and one id is gone, which gives 2/3 in the reply.
    const Array three{
        roster_entry(a, QStringLiteral("Nguyễn An")), roster_entry(gone, QStringLiteral("Lê Chi")),
        roster_entry(b, QStringLiteral("Trần Bình")), roster_entry(a, QStringLiteral("Nguyễn An"))};
    // The empty opening date replaces the form's default of 01/04/2026.
    const QString id = create(owner(), form(QStringLiteral("Toán 6A"), three, "P1", {}));

    const ServiceResult opened = proposals.set_status(owner(), id, PROPOSAL_STATUS_APPROVED);
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.message, QStringLiteral("Đã duyệt phiếu, mở lớp «Toán 6A» với 2/3 học viên. "
                                             "Đã bỏ qua 1 học viên không còn trong danh sách: Lê Chi. "
                                             "Phiếu đã chuyển vào lịch sử."));
    EXPECT_EQ(proposal(id).string(u"status"), PROPOSAL_STATUS_APPROVED);
    // No opening date: this month, no planned start, everyone joins today.
    const Document classroom = *stored(*opened.id);
    EXPECT_EQ(classroom.value(u"class_month").as_int(), 3);
    EXPECT_EQ(classroom.string(u"expected_start_date"), QString());
    // The repeated entry must not put the same student in the class twice.
    EXPECT_EQ(classroom.value(u"student_ids").as_array().size(), 2);
    EXPECT_EQ(classroom.value(u"student_joined_at").as_document().value(b).text(),
              QStringLiteral("10/03/2026"));

    // Ten students gone: eight names, then the rest as a count.
    Array ten;
    QStringList listed;
    for (int i = 1; i <= 10; ++i) {
        const QString name = QStringLiteral("HV%1").arg(i);
        ten.push_back(roster_entry(new_id().hex(), name));
        // Mirrors the limit in the reply: HV1 to HV8 are listed and the remaining 10 - 8 = 2
        // appear as "(+2)".
        if (i <= 8)
            listed << name;
    }
    // Uses P2 because the class opened above already holds P1 at the same day and hour; in P1 this
    // approval would be refused as a clash.
    const QString many = create(owner(), form(QStringLiteral("Văn"), ten, "P2"));
    const ServiceResult empty = proposals.set_status(owner(), many, PROPOSAL_STATUS_APPROVED);
    // A class opens even when none of its students can join.
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.message, QStringLiteral("Đã duyệt phiếu, mở lớp «Văn» với 0/10 học viên. "
                                            "Đã bỏ qua 10 học viên không còn trong danh sách: %1 (+2). "
                                            "Phiếu đã chuyển vào lịch sử.")
                                 .arg(listed.join(QStringLiteral(", "))));
}

// Covers who may decide and who may delete. Filing a proposal gives no right to decide it, and
// deciding it ends the proposer's right to delete it.
TEST_P(ProposalServiceTest, OnlyOwnerRolesDecideAndTheProposerDeletesOnlyWhatIsOpen) {
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    const ActorScope proposer = staff();
    const QString pending = create(proposer, form(QStringLiteral("Toán"), Array{roster_entry(a, {})}));
    const QString rejected = create(proposer, form(QStringLiteral("Văn"), Array{roster_entry(a, {})}, "P2"));

    // The role is checked before the status value: even "bogus" gets the refusal for rights here,
    // while the owner gets the invalid status message below. These twelve calls must also leave
    // the proposal pending for the deletions that follow.
    for (const ActorScope& actor : {proposer, manager_of(campus_a), teacher()})
        for (const QString& status : {PROPOSAL_STATUS_APPROVED, PROPOSAL_STATUS_REJECTED,
                                      PROPOSAL_STATUS_DRAFT, QStringLiteral("bogus")}) {
            SCOPED_TRACE(role_value(actor.role).toStdString() + " " + status.toStdString());
            EXPECT_EQ(proposals.set_status(actor, pending, status).message, ONLY_ADMINS);
        }
    EXPECT_EQ(proposals.set_status(owner(), pending, QStringLiteral("bogus")).message,
              QStringLiteral("Trạng thái không hợp lệ."));
    // An ASSERT, because the history count and the deletions below depend on this proposal having
    // been decided.
    ASSERT_EQ(proposals.set_status(owner(), rejected, PROPOSAL_STATUS_REJECTED).message,
              QStringLiteral("Đã từ chối phiếu. Phiếu đã chuyển vào lịch sử."));
    // Only the rejected proposal counts as history; the other is still pending.
    EXPECT_EQ(proposals.list_history(owner()).size(), 1u);

    EXPECT_EQ(proposals.delete_proposal(staff(), pending).message,
              QStringLiteral("Không có quyền xóa phiếu này."))
        << "another staff member";
    // The same person who filed it is refused once it is rejected, though the owner can still
    // delete it two steps later.
    EXPECT_EQ(proposals.delete_proposal(proposer, rejected).message,
              QStringLiteral("Không có quyền xóa phiếu này."));
    EXPECT_EQ(proposals.delete_proposal(proposer, pending).message, QStringLiteral("Đã xóa phiếu đề xuất."));
    EXPECT_EQ(proposals.delete_proposal(owner(), rejected).message, QStringLiteral("Đã xóa phiếu đề xuất."));
    EXPECT_EQ(count(PROPOSALS), 0);
}

// An edit may change form fields only. It cannot decide the proposal or attach a class, and
// sharing a campus with the proposer is not enough to make one.
TEST_P(ProposalServiceTest, EditsKeepToTheFormAndItsOwners) {
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    // Another manager of the same campus filed it.
    const ActorScope proposer{UserRole::BRANCH_MANAGER, center, campus_a, new_id().hex()};
    const QString id = create(proposer, form(QStringLiteral("Toán"), Array{roster_entry(a, {})}));

    EXPECT_EQ(
        proposals
            .update_proposal(manager_of(campus_a), id, form(QStringLiteral("X"), Array{roster_entry(a, {})}))
            .message,
        QStringLiteral("Không có quyền sửa phiếu này."));
    Document edit = form(QStringLiteral(" Toán nâng cao "), Array{roster_entry(a, {})}, "P3");
    // Neither the status nor the class link belongs to the form. The service must ignore both,
    // otherwise an edit could pass for an approval without opening a class.
    edit.set(QStringLiteral("status"), PROPOSAL_STATUS_APPROVED);
    edit.set(QStringLiteral("created_class_id"), new_id().hex());
    // An empty teacher id clears the field to null instead of keeping the earlier teacher or
    // storing an empty string.
    edit.set(QStringLiteral("teacher_id"), QString());
    EXPECT_EQ(proposals.update_proposal(proposer, id, edit).message,
              QStringLiteral("Đã cập nhật phiếu đề xuất."));
    const Document stored_edit = proposal(id);
    EXPECT_EQ(stored_edit.string(u"class_name"), QStringLiteral("Toán nâng cao"));
    EXPECT_EQ(stored_edit.string(u"status"), PROPOSAL_STATUS_PENDING);
    EXPECT_EQ(stored_edit.value(u"created_class_id"), Value());
    EXPECT_EQ(stored_edit.value(u"teacher_id"), Value());
    EXPECT_EQ(stored_edit.string(u"room_name"), QStringLiteral("P3"));

    // Edits are held to the same slot rule as new proposals, with the same message.
    Document no_slots = edit;
    no_slots.remove(u"schedule_slots");
    EXPECT_EQ(proposals.update_proposal(owner(), id, no_slots).message,
              QStringLiteral("Nhập ít nhất một ca học (thứ, giờ bắt đầu, giờ kết thúc, phòng)."));
}

// The slot for day 0 is valid and listed before the one for day 9. Finding no slots at the end
// shows that the valid one does not outlive the class it belonged to.
TEST_P(ProposalServiceTest, ASlotThatFailsDuringApprovalTakesTheNewClassAway) {
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    Document data = form(QStringLiteral("Toán"), Array{roster_entry(a, {})});
    // The day is not checked with the form, only when the slot is stored.
    data.set(QStringLiteral("schedule_slots"), Array{proposal_slot_form(0, "08:00", "09:30", "P1"),
                                                     proposal_slot_form(9, "08:00", "09:30", "P1")});
    const QString id = create(owner(), data);

    const ServiceResult refused = proposals.set_status(owner(), id, PROPOSAL_STATUS_APPROVED);
    EXPECT_FALSE(refused.ok);
    // Only the prefix is pinned; the reason after it comes from the failed slot.
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Không mở lớp — lỗi lịch học: ")))
        << refused.message.toStdString();
    EXPECT_EQ(count(CLASSROOMS), 0);
    EXPECT_EQ(count(SLOTS), 0);
    // With the status and link untouched, the proposal can be corrected and approved later.
    EXPECT_EQ(proposal(id).string(u"status"), PROPOSAL_STATUS_PENDING);
    EXPECT_EQ(proposal(id).value(u"created_class_id"), Value());
}

// Runs each test of the suite against both stores.
INSTANTIATE_TEST_SUITE_P(Stores, ProposalServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Replaces the default index in the test name, so a failure shows
                             // which store it came from. GoogleTest accepts only letters, digits
                             // and underscores here.
                             return info.param ? "LocalCopy" : "Server";
                         });

// A separate suite with the same fixture, so that it can be instantiated for the server store
// alone. The tests of the parent suite are not run again under it.
class ProposalStorageErrorTest : public ProposalServiceTest {};

// Approves one proposal twice, with a fault at a different step each time. A lost slot undoes the
// whole opening, while a lost student only shortens the roster.
TEST_P(ProposalStorageErrorTest, AStorageErrorWhileOpeningNeverLeavesAHalfOpenedClass) {
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    const QString b = add_student(QStringLiteral("Trần Bình"));
    const QString id =
        create(owner(), form(QStringLiteral("Toán"), Array{roster_entry(a, QStringLiteral("Nguyễn An")),
                                                           roster_entry(b, QStringLiteral("Trần Bình"))}));

    // The slot cannot be stored: the class goes, the error goes on.
    FileServerFaults::fail_next_writes(1, SLOTS);
    // An invalid slot comes back as a refused result, but a storage failure must reach the caller
    // as an exception, after the new class has been removed.
    EXPECT_ANY_THROW(proposals.set_status(owner(), id, PROPOSAL_STATUS_APPROVED));
    FileServerFaults::clear();
    EXPECT_EQ(count(CLASSROOMS), 0);
    // Still pending, which is what lets the second half approve the same proposal.
    EXPECT_EQ(proposal(id).string(u"status"), PROPOSAL_STATUS_PENDING);

    // A student cannot be stored: the class opens and the message names him.
    FileServerFaults::fail_next_writes(1, QStringLiteral("students"));
    // One failing write hits the first student in the roster, Nguyễn An. The next write succeeds,
    // so Trần Bình joins and the count is 1/2.
    const ServiceResult opened = proposals.set_status(owner(), id, PROPOSAL_STATUS_APPROVED);
    FileServerFaults::clear();
    ASSERT_TRUE(opened.ok);
    // The match ends at the opening bracket because an error detail follows the name here, unlike
    // for a student who is simply gone.
    EXPECT_TRUE(
        opened.message.contains(QStringLiteral("với 1/2 học viên. Đã bỏ qua 1 học viên không còn "
                                               "trong danh sách: Nguyễn An (")))
        << opened.message.toStdString();
    EXPECT_EQ(proposal(id).string(u"status"), PROPOSAL_STATUS_APPROVED);
}

INSTANTIATE_TEST_SUITE_P(Server, ProposalStorageErrorTest, ::testing::Values(false));

TEST(ClassProposalDoc, BuilderTrimsDerivesAndFallsBackToPending) {
    const QString center = new_id().hex();
    ClassProposalFields fields;
    // Given as Wednesday, Monday, Friday to show that the text is sorted by day. The rooms P2, P1
    // and " P2 " must collapse to "P1, P2", which needs trimming before duplicates are dropped.
    fields.schedule_slots =
        Array{Document{{"day_of_week", 2}, {"start_time", "18:00"}, {"end_time", "19:30"}, {"room", "P2"}},
              Document{{"day_of_week", 0}, {"start_time", "08:00"}, {"end_time", "09:30"}, {"room", "P1"}},
              Document{{"day_of_week", 4}, {"start_time", "08:00"}, {"end_time", "09:30"}, {"room", " P2 "}}};
    // Text that does not parse as an id is stored as null rather than kept.
    fields.teacher_id = QStringLiteral("not an id");
    // An unknown status and an empty one both end as pending.
    for (const QString& status : {QStringLiteral("done"), QString()}) {
        fields.status = status;
        const Document doc =
            build_class_proposal_doc(center, QStringLiteral(" Toán "), new_id().hex(), fields);
        EXPECT_EQ(doc.string(u"status"), PROPOSAL_STATUS_PENDING);
        EXPECT_EQ(doc.string(u"class_name"), QStringLiteral("Toán"));
        EXPECT_EQ(doc.string(u"room_name"), QStringLiteral("P1, P2"));
        EXPECT_EQ(doc.string(u"schedule_text"),
                  QStringLiteral("Thứ 2 08:00-09:30, Thứ 4 18:00-19:30, Thứ 6 08:00-09:30"));
        EXPECT_EQ(doc.value(u"teacher_id"), Value());
        // The key is left out altogether, not stored as null, while no decision has been made.
        EXPECT_FALSE(doc.contains(u"decided_at"));
    }
    // With no slots there is nothing to derive, so the room and schedule texts read as empty.
    const Document bare = build_class_proposal_doc(center, QStringLiteral("Văn"), {}, {});
    EXPECT_EQ(bare.string(u"room_name"), QString());
    EXPECT_EQ(bare.string(u"schedule_text"), QString());
}
