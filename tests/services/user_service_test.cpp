/*
 * Drives the user service through creating, listing, changing, locking and deleting accounts, and
 * checks both the returned result and what is stored afterwards. Tests seed accounts and profiles
 * by writing straight to the collections, act through the service as a UserActor, then read back
 * the documents, the audit log and the remember file. Refusals are compared by their exact
 * message, mostly in tables, followed by checks that nothing was written. Injected write faults
 * test that an account and its profile link change together or not at all. A second fixture
 * repeats the link between accountant and staff profile on either store.
 */
#include "services/user_service.h"

#include "access/passwords.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/staff_profile.h"
#include "models/teacher_profile.h"
#include "models/user.h"
#include "services/remember_login.h"
#include "support/collections.h"
#include "support/log_capture.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using R = UserRole;

// Long enough for the minimum of eight characters and different from PASSWORD, so a successful
// check against it proves that the stored hash was replaced. It is also the text searched for in
// the log and the audit entries.
const QString NEW_PASSWORD = QStringLiteral("Mk-moi-7Zq2");

}  // namespace

// Online against the server stand-in, with cheap hashes and a fixed machine
// identity for the remember file.
class UserServiceTest : public ServerTest {
protected:
    // Shared by add_user and create, so a test can check the hash of an account without knowing
    // which of the two made it.
    static inline const QString PASSWORD = QStringLiteral("matkhau-ban-dau");

    void SetUp() override {
        ServerTest::SetUp();
        set_password_hash_cost(4);
        set_machine_identity_override(QStringLiteral("machine-u|users"));
        // The center must exist before the owner, because add_user falls back to this member for
        // an account given no center. Being the first center of the test it gets the plain code
        // "AD", which the list test expects.
        center = add_center(false);
        owner = add_user(QStringLiteral("owner"), R::CENTER_OWNER);
    }
    // Both settings are made through free functions and would outlast the fixture object, so they
    // are taken back here, before the base class is torn down.
    void TearDown() override {
        set_machine_identity_override({});
        set_password_hash_cost(0);
        ServerTest::TearDown();
    }

    // GoogleTest builds a new fixture object for each test, so the count starts again at zero and
    // each test's first center gets the same code.
    int _centers = 0;
    // Codes are unique: "AD", then "AD2", "AD3"…
    QString add_center(bool multi_campus) {
        const ObjectId id = new_id();
        ++_centers;
        server_collection(CENTERS)->insert_one(
            Document{{QStringLiteral("_id"), id},
                     {QStringLiteral("name"), "Trung tâm Ánh Dương"},
                     {QStringLiteral("code"),
                      _centers == 1 ? QStringLiteral("AD") : QStringLiteral("AD%1").arg(_centers)},
                     {QStringLiteral("multi_campus"), multi_campus}});
        return id.hex();
    }
    // Writes past the service, so it can seed accounts the service would refuse, such as a second
    // admin or a group admin in a single-campus center. It leaves no audit entry, which lets tests
    // count entries from zero. The returned document is the state at insertion and does not follow
    // later changes.
    Document add_user(const QString& username, UserRole role, QString center_id = {},
                      const QString& branch = {}) {
        // Only the operator may stay without a center; for other roles an empty argument means the
        // fixture's center.
        if (center_id.isEmpty() && role != R::SUPER_ADMIN)
            center_id = center;
        Document doc = build_user_doc(username, hash_password(PASSWORD), QStringLiteral("Tên ") + username,
                                      role, {.center_id = center_id, .branch_id = branch});
        doc.set(QStringLiteral("_id"), new_id());
        // Gives each seeded account a remembered sign-in with a distant expiry, so a test can see
        // whether an operation cleared it or left it alone.
        doc.set(QStringLiteral("remember_token_hash"), QStringLiteral("hash-of-token"));
        doc.set(QStringLiteral("remember_expires"), DateTime::from_civil(2030, 1, 1, 0, 0));
        server_collection(USERS)->insert_one(doc);
        return doc;
    }
    // An empty center means the fixture's. Passing a user_id in the fields makes a profile that
    // counts as linked, whether or not such an account exists.
    QString add_teacher(const QString& name, TeacherProfileFields fields = {}, QString center_id = {}) {
        Document doc = build_teacher_profile_doc(center_id.isEmpty() ? center : center_id, name, fields);
        return server_collection(TEACHERS)->insert_one(doc).inserted_id.text();
    }
    // Always in the fixture's center. The position matters for lists, where it stands in brackets
    // after the name.
    QString add_staff(const QString& name, const QString& position, StaffProfileFields fields = {}) {
        Document doc = build_staff_profile_doc(center, name, position, fields);
        return server_collection(STAFF)->insert_one(doc).inserted_id.text();
    }
    // The id must be valid, since the conversion is dereferenced unchecked. An empty result means
    // the document is gone, which the deletion tests rely on.
    std::optional<Document> stored(const QString& collection, const QString& id) {
        return server_collection(collection)
            ->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }
    std::optional<Document> stored_user(const Document& user) { return stored(USERS, user[u"_id"].text()); }
    // Matches the name exactly as stored. The service stores names in small letters, so
    // "An.Nguyen_2" would have to be looked up as "an.nguyen_2".
    std::optional<Document> user_named(const QString& username) {
        return server_collection(USERS)->find_one(Document{{QStringLiteral("username"), username}});
    }
    // Reads the whole log. Tests use the first and last entries by position, so they count on
    // getting them in the order they were written.
    std::vector<Document> audit() { return server_collection(AUDIT_LOGS)->find({}); }

    // Builds the actor from the document as passed, not from the store, so the role and campus are
    // those the account was seeded with.
    UserActor actor_of(const Document& user) const {
        return {user[u"_id"].text(), user[u"full_name"].text(), role_from_field(user[u"role"]),
                user[u"center_id"].text(), user[u"branch_id"].text()};
    }
    // The operator here has a fresh id that belongs to no stored account, and no center, so it can
    // never be taken for the account being changed.
    UserActor operator_actor() const {
        return {new_id().hex(), QStringLiteral("Vận hành"), R::SUPER_ADMIN, {}};
    }

    // Leaving out the center means the fixture's, while an empty string is passed on as it is. The
    // row in which the operator names no center needs that difference. The full name is never
    // blank here, so tests of a blank name call the service directly.
    ServiceResult create(const QString& username, UserRole role, const UserActor& actor,
                         CreateUserOptions options = {}, std::optional<QString> center_id = std::nullopt) {
        return service.create_user(username, PASSWORD, QStringLiteral("Người ") + username, role,
                                   center_id.value_or(center), options, actor);
    }

    QString center;
    Document owner;
    UserService service;
};

// ---- creation ----

TEST_F(UserServiceTest, SingleCampusOwnerCreatesTeacherAccountantAndStaff) {
    // Both profiles come first because the service refuses a TEACHER or STAFF account without one.
    const QString teacher_profile = add_teacher(QStringLiteral("Lê Văn Giáo"));
    const QString staff_profile = add_staff(QStringLiteral("Trần Thị Nhân"), QStringLiteral("Lễ tân"));

    const ServiceResult teacher = create(QStringLiteral("giaovien1"), R::TEACHER, actor_of(owner),
                                         {.teacher_profile_id = teacher_profile});
    // The permission is given on purpose, to show that it is dropped for a role other than STAFF.
    const ServiceResult accountant = create(QStringLiteral("ketoan1"), R::ACCOUNTANT, actor_of(owner),
                                            {.permissions = {QStringLiteral("tuition")}});
    // Neither key can be assigned, so after filtering the list is empty and the five default keys
    // are stored in its place.
    const ServiceResult staff = create(QStringLiteral("nhanvien1"), R::STAFF, actor_of(owner),
                                       {.permissions = {QStringLiteral("dashboard"), QStringLiteral("users")},
                                        .staff_profile_id = staff_profile});
    // The creation dialog offers no campus managers here, but the service allows one.
    const ServiceResult manager = create(QStringLiteral("quanly1"), R::BRANCH_MANAGER, actor_of(owner));

    for (const ServiceResult* r : {&teacher, &accountant, &staff, &manager}) {
        EXPECT_TRUE(r->ok) << r->message.toStdString();
        EXPECT_EQ(r->message, u"Tạo tài khoản thành công.");
        // An assertion that stops the test, because the ids are dereferenced from here on.
        ASSERT_TRUE(r->id);
    }
    const std::optional<Document> teacher_doc = stored(USERS, *teacher.id);
    ASSERT_TRUE(teacher_doc);
    EXPECT_EQ((*teacher_doc)[u"role"], Value("TEACHER"));
    EXPECT_EQ((*teacher_doc)[u"center_id"], Value(*to_object_id(QStringView(center))));
    EXPECT_TRUE(verify_password(PASSWORD, teacher_doc->string("password_hash")));
    // The link is kept on the profile, as an object id and not as text, so the comparison converts
    // the id first.
    EXPECT_EQ(stored(TEACHERS, teacher_profile).value()[u"user_id"],
              Value(*to_object_id(QStringView(*teacher.id))))
        << "the teacher account is linked to its profile";
    EXPECT_EQ(stored(STAFF, staff_profile).value()[u"user_id"], Value(*to_object_id(QStringView(*staff.id))));
    EXPECT_EQ(stored(USERS, *accountant.id).value()[u"permissions"], Value(Array{}))
        << "only STAFF keeps keys";
    EXPECT_EQ(stored(USERS, *staff.id).value()[u"permissions"],
              Value(Array{"students", "proposals", "schedule", "placement", "inventory"}))
        << "no assignable key given: the defaults";

    // Four creations give four entries, the teacher's first. The seeded owner and profiles add
    // none, as they were written without the service.
    const std::vector<Document> entries = audit();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0][u"action"], Value("Tạo tài khoản giaovien1 (TEACHER)"));
    EXPECT_EQ(entries[0][u"module"], Value("users"));
    EXPECT_EQ(entries[0][u"data"].as_document()[u"user_id"].text(), *teacher.id);
}

// CENTER_ADMIN and CENTER_OWNER share one place: the earlier admin is seeded as an owner and still
// blocks a new CENTER_ADMIN. With several campuses the place is counted per campus, and only there
// may a group admin exist.
TEST_F(UserServiceTest, OneAdminPerSingleCampusCenterAndPerCampus) {
    const UserActor op = operator_actor();
    const struct {
        const char* name;
        bool multi_campus;
        UserRole role;
        bool with_campus;
        bool earlier_admin;
        const char* message;  // nullptr: accepted
    } rows[] = {
        {"second admin, single campus", false, R::CENTER_ADMIN, false, true,
         "Trung tâm này đã có tài khoản admin."},
        {"first admin, single campus", false, R::CENTER_OWNER, false, false, nullptr},
        {"group admin, single campus", false, R::GROUP_ADMIN, false, false,
         "Chỉ trung tâm nhiều cơ sở mới có Quản trị tổng."},
        {"group admin, multi campus", true, R::GROUP_ADMIN, false, false, nullptr},
        {"campus admin without campus", true, R::CENTER_ADMIN, false, false,
         "Phải chọn cơ sở cho admin cơ sở."},
        {"second admin of a campus", true, R::CENTER_ADMIN, true, true, "Cơ sở này đã có admin."},
        {"first admin of a campus", true, R::CENTER_OWNER, true, false, nullptr},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new center for each row keeps the admin of one row from blocking the next.
        const QString target = add_center(row.multi_campus);
        // No campus document is stored for this id; the rules tested here work on the id alone.
        const QString campus = new_id().hex();
        // The counter rises for each account, so names never collide: the first row makes "admin1"
        // and "moi2", the second "moi3".
        if (row.earlier_admin)
            add_user(QStringLiteral("admin%1").arg(++n), R::CENTER_OWNER, target,
                     row.with_campus ? campus : QString());
        const ServiceResult result = create(QStringLiteral("moi%1").arg(++n), row.role, op,
                                            {.branch_id = row.with_campus ? campus : QString()}, target);
        EXPECT_EQ(result.ok, row.message == nullptr) << result.message.toStdString();
        // A refused row has no id, so the stored campus is read only for accepted rows. For an
        // admin created without a campus it must be empty.
        if (row.message)
            EXPECT_EQ(result.message, QString::fromUtf8(row.message));
        else
            EXPECT_EQ(stored(USERS, *result.id).value()[u"branch_id"].text(),
                      row.with_campus ? campus : QString());
    }
}

TEST_F(UserServiceTest, CreationRefusalsCarryTheirMessages) {
    const QString other_center = add_center(false);
    const QString free_teacher = add_teacher(QStringLiteral("Giáo viên rảnh"));
    const QString foreign_teacher = add_teacher(QStringLiteral("Nơi khác"), {}, other_center);
    // The linked id belongs to no account. A filled user_id alone makes the profile count as
    // taken.
    const QString linked_teacher = add_teacher(QStringLiteral("Đã có"), {.user_id = new_id().hex()});
    const Document manager = add_user(QStringLiteral("quanly"), R::BRANCH_MANAGER);
    add_user(QStringLiteral("dathanh"), R::ACCOUNTANT);
    service.update_user(add_user(QStringLiteral("coemail"), R::ACCOUNTANT)[u"_id"].text(),
                        Document{{QStringLiteral("email"), "co.email@mail.vn"}}, actor_of(owner));

    const UserActor by_owner = actor_of(owner);
    // Most rows share the name "a1b", which works because a refused creation stores nothing. With
    // three characters it just meets the minimum, so the name is not what stops those rows, while
    // "ab" is one short. A name of blanks gets the message for an empty name, not the one for a
    // short name, which shows that it is trimmed before its length is checked.
    const struct {
        const char* name;
        QString username;
        UserRole role;
        UserActor actor;
        CreateUserOptions options;
        QString center_id;
        const char* message;
    } rows[] = {
        {"no actor role", "a1b", R::ACCOUNTANT, {}, {}, center, "Không xác định được quyền thực hiện."},
        {"owner creates owner",
         "a1b",
         R::CENTER_OWNER,
         by_owner,
         {},
         center,
         "Bạn không có quyền tạo loại tài khoản này."},
        {"manager creates accountant",
         "a1b",
         R::ACCOUNTANT,
         actor_of(manager),
         {},
         center,
         "Bạn không có quyền tạo loại tài khoản này."},
        {"manager names another center",
         "a1b",
         R::STAFF,
         actor_of(manager),
         {},
         other_center,
         "Chỉ được tạo tài khoản trong cơ sở của bạn."},
        {"teacher without profile",
         "a1b",
         R::TEACHER,
         by_owner,
         {},
         center,
         "Phải chọn hồ sơ giáo viên để tạo tài khoản."},
        {"staff without profile",
         "a1b",
         R::STAFF,
         by_owner,
         {},
         center,
         "Phải chọn hồ sơ nhân viên để tạo tài khoản."},
        {"unknown profile",
         "a1b",
         R::TEACHER,
         by_owner,
         {.teacher_profile_id = new_id().hex()},
         center,
         "Không tìm thấy hồ sơ giáo viên."},
        {"profile of another center",
         "a1b",
         R::TEACHER,
         by_owner,
         {.teacher_profile_id = foreign_teacher},
         center,
         "Hồ sơ giáo viên không thuộc cơ sở này."},
        {"profile already linked",
         "a1b",
         R::TEACHER,
         by_owner,
         {.teacher_profile_id = linked_teacher},
         center,
         "Hồ sơ giáo viên đã có tài khoản liên kết."},
        {"user name of blanks",
         "   ",
         R::ACCOUNTANT,
         by_owner,
         {},
         center,
         "Tên đăng nhập không được để trống."},
        {"two letters", "ab", R::ACCOUNTANT, by_owner, {}, center, "Tên đăng nhập phải có ít nhất 3 ký tự."},
        {"hyphen",
         "an-b",
         R::ACCOUNTANT,
         by_owner,
         {},
         center,
         "Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu ."},
        {"diacritic",
         "đức",
         R::ACCOUNTANT,
         by_owner,
         {},
         center,
         "Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu ."},
        {"taken, other case", "DaThanh", R::ACCOUNTANT, by_owner, {}, center, "Tên đăng nhập đã tồn tại."},
        {"bad e-mail",
         "a1b",
         R::ACCOUNTANT,
         by_owner,
         {.email = "khong-phai-email"},
         center,
         "Email không hợp lệ."},
        {"e-mail taken, other case",
         "a1b",
         R::ACCOUNTANT,
         by_owner,
         {.email = "Co.Email@MAIL.vn"},
         center,
         "Email đã được dùng cho tài khoản khác. Hãy dùng email khác."},
        {"operator names no center",
         "a1b",
         R::CENTER_OWNER,
         operator_actor(),
         {},
         QString(),
         "Phải chỉ định trung tâm cho tài khoản này."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ServiceResult result = create(row.username, row.role, row.actor, row.options, row.center_id);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, QString::fromUtf8(row.message));
        // A refusal must carry no id, so that a caller cannot take it for a stored account.
        EXPECT_FALSE(result.id);
    }
    // One lookup covers all the rows that used this name.
    EXPECT_FALSE(user_named(QStringLiteral("a1b")));
    EXPECT_FALSE(stored(TEACHERS, free_teacher).value().contains("user_id"));

    // The accepted counterpart: capitals, a dot, an underscore and a digit are fine in a name.
    // Name and e-mail are both stored in small letters, and the blanks around the e-mail are cut
    // off.
    const ServiceResult ok =
        create(QStringLiteral("An.Nguyen_2"), R::ACCOUNTANT, by_owner, {.email = "  An@Mail.VN "});
    ASSERT_TRUE(ok.ok) << ok.message.toStdString();
    EXPECT_EQ(stored(USERS, *ok.id).value()[u"email"], Value("an@mail.vn"));
    EXPECT_EQ(stored(USERS, *ok.id).value()[u"username"], Value("an.nguyen_2"));
}

TEST_F(UserServiceTest, TeacherAccountTakesNameEmailAndCampusFromItsProfile) {
    // Two different campuses, so the stored one shows whether it came from the profile or from the
    // options.
    const QString campus = new_id().hex();
    const QString passed = new_id().hex();
    const QString with_campus =
        add_teacher(QStringLiteral("Phạm Thu"), {.branch_id = campus, .email = "thu@mail.vn"});
    const QString without_campus = add_teacher(QStringLiteral("Hồ Nam"));

    // Calls the service directly because the helper would supply a full name. The blank name is
    // filled from the profile, and so is the e-mail, which is not given at all.
    const ServiceResult first =
        service.create_user(QStringLiteral("thu"), PASSWORD, QStringLiteral("   "), R::TEACHER, center,
                            {.teacher_profile_id = with_campus, .branch_id = passed}, actor_of(owner));
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    const Document thu = stored(USERS, *first.id).value();
    EXPECT_EQ(thu[u"full_name"], Value("Phạm Thu"));
    EXPECT_EQ(thu[u"email"], Value("thu@mail.vn"));
    EXPECT_EQ(thu[u"branch_id"].text(), campus) << "the profile's campus wins";

    // This profile has no campus, so the one passed in is used. A name that is given stays as it
    // is and is not replaced by "Hồ Nam".
    const ServiceResult second =
        service.create_user(QStringLiteral("nam"), PASSWORD, QStringLiteral("Nam"), R::TEACHER, center,
                            {.teacher_profile_id = without_campus, .branch_id = passed}, actor_of(owner));
    ASSERT_TRUE(second.ok) << second.message.toStdString();
    EXPECT_EQ(stored(USERS, *second.id).value()[u"branch_id"].text(), passed);
}

// Creating a teacher takes two writes, first the account and then the link on the profile. When
// the second fails, the first has to be undone, or the user name would stay taken by an account
// without a profile.
TEST_F(UserServiceTest, FailedLinkDeletesTheNewAccountAgain) {
    const QString profile = add_teacher(QStringLiteral("Lê Văn Giáo"));
    // Set only after the profile was added, because that is a write to the same collection and
    // would have used up the single fault.
    FileServerFaults::fail_next_writes(1, TEACHERS);

    const ServiceResult result =
        create(QStringLiteral("giaovien1"), R::TEACHER, actor_of(owner), {.teacher_profile_id = profile});

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, u"Không thể liên kết hồ sơ.");
    EXPECT_FALSE(result.id);
    EXPECT_FALSE(user_named(QStringLiteral("giaovien1"))) << "no unlinked TEACHER account is left";
    // The local database is checked as well, so that the account does not live on there after it
    // was removed from the server.
    EXPECT_FALSE(
        local_db()->collection(USERS)->find_one(Document{{QStringLiteral("username"), "giaovien1"}}));
    EXPECT_FALSE(stored(TEACHERS, profile).value().contains("user_id"));
    // A creation that was undone leaves no audit entry.
    EXPECT_TRUE(audit().empty());

    // The fault is used up by now. Repeating the same call shows that neither the name nor the
    // profile was left occupied.
    const ServiceResult again =
        create(QStringLiteral("giaovien1"), R::TEACHER, actor_of(owner), {.teacher_profile_id = profile});
    EXPECT_TRUE(again.ok) << "the user name and the profile are free again: " << again.message.toStdString();
}

// ---- lists ----

TEST_F(UserServiceTest, ListsAddCenterAndProfileKeys) {
    const QString profile = add_staff(QStringLiteral("Trần Nhân"), QStringLiteral("Lễ tân"));
    const ServiceResult staff =
        create(QStringLiteral("nhanvien"), R::STAFF, actor_of(owner), {.staff_profile_id = profile});
    ASSERT_TRUE(staff.ok);
    // An account without a profile, which must appear in the list with an empty profile name.
    add_user(QStringLiteral("ketoan"), R::ACCOUNTANT);
    add_user(QStringLiteral("vanhanh"), R::SUPER_ADMIN);

    // The owner sees neither itself nor the operator. The expected order puts "ketoan" first
    // although it was added after "nhanvien".
    const std::vector<Document> manageable = service.list_manageable_users(R::CENTER_OWNER, center);
    QStringList seen;
    for (const Document& user : manageable)
        seen << user.string("username") + u'=' + user.string("_profile_name");
    EXPECT_EQ(seen, (QStringList{"ketoan=", "nhanvien=Trần Nhân (Lễ tân)"}));

    // The operator manages administrators across centers, so an empty center is fine and only the
    // owner comes back, with its center's name and code added.
    const std::vector<Document> admins = service.list_manageable_users(R::SUPER_ADMIN, {});
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(admins[0].string("username"), u"owner");
    EXPECT_EQ(admins[0].string("_center_name"), u"Trung tâm Ánh Dương");
    EXPECT_EQ(admins[0].string("_center_code"), u"AD");
    // The owner, the staff member and the accountant.
    EXPECT_EQ(service.list_all_users().size(), 3u) << "every account but the operator";
    // A role that manages nobody, or no role at all, gets an empty list and not an unfiltered one.
    EXPECT_TRUE(service.list_manageable_users(R::TEACHER, center).empty());
    EXPECT_TRUE(service.list_manageable_users(std::nullopt, center).empty());
}

// ---- changes ----

TEST_F(UserServiceTest, UpdateKeepsItsKeysAndGrantsOnlyCreatableRoles) {
    const Document staff = add_user(QStringLiteral("nhanvien"), R::STAFF);
    const Document teacher = add_user(QStringLiteral("giaovien"), R::TEACHER);

    // Four keys are sent and the call succeeds, but only two take effect. The e-mail is trimmed
    // and put in small letters, the permissions are cut down to the assignable "tuition", and the
    // role and the user name are ignored without a refusal.
    ServiceResult r =
        service.update_user(staff[u"_id"].text(),
                            Document{{QStringLiteral("email"), " NV@Mail.vn "},
                                     {QStringLiteral("permissions"), Array{"tuition", "users", "dashboard"}},
                                     {QStringLiteral("role"), "CENTER_OWNER"},
                                     {QStringLiteral("username"), "doiten"}},
                            actor_of(owner));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, u"Cập nhật tài khoản thành công.");
    Document after = stored_user(staff).value();
    EXPECT_EQ(after[u"email"], Value("nv@mail.vn"));
    EXPECT_EQ(after[u"permissions"], Value(Array{"tuition"}));
    EXPECT_EQ(after[u"role"], Value("STAFF")) << "only the operator may send a role";
    EXPECT_EQ(after[u"username"], Value("nhanvien"));

    // A blank e-mail for an account that has none, and permissions for a role that keeps none,
    // leave nothing to write. The service says so instead of reporting success.
    r = service.update_user(
        teacher[u"_id"].text(),
        Document{{QStringLiteral("email"), ""}, {QStringLiteral("permissions"), Array{"tuition"}}},
        actor_of(owner));
    EXPECT_EQ(r.message, u"Không có thông tin cần cập nhật.");
    r = service.update_user(teacher[u"_id"].text(), Document{{QStringLiteral("email"), "nv@MAIL.vn"}},
                            actor_of(owner));
    EXPECT_EQ(r.message, u"Email đã được dùng cho tài khoản khác. Hãy dùng email khác.");

    // Seeded in another center than the fixture's owner, so two administrators do not meet in one
    // center.
    const Document admin = add_user(QStringLiteral("admin2"), R::CENTER_ADMIN, add_center(false));
    // A role outside administration, the operator's own role and a text that is no role are
    // refused alike. The stored role is read after each, because a refusal must not leave a
    // partial update.
    for (const char* refused : {"TEACHER", "SUPER_ADMIN", "quan-tri"}) {
        SCOPED_TRACE(refused);
        r = service.update_user(admin[u"_id"].text(), Document{{QStringLiteral("role"), refused}},
                                operator_actor());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, u"Bạn không có quyền cập nhật tài khoản này.");
        EXPECT_EQ(stored_user(admin).value()[u"role"], Value("CENTER_ADMIN"));
    }
    r = service.update_user(admin[u"_id"].text(), Document{{QStringLiteral("role"), "CENTER_OWNER"}},
                            operator_actor());
    EXPECT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(stored_user(admin).value()[u"role"], Value("CENTER_OWNER"));
}

TEST_F(UserServiceTest, ResetEndsTheRememberedSignInAndNeverLogsThePassword) {
    const Document teacher = add_user(QStringLiteral("giaovien"), R::TEACHER);
    const Document other = add_user(QStringLiteral("ketoan"), R::ACCOUNTANT);

    // The remember file names "ketoan", not the account that is reset first. That separates the
    // two cases: the first reset must keep the file and the second must remove it.
    RememberLoginStore::save(QStringLiteral("ketoan"), RememberLoginStore::create_token(),
                             DateTime::from_civil(2030, 1, 1, 0, 0));
    {
        // The capture ends with this block, so it holds the log lines of the reset and not those
        // of the checks after it.
        LogCapture log;
        const ServiceResult r =
            service.change_password(teacher[u"_id"].text(), NEW_PASSWORD, actor_of(owner));
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(r.message, u"Đổi mật khẩu thành công.");
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(NEW_PASSWORD)) << line.toStdString();
    }
    const Document after = stored_user(teacher).value();
    EXPECT_TRUE(verify_password(NEW_PASSWORD, after.string("password_hash")));
    // The two fields are cleared in different ways: the hash becomes an empty string and the
    // expiry becomes null.
    EXPECT_EQ(after[u"remember_token_hash"], Value(QString()));
    EXPECT_TRUE(after[u"remember_expires"].is_null());
    EXPECT_TRUE(QFileInfo::exists(RememberLoginStore::file_path())) << "the file names another account";
    // The audit log is stored for good and read by others, so the password may not appear in its
    // action texts either.
    for (const Document& entry : audit())
        EXPECT_FALSE(serialize_doc(entry)[u"action"].text().contains(NEW_PASSWORD));
    EXPECT_EQ(audit().back()[u"action"], Value("Đổi mật khẩu tài khoản giaovien"));

    // The same reset for the account named in the file now removes it, besides clearing the token
    // in the store.
    const ServiceResult r2 = service.change_password(other[u"_id"].text(), NEW_PASSWORD, actor_of(owner));
    ASSERT_TRUE(r2.ok);
    EXPECT_FALSE(QFileInfo::exists(RememberLoginStore::file_path())) << "the file of the reset account goes";
    EXPECT_EQ(stored_user(other).value()[u"remember_token_hash"], Value(QString()));
}

// The stored password and the audit log are checked once after all rows, since no row may change
// either of them.
TEST_F(UserServiceTest, PasswordChangeRefusals) {
    const Document teacher = add_user(QStringLiteral("giaovien"), R::TEACHER);
    // The first password is one character short of the minimum of eight. The other four rows use
    // an acceptable one, so there the account or the actor decides. Changing one's own password
    // here gets the ordinary permission message, even for an owner.
    const struct {
        const char* name;
        QString id;
        QString password;
        UserActor actor;
        const char* message;
    } rows[] = {
        {"seven characters", teacher[u"_id"].text(), "1234567", actor_of(owner),
         "Mật khẩu phải có ít nhất 8 ký tự."},
        {"no account", new_id().hex(), NEW_PASSWORD, actor_of(owner), "Không tìm thấy tài khoản."},
        // One's own password goes through the current password, never through a reset.
        {"own account", teacher[u"_id"].text(), NEW_PASSWORD, actor_of(teacher),
         "Bạn không có quyền đổi mật khẩu tài khoản này."},
        {"owner's own account", owner[u"_id"].text(), NEW_PASSWORD, actor_of(owner),
         "Bạn không có quyền đổi mật khẩu tài khoản này."},
        {"no actor role",
         teacher[u"_id"].text(),
         NEW_PASSWORD,
         {},
         "Bạn không có quyền đổi mật khẩu tài khoản này."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ServiceResult r = service.change_password(row.id, row.password, row.actor);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString::fromUtf8(row.message));
    }
    EXPECT_TRUE(verify_password(PASSWORD, stored_user(teacher).value().string("password_hash")));
    EXPECT_TRUE(audit().empty());
}

TEST_F(UserServiceTest, LockingAndUnlocking) {
    const Document teacher = add_user(QStringLiteral("giaovien"), R::TEACHER);
    const Document manager = add_user(QStringLiteral("quanly"), R::BRANCH_MANAGER);
    // The file names the teacher, so the two locking operations can be told apart by whether it
    // survives.
    RememberLoginStore::save(QStringLiteral("giaovien"), RememberLoginStore::create_token(),
                             DateTime::from_civil(2030, 1, 1, 0, 0));

    // Own account: never locked, in either operation, and told so although
    // nobody may manage an account of their own role anyway.
    EXPECT_EQ(service.toggle_active(owner[u"_id"].text(), actor_of(owner)).message,
              u"Không thể khóa tài khoản của chính bạn.");
    EXPECT_EQ(service.set_active_state(owner[u"_id"].text(), false, actor_of(owner)).message,
              u"Không thể khóa tài khoản của chính bạn.");
    // The target is not the manager's own account, so here the permission rule answers instead of
    // the rule about oneself.
    EXPECT_EQ(service.toggle_active(owner[u"_id"].text(), actor_of(manager)).message,
              u"Bạn không có quyền thay đổi trạng thái tài khoản này.");
    // A seeded account is active, so asking for that state changes nothing and the service says
    // so.
    EXPECT_EQ(service.set_active_state(teacher[u"_id"].text(), true, actor_of(manager)).message,
              u"Tài khoản đã ở trạng thái hoạt động.");
    EXPECT_TRUE(audit().empty()) << "nothing written for the state it already has";

    // toggle_active leaves the remembered sign-in alone.
    ServiceResult r = service.toggle_active(teacher[u"_id"].text(), actor_of(owner));
    EXPECT_EQ(r.message, u"Đã khóa tài khoản.");
    EXPECT_EQ(stored_user(teacher).value()[u"is_active"], Value(false));
    // Token and file both survive this lock, so unlocking the account brings the remembered
    // sign-in back into reach.
    EXPECT_EQ(stored_user(teacher).value()[u"remember_token_hash"], Value("hash-of-token"));
    EXPECT_TRUE(QFileInfo::exists(RememberLoginStore::file_path()));
    // Switches the account on again, which the next step needs: set_active_state only acts when
    // the state differs.
    r = service.toggle_active(teacher[u"_id"].text(), actor_of(owner));
    EXPECT_EQ(r.message, u"Đã mở khóa tài khoản.");

    // set_active_state ends it.
    r = service.set_active_state(teacher[u"_id"].text(), false, actor_of(owner));
    EXPECT_EQ(r.message, u"Đã vô hiệu hóa tài khoản.");
    // Locking through this operation clears the token, its expiry and the local file together.
    // Unlocking later does not restore them.
    const Document after = stored_user(teacher).value();
    EXPECT_EQ(after[u"is_active"], Value(false));
    EXPECT_EQ(after[u"remember_token_hash"], Value(QString()));
    EXPECT_TRUE(after[u"remember_expires"].is_null());
    EXPECT_FALSE(QFileInfo::exists(RememberLoginStore::file_path()));
    // Asking twice for the same state gives a message of its own, and the list of entries below
    // shows that the second call was not logged.
    EXPECT_EQ(service.set_active_state(teacher[u"_id"].text(), false, actor_of(owner)).message,
              u"Tài khoản đã ở trạng thái vô hiệu.");
    EXPECT_EQ(service.set_active_state(teacher[u"_id"].text(), true, actor_of(owner)).message,
              u"Đã kích hoạt tài khoản.");

    // Exactly four entries, one for each real change, in order. The refused calls and those
    // without effect must leave none, and each operation has its own wording.
    QStringList actions;
    for (const Document& entry : audit())
        actions << entry.string("action");
    EXPECT_EQ(actions, (QStringList{"Khóa tài khoản giaovien", "Mở khóa tài khoản giaovien",
                                    "Vô hiệu hóa tài khoản giaovien", "Kích hoạt tài khoản giaovien"}));
}

// ---- deletion ----

TEST_F(UserServiceTest, ACampusBoundAdminActsOnItsOwnCampusOnly) {
    // All accounts sit in one center with several campuses, so comparing centers would let every
    // action through. Only the campus separates what is allowed from what is refused.
    const QString campuses = add_center(true);
    const QString campus_a = new_id().hex();
    const QString campus_b = new_id().hex();
    const Document admin_a = add_user(QStringLiteral("admina"), R::CENTER_OWNER, campuses, campus_a);
    const Document manager_a = add_user(QStringLiteral("quanlya"), R::BRANCH_MANAGER, campuses, campus_a);
    const Document teacher_a = add_user(QStringLiteral("gva"), R::TEACHER, campuses, campus_a);
    const Document teacher_b = add_user(QStringLiteral("gvb"), R::TEACHER, campuses, campus_b);
    // Without a campus this account belongs to the whole center, and actors bound to a campus may
    // still see and lock it.
    const Document unbound = add_user(QStringLiteral("nhanvien"), R::STAFF, campuses);

    // A center owner bound to a campus must be held to it in the same way as a campus manager,
    // although the role would otherwise reach the whole center.
    for (const Document& actor : {admin_a, manager_a}) {
        SCOPED_TRACE(actor[u"username"].text().toStdString());
        QStringList listed;
        for (const Document& user : service.list_manageable_users(role_from_field(actor[u"role"]), campuses,
                                                                  actor[u"branch_id"].text()))
            listed << user[u"username"].text();
        EXPECT_TRUE(listed.contains(u"gva"));
        EXPECT_FALSE(listed.contains(u"gvb")) << "another campus's teacher";
        EXPECT_TRUE(listed.contains(u"nhanvien")) << "a center-wide account";

        // Locking, switching, resetting the password and deleting are each tried directly, because
        // leaving an account out of the list does not by itself stop a call with its id. The
        // account must still be active after the lock attempt and still exist at the end.
        const ServiceResult lock = service.set_active_state(teacher_b[u"_id"].text(), false, actor_of(actor));
        EXPECT_FALSE(lock.ok);
        EXPECT_TRUE(stored_user(teacher_b)->value(u"is_active").truthy());
        EXPECT_FALSE(service.toggle_active(teacher_b[u"_id"].text(), actor_of(actor)).ok);
        // The new password is long enough, so the refusal cannot come from the length rule.
        EXPECT_FALSE(
            service
                .change_password(teacher_b[u"_id"].text(), QStringLiteral("matkhau-moi-1"), actor_of(actor))
                .ok);
        EXPECT_FALSE(service.delete_user(teacher_b[u"_id"].text(), actor_of(actor)).ok);
        EXPECT_TRUE(stored_user(teacher_b));
    }
    // The counterpart to the refusals: an account of the whole center and one of the actor's own
    // campus can both be locked.
    EXPECT_TRUE(service.set_active_state(unbound[u"_id"].text(), false, actor_of(admin_a)).ok);
    EXPECT_TRUE(service.set_active_state(teacher_a[u"_id"].text(), false, actor_of(admin_a)).ok);

    // New accounts land on the actor's campus; another campus is refused.
    EXPECT_EQ(
        create(QStringLiteral("ktb"), R::ACCOUNTANT, actor_of(admin_a), {.branch_id = campus_b}, campuses)
            .message,
        QStringLiteral("Chỉ được tạo tài khoản trong cơ sở của bạn."));
    // No campus is given, yet the account is stored with the actor's. Without that, a bound admin
    // would create accounts for the whole center.
    ASSERT_TRUE(create(QStringLiteral("kta"), R::ACCOUNTANT, actor_of(admin_a), {}, campuses).ok);
    EXPECT_EQ(user_named(QStringLiteral("kta"))->value(u"branch_id").text(), campus_a);
}

TEST_F(UserServiceTest, DeletingATeacherFreesItsProfile) {
    const QString profile = add_teacher(QStringLiteral("Lê Văn Giáo"));
    const ServiceResult created =
        create(QStringLiteral("giaovien1"), R::TEACHER, actor_of(owner), {.teacher_profile_id = profile});
    ASSERT_TRUE(created.ok);

    // Deletion has two effects, removing the account and releasing its profile. If the profile
    // kept the old id, it would be refused as already linked when a new account is made for it.
    const ServiceResult r = service.delete_user(*created.id, actor_of(owner));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, u"Đã xóa tài khoản vĩnh viễn.");
    EXPECT_FALSE(stored(USERS, *created.id));
    // After the release the field reads as null, which creation must treat as not linked.
    EXPECT_TRUE(stored(TEACHERS, profile).value()[u"user_id"].is_null());
    EXPECT_EQ(audit().back()[u"action"], Value("Xóa vĩnh viễn tài khoản giaovien1"));

    EXPECT_TRUE(
        create(QStringLiteral("giaovien2"), R::TEACHER, actor_of(owner), {.teacher_profile_id = profile}).ok)
        << "the profile is free for a new account";
}

TEST_F(UserServiceTest, FailedDeleteLinksTheProfileAgain) {
    // A staff profile this time, so that this path is tested for a second profile type besides the
    // teacher's.
    const QString profile = add_staff(QStringLiteral("Trần Nhân"), QStringLiteral("Kế toán"));
    const ServiceResult created =
        create(QStringLiteral("nhanvien"), R::STAFF, actor_of(owner), {.staff_profile_id = profile});
    ASSERT_TRUE(created.ok);
    // Set after the account was created, because creation writes to the same collection. The next
    // write there is the deletion itself.
    FileServerFaults::fail_next_writes(1, USERS);

    // Account and profile must agree after the failure: the account is still there, so the profile
    // must point to it again. Otherwise the account would have no profile, and the profile could
    // be given to somebody else.
    const ServiceResult r = service.delete_user_record(*created.id, actor_of(owner));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, u"Không thể xóa tài khoản.");
    EXPECT_TRUE(stored(USERS, *created.id));
    EXPECT_EQ(stored(STAFF, profile).value()[u"user_id"], Value(*to_object_id(QStringView(*created.id))));
}

TEST_F(UserServiceTest, DeletionRefusals) {
    const Document teacher = add_user(QStringLiteral("giaovien"), R::TEACHER);
    const Document accountant = add_user(QStringLiteral("ketoan"), R::ACCOUNTANT);
    const Document manager = add_user(QStringLiteral("quanly"), R::BRANCH_MANAGER);
    // Seeded directly, since the service would refuse a group admin in this single-campus center.
    const Document group = add_user(QStringLiteral("tong"), R::GROUP_ADMIN);
    // The teacher deleting itself gets the message about one's own account although a teacher may
    // delete nobody, so that check comes first. The operator manages administrators only and may
    // not delete a teacher.
    const struct {
        const char* name;
        QString id;
        UserActor actor;
        const char* message;
    } rows[] = {
        {"no account", new_id().hex(), actor_of(owner), "Không tìm thấy tài khoản."},
        {"own account", teacher[u"_id"].text(), actor_of(teacher), "Không thể xóa tài khoản của chính bạn."},
        {"an administrator", group[u"_id"].text(), actor_of(owner), "Không thể xóa tài khoản quản trị."},
        {"manager deletes accountant", accountant[u"_id"].text(), actor_of(manager),
         "Bạn không có quyền xóa tài khoản này."},
        {"operator deletes teacher", teacher[u"_id"].text(), operator_actor(),
         "Bạn không có quyền xóa tài khoản này."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ServiceResult r = service.delete_user(row.id, row.actor);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QString::fromUtf8(row.message));
    }
    // The refusals must leave the accounts in place, shown here for the teacher and the group
    // admin.
    EXPECT_TRUE(stored_user(teacher));
    EXPECT_TRUE(stored_user(group));
}

// ---- an accountant's staff profile ----

// An accountant is on the staff register: her account may be linked to her
// staff profile, under the rules of a staff member's link, in either store
// (online on the server stand-in, or on the local copy in local mode).
class AccountantProfileTest : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        set_password_hash_cost(4);
        // In local mode the copy is seeded and the session and mode are set before the server
        // starts to refuse connections. From then on a call that still went to the server would
        // fail, so passing tests show that the work was done on the copy.
        if (GetParam()) {
            seed_copy(center_a, 1, false);
            set_hybrid_session(user_id, center_a);
            set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
            FileServerFaults::refuse_connections();
        }
        // Comes after the switch because store() follows the current mode; earlier, the center
        // would go to the server in both runs.
        store(CENTERS)->insert_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(center_a))},
                                            {QStringLiteral("name"), "Trung tâm Ánh Dương"},
                                            {QStringLiteral("code"), "AD"}});
    }
    // The refused connections are lifted before the base class is torn down, so they cannot reach
    // into a later test.
    void TearDown() override {
        FileServerFaults::clear();
        set_password_hash_cost(0);
        ServerTest::TearDown();
    }
    // The store the program writes to now.
    std::shared_ptr<Collection> store(const QString& name) { return get_database()->collection(name); }
    // The center is a parameter here because one test needs a profile of another center. The
    // position is fixed, which gives the "(Kế toán)" seen in the list.
    QString add_staff(const QString& name, const QString& center_id, StaffProfileFields fields = {}) {
        return store(STAFF)
            ->insert_one(build_staff_profile_doc(center_id, name, QStringLiteral("Kế toán"), fields))
            .inserted_id.text();
    }
    std::optional<Document> profile(const QString& id) {
        return store(STAFF)->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }
    // The center is always center_a, whatever the actor or the profile says. The name has a
    // default so that only the test of a blank name has to pass one.
    ServiceResult create(const QString& username, UserRole role, const QString& staff_profile_id,
                         const UserActor& actor, const QString& full_name = QStringLiteral("Lê Thị Hồng")) {
        return service.create_user(username, QStringLiteral("matkhau-ke-toan"), full_name, role, center_a,
                                   {.staff_profile_id = staff_profile_id}, actor);
    }

    // This owner exists only as an actor and has no stored account, so the tests can expect
    // exactly one listed account and a count of zero.
    const UserActor owner{user_id, QStringLiteral("Chủ trung tâm"), UserRole::CENTER_OWNER, center_a};
    UserService service;
};

// Follows one profile through its whole cycle: linked, refused to others, released by deletion and
// linked again.
TEST_P(AccountantProfileTest, AnAccountantsAccountIsLinkedToHerStaffProfile) {
    const QString hong =
        add_staff(QStringLiteral("Lê Thị Hồng"), center_a, {.email = QStringLiteral("hong.le@example.com")});
    // A blank name and e-mail are the profile's, as for a staff member.
    const ServiceResult made = create(QStringLiteral("ketoan.hong"), UserRole::ACCOUNTANT, hong, owner, {});
    ASSERT_TRUE(made.ok) << made.message.toStdString();
    ASSERT_TRUE(made.id);
    const Document account = service.get_user_by_id(*made.id).value();
    EXPECT_EQ(account[u"role"], Value("ACCOUNTANT"));
    EXPECT_EQ(account[u"full_name"].text(), QStringLiteral("Lê Thị Hồng"));
    EXPECT_EQ(account[u"email"].text(), QStringLiteral("hong.le@example.com"));
    EXPECT_EQ(account[u"permissions"], Value(Array{})) << "an accountant's rights are her role's";
    // The link is checked on the profile itself, in the store the current mode uses.
    EXPECT_EQ(profile(hong).value()[u"user_id"], Value(*to_object_id(QStringView(*made.id))));

    std::vector<Document> listed = service.list_manageable_users(UserRole::CENTER_OWNER, center_a);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0][u"_profile_name"].text(), QStringLiteral("Lê Thị Hồng (Kế toán)"));

    // Her profile is taken: neither a second accountant nor a staff account gets it.
    for (const UserRole role : {UserRole::ACCOUNTANT, UserRole::STAFF}) {
        // Both rounds may use the same user name, because the first refusal stores no account.
        const ServiceResult again = create(QStringLiteral("ketoan.hai"), role, hong, owner);
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.message, QStringLiteral("Hồ sơ nhân viên đã có tài khoản liên kết."));
    }

    // Deleting the account frees the profile for a new one.
    const ServiceResult deleted = service.delete_user(*made.id, owner);
    ASSERT_TRUE(deleted.ok) << deleted.message.toStdString();
    EXPECT_TRUE(profile(hong).value()[u"user_id"].is_null());
    EXPECT_TRUE(create(QStringLiteral("ketoan.moi"), UserRole::ACCOUNTANT, hong, owner).ok);
}

TEST_P(AccountantProfileTest, TheLinkIsOptionalAndCheckedWhenGiven) {
    const QString other_center = new_id().hex();
    const QString foreign = add_staff(QStringLiteral("Phạm Văn Ngoại"), other_center);
    // Teacher profiles are kept in a collection of their own. The id is real, but looked up among
    // the staff it is simply not found, hence the same message as for an unknown id.
    const QString teacher = store(TEACHERS)
                                ->insert_one(build_teacher_profile_doc(center_a, QStringLiteral("Cô Hạnh")))
                                .inserted_id.text();
    // As in the other fixture, the id in the link belongs to no account; being filled is what
    // counts.
    const QString linked = add_staff(QStringLiteral("Đỗ Thu Trang"), center_a, {.user_id = new_id().hex()});
    const struct {
        const char* what;
        QString profile;
        UserRole actor_role;
        QString message;
    } refused[] = {
        {"another center's profile", foreign, UserRole::CENTER_OWNER,
         QStringLiteral("Hồ sơ nhân viên không thuộc cơ sở này.")},
        {"a teacher's profile", teacher, UserRole::CENTER_OWNER,
         QStringLiteral("Không tìm thấy hồ sơ nhân viên.")},
        {"no such profile", new_id().hex(), UserRole::CENTER_OWNER,
         QStringLiteral("Không tìm thấy hồ sơ nhân viên.")},
        {"a linked profile", linked, UserRole::CENTER_OWNER,
         QStringLiteral("Hồ sơ nhân viên đã có tài khoản liên kết.")},
        // A campus manager makes no accountants, with a profile or without.
        {"a branch manager", add_staff(QStringLiteral("Vũ Minh Châu"), center_a), UserRole::BRANCH_MANAGER,
         QStringLiteral("Bạn không có quyền tạo loại tài khoản này.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The local copy holds its own center's documents only.
        if (GetParam() && c.profile == foreign)
            continue;
        // The id stays that of the owner and only the role changes from row to row, so the role
        // alone decides the branch manager's refusal.
        const UserActor actor{user_id, QStringLiteral("Người tạo"), c.actor_role, center_a};
        const ServiceResult result =
            create(QStringLiteral("ketoan.thu"), UserRole::ACCOUNTANT, c.profile, actor);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
    // The count covers the whole collection, which is empty at the start because neither the
    // fixture nor the seeding above stores an account.
    EXPECT_EQ(store(USERS)->count_documents({}), 0) << "no refused account was stored";

    // Without a profile an accountant's account is made as before, linked to none.
    const ServiceResult bare = create(QStringLiteral("ketoan.thu"), UserRole::ACCOUNTANT, {}, owner);
    ASSERT_TRUE(bare.ok) << bare.message.toStdString();
    // Each profile is checked, so the new account was not attached to one of those already there.
    for (const Document& staff : store(STAFF)->find({}))
        EXPECT_NE(staff[u"user_id"].text(), *bare.id);
    // A staff member's account still needs its profile.
    EXPECT_EQ(create(QStringLiteral("nhanvien.mot"), UserRole::STAFF, {}, owner).message,
              QStringLiteral("Phải chọn hồ sơ nhân viên để tạo tài khoản."));
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountantProfileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Local") : std::string("Server");
                         });
