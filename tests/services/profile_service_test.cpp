/*
 * Exercises the teacher and staff profile services: salary defaults, creation, editing,
 * activation, deletion, uploads and checklist summaries. Most fixture tests call a service as a
 * given actor and then read the profile, its linked account or the audit entries straight from the
 * server, because one call can change more than the profile. A profile is tied to a login through
 * its user_id, which the fixture writes directly since the services do not take it from a form.
 * The last test makes similar calls on local storage while the server refuses connections.
 */
#include "services/staff_profile_service.h"
#include "services/teacher_profile_service.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "files/file_manager.h"
#include "models/staff_profile.h"
#include "models/teacher_profile.h"
#include "support/collections.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {}  // namespace

// A stored amount counts only if it reads as a positive number. Null, zero, blank, negative and
// non-numeric values fall back to a default, which is flat for teachers and depends on the
// position for staff.
TEST(ProfileSalaries, DefaultsApplyWhenNoPositiveAmountIsStored) {
    // Numeric text is accepted, so "9000000" gives 9,000,000. The two half amounts show that ties
    // go to the even neighbour: 7,500,000.5 becomes 7,500,000 while 7,500,001.5 becomes 7,500,002.
    // Plain rounding up would fail the first of them.
    const struct {
        Value stored;
        qint64 teacher;
    } teacher_rows[] = {
        {Value(), 10'000'000},           {Value(0), 10'000'000},
        {Value(""), 10'000'000},         {Value("mười triệu"), 10'000'000},
        {Value(-5'000'000), 10'000'000}, {Value(12'500'000), 12'500'000},
        {Value("9000000"), 9'000'000},   {Value(7'500'000.5), 7'500'000},
        {Value(7'500'001.5), 7'500'002},
    };
    for (const auto& row : teacher_rows)
        EXPECT_EQ(salary_for_teacher(row.stored), row.teacher) << row.stored.text().toStdString();

    // The position is matched by the words it contains, ignoring case and outer spaces, so "Kế
    // toán trưởng" earns the accountant's 9,000,000. When two positions occur, as in "Lễ tân kiêm
    // kế toán", the receptionist's 7,000,000 wins. Accents matter: "Le tan" matches nothing and
    // gets the general 8,000,000. A positive stored amount overrides all of this, as the 6,000,000
    // row shows.
    const struct {
        const char* position;
        Value stored;
        qint64 amount;
    } staff_rows[] = {
        {"", Value(0), 8'000'000},
        {"Bảo vệ", Value(0), 8'000'000},
        {"  LỄ TÂN ", Value(), 7'000'000},
        {"Kế toán trưởng", Value(""), 9'000'000},
        {"Lễ tân kiêm kế toán", Value(), 7'000'000},
        {"Nhân viên tư vấn", Value(), 8'000'000},
        {"Hành chính", Value(-1), 7'500'000},
        {"Le tan", Value(), 8'000'000},
        {"Lễ tân", Value(6'000'000), 6'000'000},
        {"Kế toán", Value("không rõ"), 9'000'000},
    };
    for (const auto& row : staff_rows)
        EXPECT_EQ(salary_for_position(QString::fromUtf8(row.position), row.stored), row.amount)
            << row.position;
}

// Gives the tests two center-wide actors backed by stored user accounts: an owner who may switch
// and delete linked accounts, and a STAFF clerk who may not. Both services are used as the tests'
// subjects, and the helpers below go around them to the server.
class ProfileServiceTest : public TwoCentersTest {
protected:
    void SetUp() override {
        TwoCentersTest::SetUp();
        owner = {UserRole::CENTER_OWNER,
                 center,
                 {},
                 add_user(QStringLiteral("chutt"), UserRole::CENTER_OWNER, center)};
        clerk = {UserRole::STAFF, center, {}, add_user(QStringLiteral("nhanvien"), UserRole::STAFF, center)};
    }

    // Extra fields are set after the name, so a full_name among them would replace it. A refused
    // creation marks the test as failed but does not stop it, and the caller then receives an
    // empty id.
    QString create_teacher(const QString& name, const Document& extra = {}) {
        Document data{{QStringLiteral("full_name"), name}};
        for (const auto& [key, value] : extra)
            data.set(key, value);
        const ServiceResult result = teachers.create_teacher(owner, data);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }

    // A TEACHER account linked to the profile, as account management links it.
    QString link_account(const QString& collection, const QString& profile_id, const QString& username) {
        const QString account = add_user(username, UserRole::TEACHER, center);
        server_collection(collection)
            ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(profile_id))}},
                         Document{{QStringLiteral("$set"), Document{{QStringLiteral("user_id"),
                                                                     *to_object_id(QStringView(account))}}}});
        return account;
    }

    // A missing profile comes back as an empty document, which is why the deletion tests check
    // empty() instead of an optional.
    Document stored(const QString& collection, const QString& id) {
        return server_collection(collection)
            ->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}})
            .value_or(Document{});
    }
    std::optional<Document> account(const QString& id) {
        return server_collection(USERS)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }
    // Sorted by creation time, oldest first, since callers rely on position: first() and mid(1)
    // assume that the creation entry leads, and last() that the newest closes the list.
    QStringList audit_actions(const QString& module) {
        QStringList out;
        for (const Document& entry : server_collection(QStringLiteral("audit_logs"))
                                         ->find(Document{{QStringLiteral("module"), module}},
                                                {.projection = {}, .sort = {{"created_at", 1}}}))
            out << entry.string(u"action");
        return out;
    }
    // The teaching fields are merged in as given, so a test can name the teacher by teacher_id or
    // teacher_ids, and as an object id or as hex text.
    QString add_class(const QString& name, const Document& teaching) {
        Document doc{{QStringLiteral("_id"), new_id()},
                     {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                     {QStringLiteral("name"), name}};
        for (const auto& [key, value] : teaching)
            doc.set(key, value);
        server_collection(QStringLiteral("classrooms"))->insert_one(doc);
        return doc[u"_id"].text();
    }

    ActorScope owner, clerk;
    TeacherProfileService teachers;
    StaffProfileService staff;
};

TEST_F(ProfileServiceTest, CreateKeepsNewProfilesToTheCenterAndTheActorsCampus) {
    const QString manager_id = add_user(QStringLiteral("quanly"), UserRole::BRANCH_MANAGER, center, campus_a);
    const ActorScope manager{UserRole::BRANCH_MANAGER, center, campus_a, manager_id};
    // An administrator with a campus of their own, to show that the campus in the scope decides
    // and not the manager role alone.
    const ActorScope campus_owner{UserRole::CENTER_ADMIN, center, campus_b, {}};
    // For an accepted row an empty branch means that no campus is stored. A campus-bound actor's
    // own campus replaces whatever was asked for, whereas a center-wide actor's choice is checked
    // against the center and refused if it does not belong there.
    const struct {
        const char* name;
        ActorScope actor;
        QString asked_branch;
        bool ok;
        QString branch;  // stored campus, or the refusal
    } rows[] = {
        {"center-wide owner names a campus", owner, campus_b, true, campus_b},
        {"center-wide owner, no campus", owner, {}, true, {}},
        {"branch manager always gets their campus", manager, campus_b, true, campus_a},
        {"campus-bound administrator too", campus_owner, {}, true, campus_b},
        {"a campus of another center", owner, foreign_campus, false,
         QStringLiteral("Cơ sở đã chọn không thuộc trung tâm.")},
        {"not an id", owner, QStringLiteral("cơ sở 1"), false,
         QStringLiteral("Cơ sở đã chọn không thuộc trung tâm.")},
        {"group administrator",
         {UserRole::GROUP_ADMIN, center, {}, {}},
         {},
         false,
         QStringLiteral("Quản trị tổng chỉ được xem, không được thêm giáo viên.")},
        {"no center",
         {UserRole::CENTER_ADMIN, {}, {}, {}},
         {},
         false,
         QStringLiteral("Không xác định được cơ sở.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Mixes form fields with values a caller may not decide: the account link, the active flag
        // and the stored file paths. Creation still succeeds and those three are dropped or reset,
        // while the checklist flag is taken over.
        const Document data{
            {QStringLiteral("full_name"), QStringLiteral(" Lê Văn Giáo ")},
            {QStringLiteral("branch_id"), row.asked_branch},
            {QStringLiteral("salary"), "12000000"},
            {QStringLiteral("qualifications"), Array{"Cử nhân", "Thạc sĩ"}},
            {QStringLiteral("user_id"), new_id().hex()},
            {QStringLiteral("is_active"), false},
            {QStringLiteral("document_files"), Document{{QStringLiteral("cv"), "/etc/passwd"}}},
            {QStringLiteral("document_checklist"), Document{{QStringLiteral("cv"), true}}}};
        const ServiceResult result = teachers.create_teacher(row.actor, data);
        // Has to be an ASSERT, because an unexpected refusal would carry no id for the dereference
        // further down.
        ASSERT_EQ(result.ok, row.ok) << result.message.toStdString();
        if (!row.ok) {
            EXPECT_EQ(result.message, row.branch);
            continue;
        }
        EXPECT_EQ(result.message, QStringLiteral("Tạo hồ sơ giáo viên thành công."));
        const Document doc = stored(TEACHERS, *result.id);
        EXPECT_EQ(doc.value(u"branch_id").text(), row.branch);
        EXPECT_EQ(doc[u"full_name"], Value("Lê Văn Giáo"));
        EXPECT_EQ(doc[u"salary"], Value(12'000'000));
        EXPECT_EQ(doc[u"qualifications"], Value(Array{"Cử nhân", "Thạc sĩ"}));
        EXPECT_FALSE(doc.contains(u"user_id")) << "only account management links a profile";
        EXPECT_EQ(doc[u"is_active"], Value(true));
        EXPECT_EQ(doc[u"document_files"].as_document().value(u"cv"), Value(""))
            << "stored paths come only from uploads";
        EXPECT_EQ(doc[u"document_checklist"].as_document().value(u"cv"), Value(true));
    }
    // Four of the eight rows are accepted and each leaves one entry, so the four refusals were not
    // logged.
    EXPECT_EQ(audit_actions(QStringLiteral("teachers")).size(), 4);
    EXPECT_EQ(audit_actions(QStringLiteral("teachers")).first(),
              QStringLiteral("Tạo hồ sơ GV:  Lê Văn Giáo "))
        << "the name as it was submitted";

    // Staff profiles follow the same path with their own position field, which is trimmed, and are
    // logged under their own module, so the teacher entries above do not mix in.
    const ServiceResult hired =
        staff.create_staff(owner, Document{{QStringLiteral("full_name"), "Trần Hà"},
                                           {QStringLiteral("position"), " Lễ tân "},
                                           {QStringLiteral("assignments"), Array{"Đón khách"}}});
    ASSERT_TRUE(hired.ok);
    EXPECT_EQ(hired.message, QStringLiteral("Tạo hồ sơ nhân viên thành công."));
    EXPECT_EQ(stored(STAFF, *hired.id)[u"position"], Value("Lễ tân"));
    EXPECT_EQ(audit_actions(QStringLiteral("staff")), QStringList{QStringLiteral("Tạo hồ sơ NV: Trần Hà")});
}

// An update picks out the fields it knows and ignores the rest without an error, so a form
// carrying protected values still succeeds.
TEST_F(ProfileServiceTest, UpdateStoresOnlyTheFormsFields) {
    const QString id =
        create_teacher(QStringLiteral("Lê Giáo"), Document{{QStringLiteral("branch_id"), campus_a}});
    const QString account = link_account(TEACHERS, id, QStringLiteral("giaovien"));
    // The checklist part holds three cases: a known key set to true, an unknown key with a dot in
    // it, and a known key whose value is text and not a boolean. After the scalar and list fields
    // come values that must not get through: the account link, active flag, center, campus, file
    // paths and a field that belongs to staff profiles.
    const ServiceResult result = teachers.update_teacher(
        owner, id,
        Document{{QStringLiteral("full_name"), "Lê Thị Giáo"},
                 {QStringLiteral("salary"), 7'500'000.5},
                 {QStringLiteral("certificates"), Array{"TESOL"}},
                 {QStringLiteral("document_checklist"), Document{{QStringLiteral("degree"), true},
                                                                 {QStringLiteral("a.b"), true},
                                                                 {QStringLiteral("cv"), "x"}}},
                 {QStringLiteral("user_id"), Value()},
                 {QStringLiteral("is_active"), false},
                 {QStringLiteral("center_id"), other_center},
                 {QStringLiteral("branch_id"), campus_b},
                 {QStringLiteral("document_files"), Document{{QStringLiteral("cv"), "/etc/passwd"}}},
                 {QStringLiteral("position"), "Kế toán"}});
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Cập nhật hồ sơ giáo viên thành công."));
    const Document doc = stored(TEACHERS, id);
    EXPECT_EQ(doc[u"full_name"], Value("Lê Thị Giáo"));
    // The tie rule of the salary defaults applies to storing too: 7,500,000.5 is kept as the even
    // 7,500,000.
    EXPECT_EQ(doc[u"salary"], Value(7'500'000));
    EXPECT_EQ(doc[u"certificates"], Value(Array{"TESOL"}));
    // The whole set of five keys is stored. "a.b" is gone, "cv" is false because the text "x" does
    // not count as true, and keys that were not submitted are false.
    EXPECT_EQ(doc[u"document_checklist"], Value(Document{{"cv", false},
                                                         {"degree", true},
                                                         {"certificate", false},
                                                         {"contract", false},
                                                         {"health_check", false}}));
    // The submitted null would have cut the profile off from its login, and switching or deleting
    // the profile could then no longer reach the account.
    EXPECT_EQ(doc[u"user_id"].text(), account);
    EXPECT_EQ(doc[u"is_active"], Value(true));
    EXPECT_EQ(doc[u"center_id"].text(), center);
    EXPECT_EQ(doc[u"branch_id"].text(), campus_a);
    EXPECT_EQ(doc[u"document_files"].as_document().value(u"cv"), Value(""));
    EXPECT_FALSE(doc.contains(u"position"));

    const ActorScope other_campus{UserRole::BRANCH_MANAGER, center, campus_b, {}};
    EXPECT_EQ(teachers.update_teacher(other_campus, id, {}).message,
              QStringLiteral("Không có quyền cập nhật."));
    // An unknown id gets the same refusal as a profile of another campus, so the answer does not
    // tell the two apart.
    EXPECT_EQ(teachers.update_teacher(owner, new_id().hex(), {}).message,
              QStringLiteral("Không có quyền cập nhật."));
    EXPECT_EQ(teachers.update_teacher({UserRole::GROUP_ADMIN, center, {}, {}}, id, {}).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được sửa giáo viên."));
    // Neither the successful update nor the refused ones write an audit entry, unlike creation,
    // switching and deletion.
    EXPECT_TRUE(audit_actions(QStringLiteral("teachers")).filter(u"Cập nhật").isEmpty());
}

// The profile and its account have to change together: either both flags flip, or a refusal on the
// account side leaves both as they were.
TEST_F(ProfileServiceTest, SwitchingALinkedProfileSwitchesItsAccount) {
    const QString id = create_teacher(QStringLiteral("Lê Giáo"));
    const QString linked = link_account(TEACHERS, id, QStringLiteral("giaovien"));

    // A STAFF user holding the teachers page may not touch accounts: the
    // profile stays as it was instead of leaving a live account behind.
    const ServiceResult refused = teachers.toggle_active(clerk, id);
    EXPECT_FALSE(refused.ok);
    // Only the ending is compared: it is the part that tells the user the profile was left
    // unchanged.
    EXPECT_TRUE(refused.message.endsWith(u"Hồ sơ giáo viên chưa thay đổi.")) << refused.message.toStdString();
    EXPECT_EQ(stored(TEACHERS, id)[u"is_active"], Value(true));
    EXPECT_EQ((*account(linked))[u"is_active"], Value(true));

    const ServiceResult off = teachers.toggle_active(owner, id);
    ASSERT_TRUE(off.ok) << off.message.toStdString();
    EXPECT_EQ(off.message, QStringLiteral("Đã vô hiệu hóa hồ sơ giáo viên."));
    EXPECT_EQ(stored(TEACHERS, id)[u"is_active"], Value(false));
    EXPECT_EQ((*account(linked))[u"is_active"], Value(false));

    // The same call flips whatever state is stored, so the second one switches profile and account
    // back on.
    const ServiceResult on = teachers.toggle_active(owner, id);
    EXPECT_EQ(on.message, QStringLiteral("Đã kích hoạt hồ sơ giáo viên."));
    EXPECT_EQ((*account(linked))[u"is_active"], Value(true));
    // mid(1) skips the creation entry. Just two entries follow, so the clerk's refused attempt was
    // not logged.
    EXPECT_EQ(audit_actions(QStringLiteral("teachers")).mid(1),
              (QStringList{"Vô hiệu hóa hồ sơ GV: Lê Giáo", "Kích hoạt hồ sơ GV: Lê Giáo"}));

    // A link to an account that is gone does not hold the profile back; a
    // staff profile without the flag counts as active.
    server_collection(USERS)->delete_one(
        Document{{QStringLiteral("_id"), *to_object_id(QStringView(linked))}});
    // Inserted directly to get a profile without is_active, whose user_id points to the account
    // just deleted. The clerk, refused earlier over a live account, can switch this profile
    // because there is no account left to protect.
    Document bare{{QStringLiteral("_id"), new_id()},
                  {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                  {QStringLiteral("full_name"), "Hà"},
                  {QStringLiteral("user_id"), *to_object_id(QStringView(linked))}};
    server_collection(STAFF)->insert_one(bare);
    const ServiceResult staff_off = staff.toggle_active(clerk, bare[u"_id"].text());
    EXPECT_EQ(staff_off.message, QStringLiteral("Đã vô hiệu hóa hồ sơ nhân viên."));
    // The missing flag is read as active, so the first switch stores false. Reading it as inactive
    // would have stored true.
    EXPECT_EQ(stored(STAFF, bare[u"_id"].text())[u"is_active"], Value(false));
    EXPECT_EQ(staff.toggle_active({UserRole::GROUP_ADMIN, center, {}, {}}, bare[u"_id"].text()).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được đổi trạng thái nhân viên."));
    EXPECT_EQ(teachers.toggle_active(owner, new_id().hex()).message,
              QStringLiteral("Không tìm thấy giáo viên."));
}

// Deletion is blocked while a class of the same center names the teacher, in whichever form the
// reference is stored and even if the class is finished.
TEST_F(ProfileServiceTest, ATeacherNamedByAnyClassCannotBeDeleted) {
    const QString id = create_teacher(QStringLiteral("Lê Giáo"));
    const ObjectId oid = *to_object_id(QStringView(id));
    // The three classes cover three forms: an object id in teacher_id, an object id inside the
    // teacher_ids array next to another teacher, and hex text in teacher_id of a finished class.
    add_class(QStringLiteral("10A1"), Document{{QStringLiteral("teacher_id"), oid}});
    add_class(QStringLiteral("10A2"), Document{{QStringLiteral("teacher_ids"), Array{new_id(), oid}}});
    add_class(QStringLiteral("11B"), Document{{QStringLiteral("teacher_id"), id},
                                              {QStringLiteral("class_status"), QStringLiteral("finished")}});
    EXPECT_EQ(teachers.delete_teacher(owner, id).message,
              QStringLiteral("Giáo viên đang phụ trách lớp: 10A1, 10A2, 11B. Hãy đổi GV trước khi xóa."))
        << "three classes: no count in brackets";
    // Adds hex text inside the array as a fourth form. With IELTS the total is five classes: the
    // message names three and counts the remainder, 5 - 3 = 2, as "+2 lớp".
    add_class(QStringLiteral("12C"), Document{{QStringLiteral("teacher_ids"), Array{id}}});
    add_class(QStringLiteral("IELTS"),
              Document{{QStringLiteral("teacher_id"), oid},
                       {QStringLiteral("class_status"), QStringLiteral("finished")}});
    const ServiceResult refused = teachers.delete_teacher(owner, id);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(
        refused.message,
        QStringLiteral("Giáo viên đang phụ trách lớp: 10A1, 10A2, 11B (+2 lớp). Hãy đổi GV trước khi xóa."));
    EXPECT_FALSE(stored(TEACHERS, id).empty());

    // A class of another center naming the id does not count.
    server_collection(QStringLiteral("classrooms"))->delete_many(Document{});
    server_collection(QStringLiteral("classrooms"))
        ->insert_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(other_center))},
                              {QStringLiteral("teacher_id"), oid}});
    EXPECT_TRUE(teachers.delete_teacher(owner, id).ok);
}

TEST_F(ProfileServiceTest, DeletingALinkedProfileDeletesItsAccountAndKeepsItsFiles) {
    // The file manager is a shared instance, so it is pointed at a folder under this test's root
    // before anything is uploaded.
    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    const QString source = root() + QStringLiteral("/cv.pdf");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    // Closing flushes the content to disk before the upload reads the file by its path.
    file.close();

    const QString id = create_teacher(QStringLiteral("Lê Giáo"));
    const QString linked = link_account(TEACHERS, id, QStringLiteral("giaovien"));
    ASSERT_TRUE(teachers.attach_checklist_files(owner, id, {{QStringLiteral("cv"), source}}).ok);

    // The clerk may not remove the linked account, so the deletion must stop with both documents
    // still present. Removing the profile alone would leave a login that belongs to no profile.
    const ServiceResult refused = teachers.delete_teacher(clerk, id);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.endsWith(u"Hồ sơ giáo viên chưa bị xóa.")) << refused.message.toStdString();
    EXPECT_TRUE(account(linked));
    EXPECT_FALSE(stored(TEACHERS, id).empty());

    const ServiceResult deleted = teachers.delete_teacher(owner, id);
    ASSERT_TRUE(deleted.ok) << deleted.message.toStdString();
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa hồ sơ giáo viên vĩnh viễn."));
    EXPECT_TRUE(stored(TEACHERS, id).empty());
    EXPECT_FALSE(account(linked)) << "no account is left behind";
    EXPECT_EQ(server_collection(QStringLiteral("files"))->count_documents(Document{}), 1)
        << "uploaded files stay";
    EXPECT_EQ(audit_actions(QStringLiteral("teachers")).last(),
              QStringLiteral("Xóa vĩnh viễn hồ sơ GV: Lê Giáo"));
    EXPECT_EQ(teachers.delete_teacher(owner, id).message, QStringLiteral("Không tìm thấy giáo viên."));
}

// Each file of an upload stands alone: one that fails is reported by its checklist key and does
// not undo those that were stored.
TEST_F(ProfileServiceTest, UploadsStoreWhatSucceededAndNameWhatFailed) {
    const QString data = root() + QStringLiteral("/data");
    ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
    // The file object is destroyed when the lambda returns, which closes it and writes the byte
    // out, so the path handed back is ready to be uploaded.
    const auto write = [&](const QString& name) {
        QFile file(root() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return file.fileName();
    };
    // Seeded without document_files or document_checklist, so the upload has to create both.
    Document seed{{QStringLiteral("_id"), new_id()},
                  {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                  {QStringLiteral("full_name"), "Trần Hà"},
                  {QStringLiteral("position"), "Lễ tân"}};
    server_collection(STAFF)->insert_one(seed);
    const QString id = seed[u"_id"].text();

    // With nothing to attach the call succeeds and leaves the profile as it is.
    EXPECT_TRUE(staff.attach_checklist_files(owner, id, {}).ok);
    // The .exe is refused for its extension while the PDF is stored. The result is not ok although
    // something was saved, so a caller should not take a failure here to mean that nothing
    // changed.
    const ServiceResult partial =
        staff.attach_checklist_files(owner, id,
                                     {{QStringLiteral("cv"), write(QStringLiteral("cv.exe"))},
                                      {QStringLiteral("contract"), write(QStringLiteral("hd.pdf"))}},
                                     QStringLiteral("Chủ trung tâm"));
    EXPECT_FALSE(partial.ok);
    EXPECT_EQ(partial.message,
              QStringLiteral("Một số file không tải được: cv: Định dạng file '.exe' không được hỗ trợ."));
    const Document doc = stored(STAFF, id);
    const QString contract = doc[u"document_files"].as_document().value(u"contract").text();
    EXPECT_TRUE(contract.startsWith(data + QStringLiteral("/documents/"))) << contract.toStdString();
    EXPECT_TRUE(QFile::exists(contract));
    // A stored file also ticks its checklist entry, while the failed key gets no path at all.
    EXPECT_EQ(doc[u"document_checklist"].as_document().value(u"contract"), Value(true));
    EXPECT_FALSE(doc[u"document_files"].as_document().contains(u"cv"));
    const std::optional<Document> record = server_collection(QStringLiteral("files"))->find_one({});
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[u"related_id"].text(), id);
    const std::optional<Document> upload_entry =
        server_collection(QStringLiteral("audit_logs"))
            ->find_one(Document{{QStringLiteral("module"), "files"}});
    ASSERT_TRUE(upload_entry) << "the file service records the upload";
    EXPECT_EQ((*upload_entry)[u"user_name"].text(), QStringLiteral("Chủ trung tâm"));

    // The path stored above serves as an existing, accepted source, which leaves the unknown
    // profile id as the reason for the refusal.
    EXPECT_EQ(staff.attach_checklist_files(owner, new_id().hex(), {{QStringLiteral("cv"), contract}}).message,
              QStringLiteral("Không tìm thấy hồ sơ nhân viên."));
}

// Staff summaries count an item as done by its flag or by its file, whereas teacher summaries look
// at the flags only.
TEST_F(ProfileServiceTest, ChecklistSummariesCountFlagsAndFiles) {
    const auto insert = [&](const QString& collection, const QString& name, const Document& extra) {
        Document doc{{QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                     {QStringLiteral("full_name"), name}};
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        server_collection(collection)->insert_one(doc);
    };
    Document all_files;
    for (const QString& key : STAFF_CHECKLIST_KEYS)
        all_files.set(key, QString(QStringLiteral("/data/documents/") + key + QStringLiteral(".pdf")));
    insert(STAFF, QStringLiteral("A trống"), {});
    insert(STAFF, QStringLiteral("B đủ file"), Document{{QStringLiteral("document_files"), all_files}});
    insert(STAFF, QStringLiteral("C một phần"),
           Document{{QStringLiteral("position"), "Kế toán"},
                    {QStringLiteral("document_checklist"),
                     Document{{QStringLiteral("cv"), true}, {QStringLiteral("contract"), "yes"}}},
                    {QStringLiteral("document_files"),
                     Document{{QStringLiteral("id_copy"), "/x.pdf"}, {QStringLiteral("extra"), ""}}}});

    // With nothing stored the total falls back to the five standard items. For the third profile
    // it is the number of distinct keys found in flags and files: cv, contract, id_copy and extra
    // make 4. Two of them are done, cv by its true flag and id_copy by its path; the text "yes"
    // and the empty path do not count.
    const struct {
        int done;
        int total;
        bool complete;
    } expected_staff[] = {{0, 5, false}, {5, 5, true}, {2, 4, false}};
    const std::vector<ChecklistSummary> rows = staff.checklist_summary(owner);
    ASSERT_EQ(rows.size(), 3U);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].full_name.toStdString());
        EXPECT_EQ(rows[i].done, expected_staff[i].done);
        EXPECT_EQ(rows[i].total, expected_staff[i].total);
        EXPECT_EQ(rows[i].complete, expected_staff[i].complete);
    }
    EXPECT_EQ(rows[2].position, QStringLiteral("Kế toán"));

    insert(TEACHERS, QStringLiteral("Không có checklist"), {});
    // Five of the six flags are true, which gives 5 of 6. The file paths stored beside them would
    // cover the false certificate if they counted.
    const Document flags{{"cv", true},       {"degree", true},       {"certificate", false},
                         {"contract", true}, {"health_check", true}, {"other", true}};
    insert(TEACHERS, QStringLiteral("Thêm mục"),
           Document{{QStringLiteral("document_files"), all_files},
                    {QStringLiteral("document_checklist"), flags}});
    const std::vector<ChecklistSummary> teacher_rows = teachers.checklist_summary(owner);
    ASSERT_EQ(teacher_rows.size(), 2U);
    EXPECT_EQ(std::pair(teacher_rows[0].done, teacher_rows[0].total), std::pair(0, 5));
    EXPECT_EQ(std::pair(teacher_rows[1].done, teacher_rows[1].total), std::pair(5, 6))
        << "teacher summaries count flags only";

    // Listing active teachers keeps the ones stored without the flag.
    EXPECT_EQ(teachers.list_teachers(owner, {.active_only = true}).size(), 2U);
}

// In local mode a checklist update has to change only the keys it is given, across separate calls,
// and must work with the server out of reach.
TEST_F(ProfileServiceTest, LocalModeKeepsTheChecklistKeyByKey) {
    seed_copy(center, 1, false);
    set_hybrid_session(user_id, center);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // Refusing connections makes a call that still depends on the server fail here instead of
    // passing unnoticed.
    FileServerFaults::refuse_connections();

    const QString id = create_teacher(QStringLiteral("Lê Giáo"));
    ASSERT_TRUE(teachers
                    .update_teacher(owner, id,
                                    Document{{QStringLiteral("salary"), "9000000"},
                                             {QStringLiteral("document_checklist"),
                                              Document{{QStringLiteral("degree"), true}}}})
                    .ok);
    // Names cv alone. If this replaced the whole checklist, the degree flag set by the previous
    // call would be lost and the comparison below would fail.
    ASSERT_TRUE(teachers.update_checklist(owner, id, Document{{QStringLiteral("cv"), true}}).ok);
    const std::optional<Document> doc = teachers.get_teacher(owner, id);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)[u"salary"], Value(9'000'000));
    EXPECT_EQ((*doc)[u"document_checklist"], Value(Document{{"cv", true},
                                                            {"degree", true},
                                                            {"certificate", false},
                                                            {"contract", false},
                                                            {"health_check", false}}));
    // Connections must be allowed again first, because the count that follows reads the server
    // itself.
    FileServerFaults::refuse_connections(false);
    EXPECT_EQ(server_collection(TEACHERS)->count_documents(Document{}), 0) << "the server was never written";
}
