/*
 * Exercises the classroom service through a shared fixture: which classes each role may list and
 * open, how a class is created, edited, finished, deleted or discarded, and how the students on a
 * roster are counted. Each test seeds rows with add_class or straight through server_collection,
 * calls the service as some ActorScope, then reads the rows back with stored or the collection to
 * compare what was written. Refusals are checked by their exact Vietnamese message, usually
 * followed by proof that the data did not change. Several tests build on their own earlier calls,
 * so the order of statements within them matters.
 */
#include "services/classroom_fixture.h"

#include <gtest/gtest.h>

TEST_F(ClassroomServiceTest, EachRoleSeesItsCampusOrItsOwnClasses) {
    // The main teacher as an ObjectId; the assistant listed as text, as the
    // local copy writes it.
    const QString in_a =
        add_class(QStringLiteral("Toán A"), campus_a,
                  Document{{QStringLiteral("teacher_id"), *to_object_id(QStringView(teacher_profile))},
                           {QStringLiteral("teacher_ids"),
                            Array{*to_object_id(QStringView(teacher_profile)), assistant_profile}}});
    // This class names no teacher in its extra fields, so neither teacher actor should reach it.
    // The next one has an empty campus, so it shows up in center-wide lists but drops out as soon
    // as a campus applies.
    const QString in_b = add_class(QStringLiteral("Văn B"), campus_b);
    add_class(QStringLiteral("Anh chung"), {});
    const QString foreign = add_class(QStringLiteral("Lớp ngoài"), foreign_campus, {}, other_center);

    // asked_campus is the filter the caller requests, while the campus inside actor is the one the
    // account is tied to. The table exists to show which of the two wins.
    struct Case {
        const char* name;
        ActorScope actor;
        QString asked_campus;
        QStringList expected;
    };
    // A campus on the account beats the requested one: a CENTER_ADMIN tied to campus_a who asks
    // for campus_b still gets "Toán A". Without such a tie, the owner may narrow to campus_b, but
    // the accountant's request is ignored and the whole center comes back. An empty center means
    // everything only for SUPER_ADMIN; for a CENTER_OWNER it yields nothing. Expected lists are in
    // name order, not insertion order.
    const Case cases[] = {
        {"owner of the whole center", owner(), {}, {"Anh chung", "Toán A", "Văn B"}},
        {"owner narrowing to a campus", owner(), campus_b, {"Văn B"}},
        {"owner bound to a campus",
         {UserRole::CENTER_ADMIN, center, campus_a, user_id},
         campus_b,
         {"Toán A"}},
        {"branch manager asking for another campus",
         {UserRole::BRANCH_MANAGER, center, campus_a, user_id},
         campus_b,
         {"Toán A"}},
        {"branch manager without a campus",
         {UserRole::BRANCH_MANAGER, center, {}, user_id},
         {},
         {"Anh chung", "Toán A", "Văn B"}},
        {"accountant cannot narrow",
         {UserRole::ACCOUNTANT, center, {}, user_id},
         campus_b,
         {"Anh chung", "Toán A", "Văn B"}},
        {"main teacher", teacher(), {}, {"Toán A"}},
        {"assistant named only in teacher_ids", assistant(), {}, {"Toán A"}},
        {"teacher without a profile", {UserRole::TEACHER, center, {}, bare_teacher_user}, {}, {}},
        {"operator", {UserRole::SUPER_ADMIN, {}, {}, {}}, {}, {"Anh chung", "Lớp ngoài", "Toán A", "Văn B"}},
        {"account without a center", {UserRole::CENTER_OWNER, {}, {}, user_id}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListClassesOptions options;
        options.branch_id = c.asked_campus;
        // QStringList equality also compares positions, so this checks the order of the names as
        // well as which classes are visible.
        EXPECT_EQ(names(service.list_classes(c.actor, options)), c.expected);
    }

    // Opening one class must follow the same visibility as listing. Were the two to drift apart,
    // an account could open by id a class its list hides, or the reverse.
    EXPECT_TRUE(service.get_class(assistant(), in_a));
    EXPECT_FALSE(service.get_class(assistant(), in_b));
    // Named on the class by the profile id, yet without a profile of its own.
    const ActorScope bare{UserRole::TEACHER, center, {}, bare_teacher_user};
    EXPECT_FALSE(service.get_class(bare, in_a));
    EXPECT_FALSE(service.get_class({UserRole::BRANCH_MANAGER, center, campus_a, user_id}, in_b));
    EXPECT_FALSE(service.get_class(owner(), foreign));
    // Text that is not an id has to come back as an empty result, just like a class out of reach,
    // and not as an error.
    EXPECT_FALSE(service.get_class(owner(), QStringLiteral("khong-phai-id")));
    EXPECT_TRUE(service.get_class({UserRole::SUPER_ADMIN, {}, {}, {}}, foreign));
}

// The five classes differ in status, active flag and period, so that each filter has something to
// keep and something to drop.
TEST_F(ClassroomServiceTest, StatusAndPeriodFiltersFollowTheClassRules) {
    add_class(QStringLiteral("Đang học"), {},
              Document{{QStringLiteral("class_year"), 2026}, {QStringLiteral("school_year"), "2024-2025"}});
    add_class(QStringLiteral("Đã xong"), {},
              Document{{QStringLiteral("class_status"), CLASS_STATUS_FINISHED},
                       {QStringLiteral("is_active"), false}});
    // Not the exact word the store compares, but finished all the same.
    add_class(QStringLiteral("Xong viết hoa"), {}, Document{{QStringLiteral("class_status"), "Finished "}});
    // Inactive without being marked finished, this class belongs to neither the default list nor
    // the finished one. It turns up only when the status filter is removed.
    add_class(QStringLiteral("Tạm khóa"), {}, Document{{QStringLiteral("is_active"), false}});
    add_class(QStringLiteral("Qua năm"), {},
              Document{{QStringLiteral("class_month"), 11},
                       {QStringLiteral("class_year"), 2025},
                       {QStringLiteral("expected_start_date"), "01/11/2025"},
                       {QStringLiteral("expected_end_date"), "30/04/2026"}});

    EXPECT_EQ(names(service.list_classes(owner())), (QStringList{"Qua năm", "Đang học"}));
    // The finished list holds only the exact stored word. "Xong viết hoa", stored as "Finished ",
    // is therefore missing here, and it is missing from the default list above too, because there
    // it already counts as finished.
    EXPECT_EQ(names(service.list_finished_classes(owner())), QStringList{"Đã xong"});
    ListClassesOptions every;
    // An empty optional turns the status filter off, which is different from leaving the option at
    // its default. All five classes come back, inactive ones included.
    every.class_status = std::nullopt;
    EXPECT_EQ(service.list_classes(owner(), every).size(), 5u);

    // With both set, the calendar year decides: "Đang học" is kept for its class_year 2026
    // although its school_year is "2024-2025". "Qua năm" has class_year 2025 but runs until
    // 30/04/2026, so it overlaps 2026 and matches as well.
    ListClassesOptions by_year;
    by_year.class_year = 2026;
    by_year.school_year = QStringLiteral("2025-2026");
    EXPECT_EQ(names(service.list_classes(owner(), by_year)), (QStringList{"Qua năm", "Đang học"}));
    ListClassesOptions school_year_only;
    // Once class_year is absent, the school year does filter, and the class carrying that same
    // text is the one found.
    school_year_only.school_year = QStringLiteral("2024-2025");
    EXPECT_EQ(names(service.list_classes(owner(), school_year_only)), QStringList{"Đang học"});

    // A month of any year: the class spanning November to April runs in
    // March; a running class with no end date runs in every month after it starts.
    ListClassesOptions march;
    march.class_month = 3;
    EXPECT_EQ(names(service.list_classes(owner(), march)), (QStringList{"Qua năm", "Đang học"}));
    // The month stays at 3 while the year changes. March 2025 precedes the start of "Qua năm" on
    // 01/11/2025, so nothing matches; March 2026 falls between its start and its end on
    // 30/04/2026. "Đang học" matched March of an unnamed year but not March 2026, as a class that
    // has not started by then.
    march.class_year = 2025;
    EXPECT_EQ(names(service.list_classes(owner(), march)), QStringList{});
    march.class_year = 2026;
    EXPECT_EQ(names(service.list_classes(owner(), march)), QStringList{"Qua năm"});
}

// One form is submitted by several roles, so differences in the stored class come from the actor
// alone. Reading each class back as its creator guards against a class landing where its own
// author cannot open it.
TEST_F(ClassroomServiceTest, ANewClassLandsInACampusItsCreatorCanSee) {
    // The form carries deliberate traps: blanks around the name, a campus some actors are not tied
    // to, a fee not every role may set, and a key that must not reach the store.
    const Document form{{QStringLiteral("name"), QStringLiteral(" Toán 6A ")},
                        {QStringLiteral("class_month"), 9},
                        {QStringLiteral("class_year"), 2026},
                        {QStringLiteral("branch_id"), campus_b},
                        {QStringLiteral("monthly_fee"), 500000},
                        {QStringLiteral("teacher_id"), teacher_profile},
                        {QStringLiteral("unknown_key"), QStringLiteral("bỏ qua")}};
    struct Case {
        const char* name;
        ActorScope actor;
        QString campus;
        qint64 fee;
    };
    // An account tied to campus_a gets its class there even though the form says campus_b. For the
    // branch manager and the accountant the fee of 500000 is stored as 0 and the creation still
    // succeeds, so a caller gets no refusal to tell it the fee was dropped.
    const Case cases[] = {
        {"owner of the whole center", owner(), campus_b, 500000},
        {"owner bound to a campus", {UserRole::CENTER_ADMIN, center, campus_a, user_id}, campus_a, 500000},
        {"branch manager", {UserRole::BRANCH_MANAGER, center, campus_a, user_id}, campus_a, 0},
        {"accountant", {UserRole::ACCOUNTANT, center, {}, user_id}, campus_b, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceResult created = service.create_class(c.actor, form);
        // ASSERT stops the test here on failure, because the lines below dereference created.id,
        // which a refused creation leaves empty.
        ASSERT_TRUE(created.ok) << created.message.toStdString();
        EXPECT_EQ(created.message, QStringLiteral("Tạo lớp học thành công."));
        const Document doc = *stored(*created.id);
        EXPECT_EQ(doc[u"branch_id"].text(), c.campus);
        EXPECT_EQ(doc[u"center_id"].text(), center);
        EXPECT_EQ(doc.value(u"monthly_fee"), Value(c.fee));
        EXPECT_EQ(doc.string(u"name"), QStringLiteral("Toán 6A"));
        EXPECT_FALSE(doc.contains(u"unknown_key"));
        EXPECT_TRUE(service.get_class(c.actor, *created.id));
    }
    // Four successful creations give four entries. The log is read before the refusals further
    // down, so this count says nothing about them.
    const std::vector<Document> audit = server_collection(QStringLiteral("audit_logs"))->find({}, {});
    ASSERT_EQ(audit.size(), 4u);
    // The entry keeps the name as typed while the class stores it trimmed: "Tạo lớp: " followed by
    // " Toán 6A " gives two blanks in the middle and one at the end.
    EXPECT_EQ(audit[0].string(u"action"), QStringLiteral("Tạo lớp:  Toán 6A "));
    EXPECT_EQ(audit[0].string(u"module"), QStringLiteral("classes"));

    // A campus outside the owner's center is answered as not found. It is not silently replaced,
    // unlike the form's campus for an account that is tied to one.
    Document elsewhere = form;
    elsewhere.set(QStringLiteral("branch_id"), foreign_campus);
    EXPECT_EQ(service.create_class(owner(), elsewhere).message, QStringLiteral("Không tìm thấy cơ sở."));

    struct Refusal {
        ActorScope actor;
        QString message;
    };
    // SUPER_ADMIN can see classes everywhere but has no center here, so there is none to put the
    // new class in, and the creation is refused even though the form names a campus.
    const Refusal refusals[] = {
        {{UserRole::GROUP_ADMIN, center, {}, user_id},
         QStringLiteral("Quản trị tổng chỉ được xem, không được tạo lớp.")},
        {teacher(), QStringLiteral("Giáo viên không được tạo lớp.")},
        {{UserRole::SUPER_ADMIN, {}, {}, {}}, QStringLiteral("Không xác định được cơ sở.")},
    };
    for (const Refusal& r : refusals) {
        const ServiceResult refused = service.create_class(r.actor, form);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, r.message);
        EXPECT_FALSE(refused.id);
    }
    // Still the four classes from the first loop: neither the foreign campus nor the three refused
    // actors left a row behind.
    EXPECT_EQ(server_collection(CLASSROOMS)->count_documents({}), 4);
}

// A class name typed with separate marks is stored composed, so files and
// searches that name the class find it.
TEST_F(ClassroomServiceTest, ClassNamesAreStoredComposed) {
    // Splits letters into base and marks, for example "ế" into "e", a circumflex and an acute.
    // QString equality compares code units, so a name stored in this form would not equal the
    // composed literals below, though both look the same on screen.
    const auto nfd = [](const char* text) {
        return QString::fromUtf8(text).normalized(QString::NormalizationForm_D);
    };
    const ServiceResult created =
        service.create_class(owner(), Document{{QStringLiteral("name"), nfd("Tiếng Việt 3")},
                                               {QStringLiteral("class_month"), 9},
                                               {QStringLiteral("class_year"), 2026}});
    ASSERT_TRUE(created.ok) << created.message.toStdString();
    EXPECT_EQ(stored(*created.id)->string(u"name"), QStringLiteral("Tiếng Việt 3"));
    // Updating takes its own path to the store, so composing the name only on creation would let a
    // rename bring the split form back.
    ASSERT_TRUE(
        service.update_class(owner(), *created.id, Document{{QStringLiteral("name"), nfd("Ngữ văn 4")}}).ok);
    EXPECT_EQ(stored(*created.id)->string(u"name"), QStringLiteral("Ngữ văn 4"));
}

TEST_F(ClassroomServiceTest, AnUpdateWritesOnlyTheFormsFields) {
    const QString id = add_class(QStringLiteral("Toán A"), campus_a,
                                 Document{{QStringLiteral("monthly_fee"), 300000},
                                          {QStringLiteral("student_ids"), Array{QStringLiteral("abc")}}});
    // The form mixes fields an edit may change with ones it must leave alone: center, campus,
    // roster, status, active flag and _id. Those are skipped without failing the update, so a
    // client may send back a whole class document.
    const Document changes{
        {QStringLiteral("name"), QStringLiteral("Toán A nâng cao")},
        {QStringLiteral("notes"), QStringLiteral("Ca tối")},
        {QStringLiteral("monthly_fee"), -100},
        {QStringLiteral("teacher_id"), teacher_profile},
        {QStringLiteral("teacher_ids"), Array{assistant_profile, QString(), QStringLiteral("cũ")}},
        {QStringLiteral("transfer_note_parts"), Array{QStringLiteral("code"), QStringLiteral("xyz")}},
        {QStringLiteral("center_id"), *to_object_id(QStringView(other_center))},
        {QStringLiteral("branch_id"), *to_object_id(QStringView(campus_b))},
        {QStringLiteral("student_ids"), Array{}},
        {QStringLiteral("class_status"), CLASS_STATUS_FINISHED},
        {QStringLiteral("is_active"), false},
        {QStringLiteral("_id"), new_id()}};

    const ServiceResult by_accountant =
        service.update_class({UserRole::ACCOUNTANT, center, {}, user_id}, id, changes);
    ASSERT_TRUE(by_accountant.ok) << by_accountant.message.toStdString();
    EXPECT_EQ(by_accountant.message, QStringLiteral("Cập nhật lớp học thành công."));
    // Finding the row under its old id also shows that the _id in the form was not applied.
    Document doc = *stored(id);
    EXPECT_EQ(doc.string(u"name"), QStringLiteral("Toán A nâng cao"));
    EXPECT_EQ(doc.string(u"notes"), QStringLiteral("Ca tối"));
    // For an accountant the fee in the form is ignored and the old 300000 stays. This differs from
    // creation, where there is no earlier fee and 0 is stored.
    EXPECT_EQ(doc.value(u"monthly_fee"), Value(300000));
    EXPECT_EQ(doc.value(u"teacher_id"), Value(*to_object_id(QStringView(teacher_profile))));
    // Of the three entries sent, the profile id given as text becomes an ObjectId, the empty
    // string is dropped, and "cũ", which is no id, survives as text. Old non-id entries are thus
    // not lost by an edit.
    EXPECT_EQ(doc.value(u"teacher_ids"),
              Value(Array{*to_object_id(QStringView(assistant_profile)), QStringLiteral("cũ")}));
    // Only recognised parts are kept: "code" stays and "xyz" is filtered out, without the update
    // being refused.
    EXPECT_EQ(doc.value(u"transfer_note_parts"), Value(Array{QStringLiteral("code")}));
    EXPECT_EQ(doc[u"center_id"].text(), center);
    EXPECT_EQ(doc[u"branch_id"].text(), campus_a);
    EXPECT_EQ(doc.value(u"student_ids"), Value(Array{QStringLiteral("abc")}));
    EXPECT_EQ(doc.string(u"class_status"), CLASS_STATUS_ACTIVE);
    EXPECT_EQ(doc.value(u"is_active"), Value(true));
    EXPECT_TRUE(doc[u"updated_at"].is_date_time());

    // The same form sent by an owner does reach the fee, and the negative -100 is stored as 0.
    ASSERT_TRUE(service.update_class(owner(), id, changes).ok);
    EXPECT_EQ(stored(id)->value(u"monthly_fee"), Value(0));
    // A fee arriving as text is parsed and cut to a whole number, not rounded: "450000.9" becomes
    // 450000.
    ASSERT_TRUE(service.update_class(owner(), id, Document{{QStringLiteral("monthly_fee"), "450000.9"}}).ok);
    EXPECT_EQ(stored(id)->value(u"monthly_fee"), Value(450000));

    struct Refusal {
        const char* name;
        ActorScope actor;
        QString class_id;
        QString message;
    };
    // Roles that may never edit get a message of their own. Another campus, another center and a
    // well-formed id with no class all share one answer, so the caller cannot tell from it whether
    // the class exists.
    const Refusal refusals[] = {
        {"group administrator",
         {UserRole::GROUP_ADMIN, center, {}, user_id},
         id,
         QStringLiteral("Quản trị tổng chỉ được xem, không được sửa lớp.")},
        {"teacher of the class", teacher(), id, QStringLiteral("Giáo viên không được sửa thông tin lớp.")},
        {"branch manager of another campus",
         {UserRole::BRANCH_MANAGER, center, campus_b, user_id},
         id,
         QStringLiteral("Không có quyền cập nhật lớp này.")},
        {"owner of another center",
         {UserRole::CENTER_OWNER, other_center, {}, user_id},
         id,
         QStringLiteral("Không có quyền cập nhật lớp này.")},
        {"no such class", owner(), new_id().hex(), QStringLiteral("Không có quyền cập nhật lớp này.")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const ServiceResult refused = service.update_class(
            r.actor, r.class_id, Document{{QStringLiteral("name"), QStringLiteral("Chiếm")}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, r.message);
    }
    // Had any refused call written before checking the actor, the name would now be "Chiếm".
    EXPECT_EQ(stored(id)->string(u"name"), QStringLiteral("Toán A nâng cao"));
}

TEST_F(ClassroomServiceTest, FinishingDeactivatesEveryActiveSlotOfTheClassOnly) {
    // Starts with the status "Finished ", which the listing test treats as finished. Finishing it
    // must still succeed, so the two rules are deliberately not the same.
    const QString id = add_class(QStringLiteral("Toán A"), campus_a,
                                 Document{{QStringLiteral("class_status"), "Finished "}});
    const QString other = add_class(QStringLiteral("Văn B"), campus_b);
    // Counts the slots of one class by their flag, so a slot that was switched off can be told
    // apart from one that was removed.
    const auto slots_of = [&](const QString& class_id, const Value& active) {
        return server_collection(QStringLiteral("schedule_slots"))
            ->count_documents(Document{{QStringLiteral("class_id"), *to_object_id(QStringView(class_id))},
                                       {QStringLiteral("is_active"), active}});
    };
    // More than one page of slots, as a class copied term after term collects.
    for (int i = 0; i < 205; ++i)
        server_collection(QStringLiteral("schedule_slots"))
            ->insert_one(Document{{QStringLiteral("class_id"), *to_object_id(QStringView(id))},
                                  {QStringLiteral("day_of_week"), i % 7},
                                  {QStringLiteral("is_active"), true}});
    server_collection(QStringLiteral("schedule_slots"))
        ->insert_one(Document{{QStringLiteral("class_id"), *to_object_id(QStringView(other))},
                              {QStringLiteral("is_active"), true}});

    for (const auto& [actor, message] :
         {std::pair{ActorScope{UserRole::GROUP_ADMIN, center, {}, user_id},
                    QStringLiteral("Quản trị tổng chỉ được xem, không được kết thúc lớp.")},
          std::pair{teacher(), QStringLiteral("Giáo viên không được kết thúc lớp.")},
          std::pair{ActorScope{UserRole::BRANCH_MANAGER, center, campus_b, user_id},
                    QStringLiteral("Không có quyền cập nhật lớp này.")}})
        EXPECT_EQ(service.finish_class(actor, id, QStringLiteral("x")).message, message);
    // The refused attempts must leave every slot active; the refusal has to come before the slots
    // are touched.
    EXPECT_EQ(slots_of(id, true), 205);

    // A status differing from "finished" in case and blanks is not finished yet for this check.
    const ServiceResult finished = service.finish_class(owner(), id, QStringLiteral("  Hết khóa  "));
    ASSERT_TRUE(finished.ok) << finished.message.toStdString();
    EXPECT_EQ(finished.message, QStringLiteral("Đã kết thúc lớp và chuyển vào lịch sử."));
    const Document doc = *stored(id);
    EXPECT_EQ(doc.string(u"class_status"), CLASS_STATUS_FINISHED);
    EXPECT_EQ(doc.string(u"finish_note"), QStringLiteral("Hết khóa"));
    EXPECT_EQ(doc.value(u"is_active"), Value(false));
    EXPECT_TRUE(doc[u"finished_at"].is_date_time());
    // The slots are switched off, not deleted: all 205 move from active to inactive, beyond the
    // first page too. The single slot of the other class stays active, so the change is limited by
    // class_id.
    EXPECT_EQ(slots_of(id, true), 0);
    EXPECT_EQ(slots_of(id, false), 205);
    EXPECT_EQ(slots_of(other, true), 1);

    // Now the stored word is exact, so a second finish is refused. It must neither replace the
    // first note nor add another audit entry.
    const ServiceResult again = service.finish_class(owner(), id, QStringLiteral("Lần hai"));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("Lớp đã được đánh dấu kết thúc."));
    EXPECT_EQ(stored(id)->string(u"finish_note"), QStringLiteral("Hết khóa"));
    EXPECT_EQ(
        server_collection(QStringLiteral("audit_logs"))
            ->count_documents(Document{{QStringLiteral("action"), QStringLiteral("Kết thúc lớp: Toán A")}}),
        1);
}

TEST_F(ClassroomServiceTest, DeletingClearsOnlyStudentsStillInTheClassAndItsOwnRecords) {
    const ObjectId stays = new_id();
    const ObjectId moved = new_id();
    const QString other = add_class(QStringLiteral("Văn B"), campus_b);
    // The roster mixes a hex id, an ObjectId, an id with no student behind it and an empty string;
    // deletion has to cope with all of them. The student called moved is still listed here
    // although its current class is the other one.
    const QString id = add_class(
        QStringLiteral("Toán A"), campus_a,
        Document{{QStringLiteral("student_ids"), Array{stays.hex(), moved, new_id().hex(), QString()}}});
    const ObjectId class_oid = *to_object_id(QStringView(id));
    const ObjectId other_oid = *to_object_id(QStringView(other));
    const ObjectId teacher_oid = *to_object_id(QStringView(teacher_profile));
    server_collection(QStringLiteral("students"))
        ->insert_one(Document{{QStringLiteral("_id"), stays},
                              {QStringLiteral("current_class_id"), class_oid},
                              {QStringLiteral("teacher_id"), teacher_oid}});
    server_collection(QStringLiteral("students"))
        ->insert_one(Document{{QStringLiteral("_id"), moved},
                              {QStringLiteral("current_class_id"), other_oid},
                              {QStringLiteral("teacher_id"), teacher_oid}});
    // Each collection gets three rows: one linked by ObjectId and inactive, one linked by the id
    // as text, and one of the other class. The first two must both go, so matching only one way of
    // writing the id, or only active rows, would leave orphans.
    for (const QString& collection :
         {QStringLiteral("schedule_slots"), QStringLiteral("class_curriculum_sessions"),
          QStringLiteral("attendance_sessions")}) {
        server_collection(collection)
            ->insert_one(
                Document{{QStringLiteral("class_id"), class_oid}, {QStringLiteral("is_active"), false}});
        server_collection(collection)->insert_one(Document{{QStringLiteral("class_id"), id}});
        server_collection(collection)->insert_one(Document{{QStringLiteral("class_id"), other_oid}});
    }

    EXPECT_EQ(service.delete_class(teacher(), id).message, QStringLiteral("Giáo viên không được xóa lớp."));
    EXPECT_EQ(service.delete_class({UserRole::GROUP_ADMIN, center, {}, user_id}, id).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được xóa lớp."));
    // Deletion reports an out-of-reach class as not found, where editing and finishing answer that
    // there is no permission.
    EXPECT_EQ(service.delete_class({UserRole::BRANCH_MANAGER, center, campus_b, user_id}, id).message,
              QStringLiteral("Không tìm thấy lớp."));
    ASSERT_TRUE(stored(id));

    const ServiceResult deleted = service.delete_class(owner(), id);
    ASSERT_TRUE(deleted.ok) << deleted.message.toStdString();
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa lớp học vĩnh viễn."));
    EXPECT_FALSE(stored(id));
    EXPECT_TRUE(stored(other));

    // The result is dereferenced directly because deleting a class must keep its students' own
    // rows and change only their links.
    const auto student = [&](const ObjectId& sid) {
        return *server_collection(QStringLiteral("students"))
                    ->find_one(Document{{QStringLiteral("_id"), sid}});
    };
    EXPECT_TRUE(student(stays).value(u"current_class_id").is_null());
    EXPECT_TRUE(student(stays).value(u"teacher_id").is_null());
    // Being on the deleted roster is not enough to be cleared. This student's current class is
    // another one, so its class and teacher must survive; clearing by roster alone would detach it
    // from the class it moved to.
    EXPECT_EQ(student(moved).value(u"current_class_id"), Value(other_oid));
    EXPECT_EQ(student(moved).value(u"teacher_id"), Value(teacher_oid));

    for (const QString& collection :
         {QStringLiteral("schedule_slots"), QStringLiteral("class_curriculum_sessions"),
          QStringLiteral("attendance_sessions")}) {
        SCOPED_TRACE(collection.toStdString());
        const std::vector<Document> left = server_collection(collection)->find({}, {});
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].value(u"class_id"), Value(other_oid));
    }
    EXPECT_EQ(server_collection(QStringLiteral("audit_logs"))
                  ->count_documents(
                      Document{{QStringLiteral("action"), QStringLiteral("Xóa vĩnh viễn lớp: Toán A")}}),
              1);
    // A repeated delete finds nothing and gets the same answer as a class out of reach.
    EXPECT_EQ(service.delete_class(owner(), id).message, QStringLiteral("Không tìm thấy lớp."));
}

// A roster entry counts when its text is the text of a found student's id:
// an ObjectId and its own hex are one student, while a padded or capitalised
// hex finds the student but is not its id's text.
TEST_F(ClassroomServiceTest, RosterCountsCompareTheEntriesTextWithTheStudentsId) {
    const QString own = add_class(QStringLiteral("Đếm"), campus_a);
    const ObjectId a = new_id();
    const ObjectId b = new_id();
    for (const ObjectId& id : {a, b})
        server_collection(QStringLiteral("students"))->insert_one(Document{{QStringLiteral("_id"), id}});
    struct Case {
        const char* what;
        Array roster;
        qint64 counted;
    };
    // Repeated entries count once: a, its hex and b give 2, and so do a's hex with b's hex twice.
    // In the padded case only b counts, giving 1. Numbers, nulls and text that is no id add
    // nothing and must not make the call fail.
    const std::vector<Case> cases = {
        {"an ObjectId and its hex", Array{a, a.hex(), b}, 2},
        {"hex alone", Array{a.hex(), b.hex(), b.hex()}, 2},
        {"padded hex", Array{QString(u' ' + a.hex()), b}, 1},
        {"capitals", Array{a.hex().toUpper(), b.hex().toUpper()}, 0},
        {"neither id nor text", Array{qint64(7), Value(), QStringLiteral("x")}, 0},
    };
    for (const Case& c : cases) {
        // The roster is changed on a copy that is never saved, so the count has to come from the
        // document passed in and not from the stored class. Using at() also demands an entry for
        // the class when the count is 0, since it throws on a missing key.
        Document roster = *stored(own);
        roster.set(QStringLiteral("student_ids"), c.roster);
        EXPECT_EQ(service.roster_student_counts({roster}).at(own), c.counted) << c.what;
    }
}

TEST_F(ClassroomServiceTest, PlansDiscardsAndRosterCounts) {
    const QString own =
        add_class(QStringLiteral("Toán A"), campus_a,
                  Document{{QStringLiteral("teacher_id"), *to_object_id(QStringView(teacher_profile))}});
    const QString not_own = add_class(QStringLiteral("Văn B"), campus_b);
    // A fresh id with no plan stored under it. Attaching it succeeds below, so what gets checked
    // is that the id is well formed, not that the plan exists.
    const QString plan = new_id().hex();

    EXPECT_EQ(service.attach_curriculum_plan({UserRole::GROUP_ADMIN, center, {}, user_id}, own, plan).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được thay đổi dữ liệu."));
    EXPECT_EQ(service.attach_curriculum_plan(teacher(), not_own, plan).message,
              QStringLiteral("Không có quyền cập nhật lớp này."));
    EXPECT_EQ(service.attach_curriculum_plan(teacher(), own, QStringLiteral("abc")).message,
              QStringLiteral("Giáo trình không hợp lệ."));
    // A teacher may change the plan of their own class, although the general update refuses
    // teachers altogether.
    EXPECT_TRUE(service.attach_curriculum_plan(teacher(), own, plan).ok);
    EXPECT_EQ(stored(own)->value(u"curriculum_plan_id").text(), plan);
    EXPECT_TRUE(service.detach_curriculum_plan(teacher(), own).ok);
    EXPECT_TRUE(stored(own)->value(u"curriculum_plan_id").is_null());

    const QString fresh = add_class(QStringLiteral("Mới tạo"), campus_a);
    server_collection(QStringLiteral("schedule_slots"))
        ->insert_one(Document{{QStringLiteral("class_id"), *to_object_id(QStringView(fresh))}});
    EXPECT_EQ(service.discard_new_class(teacher(), fresh).message, QStringLiteral("Không có quyền."));
    EXPECT_EQ(service.discard_new_class({UserRole::BRANCH_MANAGER, center, campus_b, user_id}, fresh).message,
              QStringLiteral("Không tìm thấy lớp."));
    // Discarding removes the new class along with its slot, the only one in the collection. Unlike
    // a permanent delete it leaves no audit entry; the zero count covers the plan changes above as
    // well.
    EXPECT_EQ(service.discard_new_class(owner(), fresh).message, QStringLiteral("Đã hủy lớp vừa tạo."));
    EXPECT_FALSE(stored(fresh));
    EXPECT_EQ(server_collection(QStringLiteral("schedule_slots"))->count_documents({}), 0);
    EXPECT_EQ(server_collection(QStringLiteral("audit_logs"))->count_documents({}), 0);

    // One student listed twice, one deleted, one inactive.
    const ObjectId active = new_id();
    const ObjectId inactive = new_id();
    server_collection(QStringLiteral("students"))->insert_one(Document{{QStringLiteral("_id"), active}});
    server_collection(QStringLiteral("students"))
        ->insert_one(Document{{QStringLiteral("_id"), inactive}, {QStringLiteral("is_active"), false}});
    Document roster = *stored(own);
    roster.set(QStringLiteral("student_ids"),
               Array{active, active.hex(), new_id().hex(), inactive, QString()});
    const std::vector<Document> classes{roster, *stored(not_own)};
    // The two spellings of active count once, the unknown id and the empty string count for
    // nothing, and inactive is left out, giving 1. Students without an is_active field count as
    // active. A class without students still gets its entry of 0.
    EXPECT_EQ(service.roster_student_counts(classes), (std::map<QString, qint64>{{own, 1}, {not_own, 0}}));
    // Passing false brings inactive students in, raising the count to 2; the id with no student
    // row stays uncounted either way.
    EXPECT_EQ(service.roster_student_counts(classes, false),
              (std::map<QString, qint64>{{own, 2}, {not_own, 0}}));
}
