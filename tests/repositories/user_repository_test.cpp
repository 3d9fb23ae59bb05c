/*
 * Checks how user accounts are built and found: by name, e-mail, role, center and campus, and
 * through the separate read used for authentication. Accounts normally pass through
 * build_user_doc, which trims and lower-cases names and e-mails, and the lookups normalise what
 * was typed in the same way. Tests that need other data, such as mixed-case e-mails or differing
 * copies of one account, write straight into the server or local collection. The unique indexes
 * are the last barrier against duplicates and have to be created before the first insert. Invalid
 * ids find nobody, except as an exclusion, where they exclude nobody.
 */
#include "repositories/user_repository.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "models/user.h"
#include "support/list_helpers.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

using R = UserRole;

TEST(BuildUserDoc, WritesTheFieldsInOrderWithNormalisedTexts) {
    const qint64 fixed = DateTime::from_civil(2026, 3, 1, 8, 30).msecs();
    // The clock stands still while this object lives, so both timestamps can be compared exactly
    // with 1 March 2026, 08:30.
    const ScopedClock clock([fixed] { return fixed; });
    const Document doc = build_user_doc(QStringLiteral("  An.Nguyen  "), QStringLiteral("$2b$12$hash"),
                                        QStringLiteral("  Nguyễn An "), R::STAFF,
                                        {.center_id = CENTER_A,
                                         .email = QStringLiteral("  An.Nguyen@Example.COM "),
                                         .permissions = {"tuition", "dashboard"},
                                         .branch_id = CAMPUS_1});

    // The optional email and branch_id come after last_login, so accounts without them keep the
    // same leading key order.
    EXPECT_EQ(doc.keys(),
              (QStringList{"created_at", "updated_at", "center_id", "username", "password_hash", "full_name",
                           "role", "permissions", "is_active", "last_login", "email", "branch_id"}));
    EXPECT_EQ(doc["created_at"], Value(DateTime(fixed)));
    EXPECT_EQ(doc["updated_at"], Value(DateTime(fixed)));
    EXPECT_EQ(doc["center_id"], Value(oid(CENTER_A)));
    // The user name is trimmed and lower-cased, whereas the full name below is just trimmed and
    // the password hash is taken as it is.
    EXPECT_EQ(doc["username"], Value("an.nguyen"));
    EXPECT_EQ(doc["password_hash"], Value("$2b$12$hash"));
    EXPECT_EQ(doc["full_name"], Value("Nguyễn An"));
    EXPECT_EQ(doc["role"], Value("STAFF"));
    EXPECT_EQ(doc["permissions"], Value(Array{Value("tuition"), Value("dashboard")})) << "stored unchanged";
    EXPECT_EQ(doc["is_active"], Value(true));
    // contains is asked as well, because a null value alone would not show that the key is really
    // stored.
    EXPECT_TRUE(doc.contains("last_login"));
    EXPECT_TRUE(doc["last_login"].is_null());
    EXPECT_EQ(doc["email"], Value("an.nguyen@example.com"));
    EXPECT_EQ(doc["branch_id"], Value(oid(CAMPUS_1)));
    EXPECT_FALSE(doc.contains("remember_token_hash"));
    EXPECT_FALSE(doc.contains("remember_expires"));
}

// Optional fields that are empty, blank or no valid id are left out of the document and not stored
// as null or empty text. The sparse e-mail index relies on this, since it skips documents without
// the field.
TEST(BuildUserDoc, LeavesOutWhatIsNotGiven) {
    const struct {
        const char* name;
        UserDocOptions options;
        bool has_center;
        bool has_email;
        bool has_branch;
    } rows[] = {
        {"operator: nothing given", {}, false, false, false},
        {"e-mail of blanks", {.center_id = CENTER_A, .email = QStringLiteral("   ")}, true, false, false},
        {"campus that is no id",
         {.center_id = CENTER_A, .branch_id = QStringLiteral("campus-1")},
         true,
         false,
         false},
        {"campus of blanks", {.center_id = CENTER_A, .branch_id = QStringLiteral("  ")}, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Document doc = build_user_doc(QStringLiteral("op"), QStringLiteral("h"), QStringLiteral("Op"),
                                            R::SUPER_ADMIN, row.options);
        // Without a center the account has no center_id key at all, as in the operator row.
        EXPECT_EQ(doc.contains("center_id"), row.has_center);
        EXPECT_EQ(doc.contains("email"), row.has_email);
        EXPECT_EQ(doc.contains("branch_id"), row.has_branch);
        EXPECT_EQ(doc["permissions"], Value(Array{})) << "an empty list, never missing";
    }
}

class UserRepositoryTest : public ServerTest {
protected:
    // Plain values for one account. Empty texts for center, campus or e-mail reach the builder as
    // given, which then leaves those keys out.
    struct Account {
        QString username;
        QString full_name;
        UserRole role;
        QString center_id;
        QString branch_id;
        QString email;
    };

    // Inserts through the repository and returns the id as text. A DuplicateKeyError passes
    // through to the caller, which the index test depends on.
    QString add(const Account& a) {
        Document doc = build_user_doc(a.username, QStringLiteral("hash"), a.full_name, a.role,
                                      {.center_id = a.center_id, .email = a.email, .branch_id = a.branch_id});
        return repo.insert(doc);
    }

    UserRepository repo;
};

TEST_F(UserRepositoryTest, UserNamesAreFoundWhateverTheCaseAndBlanks) {
    const QString id = add({"an.nguyen", "An", R::TEACHER, CENTER_A, {}, {}});
    add({"binh", "Bình", R::STAFF, CENTER_A, {}, {}});

    // The three spellings differ in case and in outer blanks or a tab, and all must lead to the
    // one stored name.
    for (const char* typed : {"an.nguyen", "AN.Nguyen", "  an.nguyen\t"}) {
        SCOPED_TRACE(typed);
        const std::optional<Document> found = repo.find_by_username(QString::fromUtf8(typed));
        ASSERT_TRUE(found);
        EXPECT_EQ((*found)["_id"].text(), id);
        EXPECT_TRUE(repo.username_exists(QString::fromUtf8(typed)));
        // The exclusion lets an account keep its own name when it is edited. With an unrelated id,
        // as on the next line, the name still counts as taken.
        EXPECT_FALSE(repo.username_exists(QString::fromUtf8(typed), id)) << "the only match is excluded";
        EXPECT_TRUE(repo.username_exists(QString::fromUtf8(typed), new_id().hex()));
    }
    // "an" is the start of a stored name and "an.nguyen2" extends one, so a match on part of the
    // text would wrongly succeed here.
    EXPECT_FALSE(repo.find_by_username(QStringLiteral("an")));
    EXPECT_FALSE(repo.find_by_username(QStringLiteral("an.nguyen2")));
    EXPECT_FALSE(repo.username_exists(QStringLiteral("cuong")));
    EXPECT_TRUE(repo.username_exists(QStringLiteral("binh"), QStringLiteral("not-an-id")))
        << "an invalid id excludes no account";
}

TEST_F(UserRepositoryTest, EmailsMatchIgnoringCaseButNeverAsPatterns) {
    const QString id = add({"an", "An", R::TEACHER, CENTER_A, {}, QStringLiteral("an.b+c@mail.vn")});
    add({"binh", "Bình", R::TEACHER, CENTER_A, {}, {}});
    // Stored before e-mails were lower-cased.
    server_collection(QStringLiteral("users"))
        ->insert_one(
            Document{{QStringLiteral("username"), "old"}, {QStringLiteral("email"), "Old.User@Mail.VN"}});

    const struct {
        const char* email;
        bool exists;
    } rows[] = {
        {"an.b+c@mail.vn", true},
        {"  AN.B+C@Mail.VN ", true},
        {"old.user@mail.vn", true},
        {"anxb+c@mail.vn", false},    // "." is no wildcard
        {"an.bbc@mail.vn", false},    // "+" is no repetition
        {"an.b+c@mail.vn.x", false},  // anchored at the end
        {"x.an.b+c@mail.vn", false},  // and at the start
        {"an.b+c@mail", false},
        {".*", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.email);
        EXPECT_EQ(repo.email_exists(QString::fromUtf8(row.email)), row.exists);
    }
    // The exclusion removes the single owner of this address. The next line excludes the same id,
    // but that address belongs to another account and is still reported.
    EXPECT_FALSE(repo.email_exists(QStringLiteral("AN.B+C@mail.vn"), id)) << "the only match is excluded";
    EXPECT_TRUE(repo.email_exists(QStringLiteral("old.user@mail.vn"), id));
}

TEST_F(UserRepositoryTest, CenterAdminIsTheOneWithoutCampusAndCampusAdminsHaveOne) {
    // These six accounts hold no administrator of the whole of center A. Three are tied to a
    // campus, two have other roles, and the last one belongs to center B.
    add({"campus1", "Admin Cơ sở 1", R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}});
    add({"campus2b", "B Admin 2", R::CENTER_ADMIN, CENTER_A, CAMPUS_2, {}});
    add({"campus2a", "A Admin 2", R::CENTER_OWNER, CENTER_A, CAMPUS_2, {}});
    add({"group", "Tổng", R::GROUP_ADMIN, CENTER_A, {}, {}});
    add({"manager", "Quản lý", R::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}});
    add({"otheradmin", "Other", R::CENTER_OWNER, CENTER_B, {}, {}});

    EXPECT_FALSE(repo.find_center_admin(CENTER_A)) << "campus administrators are not the center's admin";
    // This account has an administrator's role and no campus, the combination find_center_admin
    // looks for. It must also stay out of the campus lists below.
    const QString whole = add({"owner", "Chủ", R::CENTER_ADMIN, CENTER_A, {}, {}});
    const std::optional<Document> admin = repo.find_center_admin(CENTER_A);
    ASSERT_TRUE(admin);
    EXPECT_EQ((*admin)["_id"].text(), whole);
    EXPECT_FALSE(repo.find_center_admin(QStringLiteral("not-an-id")));

    // CENTER_OWNER and CENTER_ADMIN both count as campus administrators once they have a campus.
    // The branch manager has a campus too but is left out because of the role.
    EXPECT_EQ(full_names_of(repo.find_branch_admins(CENTER_A)),
              (QStringList{"A Admin 2", "Admin Cơ sở 1", "B Admin 2"}))
        << "only campus administrators, by full name";
    EXPECT_EQ(full_names_of(repo.find_branch_admins(CENTER_A, CAMPUS_2)),
              (QStringList{"A Admin 2", "B Admin 2"}));
    // The owner of center B has no campus, so that center has an administrator but no campus
    // administrator.
    EXPECT_TRUE(repo.find_branch_admins(CENTER_B).empty());
    EXPECT_TRUE(repo.find_branch_admins(CENTER_A, QStringLiteral("campus-x")).empty())
        << "a campus that is no id finds nobody rather than every campus";

    // Campus 2 has two administrators, and the first by full name is returned although B Admin 2
    // was inserted earlier.
    const std::optional<Document> first = repo.find_branch_admin_for_branch(CENTER_A, CAMPUS_2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->string("full_name"), u"A Admin 2");
    EXPECT_FALSE(repo.find_branch_admin_for_branch(CENTER_B, CAMPUS_1));
    // An empty campus finds nobody here, while leaving the campus out of find_branch_admins lists
    // those of all campuses.
    EXPECT_FALSE(repo.find_branch_admin_for_branch(CENTER_A, QString()));

    EXPECT_EQ(full_names_of(repo.find_group_admins(CENTER_A)), QStringList{"Tổng"});
    EXPECT_TRUE(repo.find_group_admins(CENTER_B).empty());
}

TEST_F(UserRepositoryTest, CenterListsOrderByRoleThenNameAndDropExcludedRoles) {
    add({"t2", "Tâm", R::TEACHER, CENTER_A, {}, {}});
    add({"s1", "Hà", R::STAFF, CENTER_A, {}, {}});
    add({"t1", "Bảo", R::TEACHER, CENTER_A, {}, {}});
    add({"o1", "Chủ", R::CENTER_OWNER, CENTER_A, {}, {}});
    add({"a1", "Kế", R::ACCOUNTANT, CENTER_A, {}, {}});
    add({"x1", "Khác", R::TEACHER, CENTER_B, {}, {}});
    add({"op", "Operator", R::SUPER_ADMIN, {}, {}, {}});

    // Roles sort by their text: ACCOUNTANT, CENTER_OWNER, STAFF, TEACHER.
    EXPECT_EQ(full_names_of(repo.find_by_center(CENTER_A)), (QStringList{"Kế", "Chủ", "Hà", "Bảo", "Tâm"}));
    // Removing the owner and the accountant leaves STAFF before TEACHER, with names in order
    // inside each role. Listing CENTER_ADMIN, which nobody here holds, changes nothing.
    EXPECT_EQ(full_names_of(repo.find_by_center(CENTER_A, {R::CENTER_OWNER, R::CENTER_ADMIN, R::ACCOUNTANT})),
              (QStringList{"Hà", "Bảo", "Tâm"}));
    EXPECT_TRUE(repo.find_by_center(QStringLiteral("bad")).empty());

    // Without a center the search covers all of them: Tâm and Bảo of center A and Khác of center
    // B.
    EXPECT_EQ(full_names_of(repo.find_by_role(R::TEACHER)).size(), 3);
    EXPECT_EQ(full_names_of(repo.find_by_role(R::TEACHER, CENTER_B)), QStringList{"Khác"});
    EXPECT_EQ(full_names_of(repo.find_by_role(R::SUPER_ADMIN)), QStringList{"Operator"});
    EXPECT_TRUE(repo.find_by_role(R::TEACHER, QStringLiteral("bad")).empty())
        << "a center that is no id finds nobody rather than every center";
}

TEST_F(UserRepositoryTest, AuthReadsSkipReadRoutingAndFollowTheWriteDatabase) {
    // On the server only, as after another machine changed the account.
    const ObjectId id = new_id();
    // This write goes around the repository, so the local copy does not receive the account.
    server_collection(QStringLiteral("users"))
        ->insert_one(Document{{QStringLiteral("_id"), id},
                              {QStringLiteral("username"), "an"},
                              {QStringLiteral("password_hash"), "server"}});
    // Makes ordinary reads choose the local copy, while the runtime mode, and with it the write
    // database, still points at the server.
    set_should_read_sqlite_hook([] { return true; });

    EXPECT_FALSE(repo.find_by_id(id)) << "routed reads are served by the local copy";
    // The authentication read ignores the hook and asks the database that takes writes. A password
    // changed on another machine is therefore seen even when the local copy is behind.
    const std::optional<Document> fresh = repo.find_by_id_auth(id.hex());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->string("password_hash"), u"server");
    EXPECT_FALSE(repo.find_by_id_auth(QStringLiteral("not-an-id")));
    EXPECT_FALSE(repo.find_by_id_auth(QString()));

    // In local mode the write database is the local copy.
    local_db()
        ->collection(QStringLiteral("users"))
        ->insert_one(Document{{QStringLiteral("_id"), id},
                              {QStringLiteral("username"), "an"},
                              {QStringLiteral("password_hash"), "local"}});
    // The account now exists in both stores under one id but with different hashes, so the hash
    // returned shows which store answered. Changing the mode alone moves the read from "server" to
    // "local".
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    const std::optional<Document> local = repo.find_by_id_auth(id.hex());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->string("password_hash"), u"local");
}

TEST_F(UserRepositoryTest, UniqueIndexesRefuseRepeatedNamesAndEmailsButNotMissingEmails) {
    // The indexes come first, since the refusals below are made by the database and not by a check
    // in the repository.
    ensure_indexes();
    add({"an", "An", R::TEACHER, CENTER_A, {}, QStringLiteral("an@mail.vn")});
    // No e-mail given twice: the field is left out, so the sparse index allows it.
    add({"binh", "Bình", R::TEACHER, CENTER_A, {}, {}});
    // A blank e-mail is left out by the builder just like an empty one, so it does not collide
    // with binh.
    add({"cuong", "Cường", R::TEACHER, CENTER_A, {}, QStringLiteral("   ")});

    // "  AN " is normalised to "an" before the insert and so meets the existing name. The two
    // accounts are in different centers, which shows that names are unique across all of them.
    EXPECT_THROW(add({"  AN ", "An 2", R::STAFF, CENTER_B, {}, {}}), DuplicateKeyError);
    // The user name is new, so the refusal comes from the e-mail, which is lower-cased to the
    // address of the first account.
    EXPECT_THROW(add({"dung", "Dũng", R::STAFF, CENTER_B, {}, QStringLiteral("AN@mail.vn")}),
                 DuplicateKeyError);
    // Counted on the server itself: an, binh and cuong are there, and neither refused insert left
    // a document.
    EXPECT_EQ(server_collection(QStringLiteral("users"))->count_documents({}), 3);
}

}  // namespace
