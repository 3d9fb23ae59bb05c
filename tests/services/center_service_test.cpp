/*
 * Checks the life of a center on the server: creating it with its administrator, editing, locking,
 * upgrading to several campuses, counting and deleting. Each test calls CenterService and then
 * reads the server collections directly, so a result message is compared with what was really
 * stored. Audit entries are read as well, since a refused call must leave none. Injected write
 * faults show what remains when an operation breaks off halfway. Runtime mode, the local copy and
 * pending faults are state outside the service, and tests that change them have to mind the order
 * of their steps.
 */
#include "services/center_service.h"

#include "core/center_id.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "files/file_manager.h"
#include "repositories/student_repository.h"
#include "services/local_changes_keeper.h"
#include "sync/data_version.h"

#include "support/collections.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

class CenterServiceTest : public ServerTest {
protected:
    // The center as stored; an empty document (and a failure) when it is gone.
    Document stored(const QString& id) {
        const std::optional<Document> center = server_collection(CENTERS)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
        if (!center) {
            ADD_FAILURE() << "the center is gone";
            return {};
        }
        return *center;
    }
    // Returns the entries in the order the collection yields them. Tests compare the whole list,
    // so an unexpected extra entry fails them as well.
    QStringList audit_actions() {
        QStringList actions;
        for (const Document& entry : server_collection(AUDIT_LOGS)->find({}))
            actions.append(entry[u"action"].text());
        return actions;
    }

    // The system operator: no center of its own, yet allowed to act on any. Tests for refusals
    // build their own actors.
    const CenterActor operator_actor{user_id, QStringLiteral("Quản trị"), UserRole::SUPER_ADMIN, {}};
    CenterService service;
};

TEST_F(CenterServiceTest, UpdateWritesOnlyTheEditableFields) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    // One editable field among four that this call may not change. The update still succeeds, and
    // the four are dropped silently.
    const Document changes{{QStringLiteral("name"), QStringLiteral("Sao Mai Mới")},
                           {QStringLiteral("code"), QStringLiteral("HACK")},
                           {QStringLiteral("is_locked"), true},
                           {QStringLiteral("multi_campus"), true},
                           {QStringLiteral("center_id"), new_id()}};
    const ServiceResult result = service.update_center(id, changes, operator_actor);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Cập nhật trung tâm thành công."));
    const Document center = stored(id);
    EXPECT_EQ(center[u"name"], Value("Sao Mai Mới"));
    // TT01 is the code the center was created with, so the attempt to change it left no trace.
    EXPECT_EQ(center[u"code"], Value("TT01"));
    EXPECT_EQ(center[u"is_locked"], Value(false));
    EXPECT_EQ(center[u"multi_campus"], Value(false));
    EXPECT_FALSE(center.contains(u"center_id"));
    // The entry names the center as it was called before the change.
    EXPECT_EQ(audit_actions(), QStringList{QStringLiteral("Cập nhật trung tâm Sao Mai")});

    // Once the fields that may not be edited are dropped, nothing is left to write, and that is
    // reported as a failure instead of an empty success.
    const ServiceResult nothing =
        service.update_center(id, Document{{QStringLiteral("code"), QStringLiteral("X")}}, operator_actor);
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.message, QStringLiteral("Không có thông tin cần cập nhật."));

    const ServiceResult missing = service.update_center(
        new_id().hex(), Document{{QStringLiteral("name"), QStringLiteral("X")}}, operator_actor);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, QStringLiteral("Không tìm thấy trung tâm."));
}

TEST_F(CenterServiceTest, OnlyTheOperatorOrTheCentersOwnAdministratorsMayUpdateIt) {
    const QString own = add_center(QStringLiteral("Sao Mai"));
    // The second center needs a code of its own, as codes are unique on a server.
    const QString other = add_center(QStringLiteral("Hoa Sen"), false,
                                     Document{{QStringLiteral("code"), QStringLiteral("HS")}});
    struct Case {
        const char* who;
        std::optional<UserRole> role;
        QString actor_center;
        QString target;
        bool allowed;
    };
    // Both conditions must hold for anyone but the operator: an administrator's or owner's role,
    // and a center id equal to the target. Each refused row breaks just one of them.
    const Case cases[] = {
        {"admin, own center", UserRole::CENTER_ADMIN, own, own, true},
        {"owner, own center", UserRole::CENTER_OWNER, own, own, true},
        {"admin, another center", UserRole::CENTER_ADMIN, own, other, false},
        {"admin without a center", UserRole::CENTER_ADMIN, QString(), own, false},
        {"teacher, own center", UserRole::TEACHER, own, own, false},
        {"accountant, own center", UserRole::ACCOUNTANT, own, own, false},
        {"no role", std::nullopt, own, own, false},
        {"operator, any center", UserRole::SUPER_ADMIN, QString(), other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const CenterActor actor{user_id, QStringLiteral("Ai đó"), c.role, c.actor_center};
        const QString name = QString::fromUtf8(c.who);
        // The text written is the name of the case, so it differs in every round. Finding it
        // stored proves that this call wrote it, not an allowed one earlier in the loop.
        const ServiceResult result =
            service.update_center(c.target, Document{{QStringLiteral("website"), name}}, actor);
        EXPECT_EQ(result.ok, c.allowed) << result.message.toStdString();
        EXPECT_EQ(stored(c.target)[u"website"] == Value(name), c.allowed);
        if (!c.allowed) {
            // The message is the same for each refusal, even for a teacher or accountant of the
            // very center.
            EXPECT_EQ(result.message, QStringLiteral("Không có quyền cập nhật trung tâm khác."));
        }
    }
}

TEST_F(CenterServiceTest, ToggleLockIsTheOperatorsAndFlipsTheState) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    // Removes the flag altogether, to stand for a center stored without one. The first toggle must
    // then lock it, and a refused call must not bring the field into being.
    server_collection(CENTERS)->update_one(
        Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}},
        Document{{QStringLiteral("$unset"), Document{{QStringLiteral("is_locked"), 1}}}});

    const CenterActor admin{user_id, QStringLiteral("Admin"), UserRole::CENTER_ADMIN, id};
    const ServiceResult refused = service.toggle_lock(id, admin);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("Chỉ quản trị hệ thống mới được thực hiện thao tác này."));
    EXPECT_FALSE(service.toggle_lock(id, {}).ok) << "no role";
    EXPECT_FALSE(stored(id).contains(u"is_locked"));

    const ServiceResult locked = service.toggle_lock(id, operator_actor);
    EXPECT_EQ(locked.message, QStringLiteral("Đã khóa trung tâm.")) << "a missing flag counts as unlocked";
    EXPECT_EQ(stored(id)[u"is_locked"], Value(true));
    const ServiceResult unlocked = service.toggle_lock(id, operator_actor);
    EXPECT_EQ(unlocked.message, QStringLiteral("Đã mở khóa trung tâm."));
    EXPECT_EQ(stored(id)[u"is_locked"], Value(false));
    // Two entries for two successful toggles: the refused calls before them wrote nothing.
    EXPECT_EQ(audit_actions(), (QStringList{QStringLiteral("Khóa trung tâm Sao Mai"),
                                            QStringLiteral("Mở khóa trung tâm Sao Mai")}));

    EXPECT_EQ(service.toggle_lock(new_id().hex(), operator_actor).message,
              QStringLiteral("Không tìm thấy trung tâm."));
}

TEST_F(CenterServiceTest, LastReceiptNumberIsStoredTrimmedAndBlankOnesAreIgnored) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    const ActorScope cashier{UserRole::ACCOUNTANT, id, {}, user_id};
    // Surrounding blanks are cut before storing. The next two calls, one with a blank number and
    // one without a center, must leave this value alone instead of clearing it.
    service.remember_last_receipt_number(cashier, id, QStringLiteral("  PT-0001 "));
    EXPECT_EQ(stored(id)[u"last_receipt_number"], Value("PT-0001"));
    service.remember_last_receipt_number(cashier, id, QStringLiteral("   "));
    service.remember_last_receipt_number(cashier, QString(), QStringLiteral("PT-0002"));
    EXPECT_EQ(stored(id)[u"last_receipt_number"], Value("PT-0001"));
    // Remembering a number is not an audited action, unlike the other writes to a center.
    EXPECT_TRUE(audit_actions().isEmpty());

    // The next write to the centers is made to fail. A number that could not be remembered must
    // not disturb the caller, so the failure stays inside the service. The fault is armed last, so
    // it cannot hit the writes checked above.
    FileServerFaults::fail_next_writes(1, CENTERS);
    EXPECT_NO_THROW(service.remember_last_receipt_number(cashier, id, QStringLiteral("PT-0003")));
}

TEST_F(CenterServiceTest, LastReceiptNumberIsWrittenOnlyForTheActorsOwnCenter) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    const QString other = add_center(QStringLiteral("Hoa Mai"));
    // The role alone does not help: an owner of another center and an accountant without a center
    // are both ignored without an error. The operator at the end may write for any center.
    service.remember_last_receipt_number({UserRole::CENTER_OWNER, other, {}, user_id}, id,
                                         QStringLiteral("PT-0009"));
    service.remember_last_receipt_number({UserRole::ACCOUNTANT, {}, {}, user_id}, id,
                                         QStringLiteral("PT-0009"));
    EXPECT_FALSE(stored(id).contains("last_receipt_number"));
    service.remember_last_receipt_number({UserRole::SUPER_ADMIN, {}, {}, user_id}, id,
                                         QStringLiteral("PT-0010"));
    EXPECT_EQ(stored(id)[u"last_receipt_number"], Value("PT-0010"));
}

TEST_F(CenterServiceTest, AllCentersByNameAndCodesThroughTheService) {
    // Added in reverse order of name, so the sorted list cannot come from the order of insertion.
    add_center(QStringLiteral("Cam"), false, Document{{QStringLiteral("code"), QStringLiteral("CAM")}});
    add_center(QStringLiteral("An"), false, Document{{QStringLiteral("code"), QStringLiteral("AN")}});
    QStringList names;
    for (const Document& center : service.get_all_centers())
        names.append(center[u"name"].text());
    EXPECT_EQ(names, (QStringList{QStringLiteral("An"), QStringLiteral("Cam")}));
    // AN and CAM are taken by the centers above. The typed cam is upper-cased to CAM, found taken,
    // and replaced by the suggestion from the name, which is CAM again and so gets the number 2.
    EXPECT_EQ(service.allocate_unique_code(QStringLiteral("An"), {}), QStringLiteral("AN2"));
    EXPECT_EQ(service.ensure_unique_code(QStringLiteral("cam"), QStringLiteral("Cam"), {}),
              QStringLiteral("CAM2"));
}

// Counts a whole collection with an empty filter, for tests that must show nothing was written for
// any center.
qint64 count_all(const std::shared_ptr<Collection>& collection) {
    return collection->count_documents({});
}

TEST_F(CenterServiceTest, CreateCenterIsTheOperatorsAndWritesNothingOtherwise) {
    // The optional type is spelled out in each element because a braced list in a loop needs one
    // common type, and the last element is an actor without a role.
    for (const std::optional<UserRole> role :
         {std::optional<UserRole>(UserRole::CENTER_ADMIN), std::optional<UserRole>(UserRole::CENTER_OWNER),
          std::optional<UserRole>()}) {
        const CenterActor actor{user_id, QStringLiteral("Ai đó"), role, center_a};
        const ServiceResult result =
            service.create_center(QStringLiteral("Sao Mai"), QStringLiteral("SM"), QStringLiteral("admin"),
                                  QStringLiteral("matkhau1"), QStringLiteral("Quản trị"), {}, actor);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("Chỉ quản trị hệ thống mới được thực hiện thao tác này."));
    }
    // A refusal has to come before the first write, so the centers, users, version records and
    // audit log are all still empty.
    EXPECT_EQ(count_all(server_collection(CENTERS)), 0);
    EXPECT_EQ(count_all(server_collection(USERS)), 0);
    EXPECT_EQ(count_all(server_collection(CENTER_SYNC_STATE_COLLECTION)), 0);
    EXPECT_TRUE(audit_actions().isEmpty());
}

TEST_F(CenterServiceTest, CreateCenterStoresTheCenterItsAdminAndVersionOne) {
    // The code is given in lower case with blanks around it and the user name in mixed case. They
    // are stored as SM-01 and admin.sm, which is how the lookups below find them.
    const ServiceResult result = service.create_center(
        QStringLiteral("Sao Mai"), QStringLiteral(" sm-01 "), QStringLiteral("Admin.SM"),
        QStringLiteral("matkhau1"), QStringLiteral("Quản trị Sao Mai"),
        CenterDocFields{.phone = QStringLiteral("0901234567"), .email = QStringLiteral("sm@example.com")},
        operator_actor);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Tạo trung tâm 'Sao Mai' thành công."));
    ASSERT_TRUE(result.id);
    EXPECT_EQ(stored(*result.id)[u"code"], Value("SM-01"));
    const std::optional<Document> admin = server_collection(USERS)->find_one(
        Document{{QStringLiteral("username"), QStringLiteral("admin.sm")}});
    ASSERT_TRUE(admin);
    EXPECT_EQ((*admin)[u"role"], Value(role_value(UserRole::CENTER_ADMIN)));
    // The administrator must be tied to the new center; without that it could not edit it, as the
    // update rules require a matching center id.
    EXPECT_EQ(document_center_id(*admin), *result.id);
    EXPECT_EQ(server_version(*result.id), 1) << "the creation writes themselves are not counted";
    // The audit text keeps the code as it was typed, blanks included, not the cleaned form that
    // was stored.
    EXPECT_EQ(audit_actions(), QStringList{QStringLiteral("Tạo trung tâm Sao Mai ( sm-01 )")});

    // The code is compared after cleaning, so this clashes with the stored one although that was
    // typed differently.
    const ServiceResult again =
        service.create_center(QStringLiteral("Sao Mai 2"), QStringLiteral("SM-01"), QStringLiteral("khac"),
                              QStringLiteral("matkhau1"), QStringLiteral("Khác"), {}, operator_actor);
    EXPECT_EQ(again.message, QStringLiteral("Mã trung tâm đã tồn tại."));
    // A blank inside the code is an error here. Creation does not quietly pick another code the
    // way ensure_unique_code does.
    const ServiceResult bad_code =
        service.create_center(QStringLiteral("Sao Mai 3"), QStringLiteral("S M"), QStringLiteral("khac"),
                              QStringLiteral("matkhau1"), QStringLiteral("Khác"), {}, operator_actor);
    EXPECT_EQ(bad_code.message, QStringLiteral("Mã trung tâm chỉ được chứa chữ in hoa, số, _ và -."));
    EXPECT_EQ(count_all(server_collection(CENTERS)), 1);
}

TEST_F(CenterServiceTest, AFailedAdminInsertLeavesNoCenterBehind) {
    // Only one write fails, and only on users, so the failure strikes the administrator's record.
    // A center without anyone to run it must not remain, nor a version record or an audit entry
    // that claims success.
    FileServerFaults::fail_next_writes(1, USERS);
    const ServiceResult result =
        service.create_center(QStringLiteral("Sao Mai"), QStringLiteral("SM"), QStringLiteral("admin"),
                              QStringLiteral("matkhau1"), QStringLiteral("Quản trị"), {}, operator_actor);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.id);
    EXPECT_EQ(count_all(server_collection(CENTERS)), 0);
    EXPECT_EQ(count_all(server_collection(USERS)), 0);
    EXPECT_EQ(count_all(server_collection(CENTER_SYNC_STATE_COLLECTION)), 0);
    EXPECT_TRUE(audit_actions().isEmpty());

    // The same code is free again.
    EXPECT_TRUE(service
                    .create_center(QStringLiteral("Sao Mai"), QStringLiteral("SM"), QStringLiteral("admin"),
                                   QStringLiteral("matkhau1"), QStringLiteral("Quản trị"), {}, operator_actor)
                    .ok);
}

TEST_F(CenterServiceTest, DeleteRemovesEveryDocumentOfTheCenterInEveryIdForm) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    const QString other = add_center(QStringLiteral("Hoa Sen"), false,
                                     Document{{QStringLiteral("code"), QStringLiteral("HS")}});
    const ObjectId oid = *to_object_id(QStringView(id));
    const ObjectId other_oid = *to_object_id(QStringView(other));
    // Fixes the number the message below is built on: 30 collections with three documents each
    // make the 90 deleted records. A collection added to the list changes both figures.
    ASSERT_EQ(CENTER_ID_COLLECTIONS.size(), 30);
    for (const QString& name : CENTER_ID_COLLECTIONS) {
        auto collection = server_collection(name);
        // Emptied first, so documents from the set-up cannot add to the count of 90.
        collection->delete_many({});
        // Each has values of its own under the unique indexes a server keeps.
        collection->insert_one(with_own_unique_keys(
            name, Document{{QStringLiteral("center_id"), oid}, {QStringLiteral("n"), 1}}));
        collection->insert_one(with_own_unique_keys(
            name, Document{{QStringLiteral("center_id"), id}, {QStringLiteral("n"), 2}}));
        collection->insert_one(
            with_own_unique_keys(name, Document{{QStringLiteral("centerId"), id}, {QStringLiteral("n"), 3}}));
        collection->insert_one(with_own_unique_keys(
            name, Document{{QStringLiteral("center_id"), other_oid}, {QStringLiteral("n"), 4}}));
    }

    const ServiceResult result = service.delete_center(id, operator_actor);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // Only the beginning is compared, because the message goes on with a remark about the data
    // folder.
    EXPECT_TRUE(
        result.message.startsWith(QStringLiteral("Đã xóa trung tâm 'Sao Mai' và 90 bản ghi liên quan.")))
        << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QStringLiteral("thư mục dữ liệu")));
    for (const QString& name : CENTER_ID_COLLECTIONS) {
        SCOPED_TRACE(name.toStdString());
        auto collection = server_collection(name);
        EXPECT_EQ(collection->count_documents(center_id_filter(oid)), 0);
        // Exactly one is left per collection, the other center's, which shows that the filter did
        // not reach too far.
        EXPECT_EQ(collection->count_documents(center_id_filter(other_oid)), 1);
    }
    EXPECT_EQ(server_collection(CENTERS)->count_documents({}), 1);
    EXPECT_FALSE(service.get_center(id));
    EXPECT_TRUE(service.get_center(other));
}

TEST_F(CenterServiceTest, DeleteKeepsTheCenterWhenACollectionFails) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    server_collection(QStringLiteral("students"))
        ->insert_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(id))}});
    // Arms a single failing write on the students, so the first attempt breaks off there and the
    // second finds the way clear.
    FileServerFaults::fail_next_writes(1, QStringLiteral("students"));
    const ServiceResult result = service.delete_center(id, operator_actor);
    // Only the stand-in can make the write fail; without the fault the center is gone.
    ASSERT_FALSE(result.ok) << "the injected fault did not fire";
    // The message names the collection that failed. The center's own record stays, now locked, and
    // the student is still there, so the delete can be run again on the same id.
    EXPECT_TRUE(result.message.contains(QStringLiteral("students"))) << result.message.toStdString();
    EXPECT_EQ(stored(id)[u"is_locked"], Value(true));
    EXPECT_EQ(server_collection(QStringLiteral("students"))->count_documents({}), 1);

    EXPECT_TRUE(service.delete_center(id, operator_actor).ok) << "a second run finishes the job";
    EXPECT_EQ(server_collection(CENTERS)->count_documents({}), 0);
}

// Deleting a center wipes the copy only when the copy is that center's; its
// local-mode changes are kept (and the user told) only then.
TEST_F(CenterServiceTest, DeleteKeepsAndAnnouncesLocalChangesOnlyWhenItWipesTheCopysOwnCenter) {
    struct Case {
        const char* name;
        bool copy_is_deleted_center;
        const char* code_suffix;  // centers of one server never share a code
    };
    // Both rounds run on the same server and the same local copy. The code suffix keeps the four
    // centers apart, and the lines at the end of the loop clear what one round would pass on to
    // the next.
    for (const Case c : {Case{"another center", false, "1"}, Case{"the copy's own center", true, "2"}}) {
        SCOPED_TRACE(c.name);
        const QString copy_center = add_center(
            QStringLiteral("Sao Mai"), false,
            Document{{QStringLiteral("code"), QString(QStringLiteral("SM") + QLatin1String(c.code_suffix))}});
        const QString other = add_center(
            QStringLiteral("Hoa Sen"), false,
            Document{{QStringLiteral("code"), QString(QStringLiteral("HS") + QLatin1String(c.code_suffix))}});
        // Makes the local copy belong to copy_center, so deleting other must leave it alone.
        seed_copy(copy_center, 1);
        // The insert has to happen in local mode to be marked as a local change. The mode is then
        // set back to online, because deleting a center is refused in local mode.
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        Document student{{QStringLiteral("center_id"), *to_object_id(QStringView(copy_center))},
                         {QStringLiteral("full_name"), QStringLiteral("Trần Thị Bình")}};
        StudentRepository().insert(student);
        set_runtime_mode(RuntimeMode::ONLINE);
        ASSERT_EQ(get_sqlite_connection()->local_changes().size(), 1u);

        std::vector<KeptLocalChanges> notices;
        // The listener writes into notices by reference, so it has to be removed before that
        // vector goes out of scope at the end of the round. It is removed straight after the
        // delete, ahead of the assertion that could leave the test.
        const int listener =
            set_kept_changes_listener([&](const KeptLocalChanges& kept) { notices.push_back(kept); });
        const ServiceResult result =
            service.delete_center(c.copy_is_deleted_center ? copy_center : other, operator_actor);
        clear_kept_changes_listener(listener);
        ASSERT_TRUE(result.ok) << result.message.toStdString();

        // Read from the local copy, not from the server, as it is the copy that is wiped or
        // spared.
        const qint64 copy_students = local_db()->collection(QStringLiteral("students"))->count_documents({});
        if (c.copy_is_deleted_center) {
            // The size is asserted, not just expected, because the next lines read the first
            // element.
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].count, 1);
            EXPECT_EQ(notices[0].reason, KeepReason::CENTER_DELETED);
            const QString message = kept_changes_message(notices[0]);
            EXPECT_TRUE(message.contains(QStringLiteral("đã bị xóa"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("dữ liệu của máy chủ"))) << message.toStdString();
            // Once kept elsewhere, the changes lose their marks, the copied student goes, and the
            // copy no longer names a center.
            EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());
            EXPECT_EQ(copy_students, 0);
            EXPECT_EQ(get_meta(QStringLiteral("center_id")), QString());
        } else {
            EXPECT_TRUE(notices.empty()) << "nothing was kept, nothing is announced";
            EXPECT_EQ(get_sqlite_connection()->local_changes().size(), 1u)
                << "the copy's changes stay marked";
            // The copy is untouched: its student, its mark and its center id are all still there.
            EXPECT_EQ(copy_students, 1);
            EXPECT_EQ(get_meta(QStringLiteral("center_id")), copy_center);
        }
        // Takes the pending notice and clears the marks, so the second round starts with no change
        // and its count of 1 is its own.
        take_kept_changes_notice();
        get_sqlite_connection()->clear_local_changes(get_sqlite_connection()->local_changes());
    }
}

TEST_F(CenterServiceTest, DeleteIsRefusedInLocalMode) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    add_user(QStringLiteral("gv"), UserRole::TEACHER, id);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    const ServiceResult result = service.delete_center(id, operator_actor);
    // Put back before the checks, since the mode is set for the whole program and not for this
    // service object.
    set_runtime_mode(RuntimeMode::ONLINE);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(QStringLiteral("đồng bộ"))) << result.message.toStdString();
    // The refusal comes before any write. A delete that has begun locks the center, as the test
    // with the failing collection shows, so an unlocked one proves that this delete did not start.
    EXPECT_EQ(stored(id)[u"is_locked"], Value(false));
    EXPECT_EQ(server_collection(USERS)->count_documents({}), 1);
    EXPECT_TRUE(audit_actions().isEmpty());
}

TEST_F(CenterServiceTest, UpgradeMakesTheMainCampusOnlyWhenNoneExistsAndBindsUnboundAdmins) {
    const QString id = add_center(QStringLiteral("Sao Mai"), false,
                                  Document{{QStringLiteral("address"), QStringLiteral("1 Lê Lợi")}});
    // The id of no real campus. It is enough to mark an administrator as already bound, and the
    // upgrade must keep it.
    const QString elsewhere = new_id().hex();
    const QString admin = add_user(QStringLiteral("admin"), UserRole::CENTER_ADMIN, id);
    const QString owner = add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, id);
    const QString bound = add_user(QStringLiteral("admin2"), UserRole::CENTER_ADMIN, id, elsewhere);
    const QString teacher = add_user(QStringLiteral("gv"), UserRole::TEACHER, id);
    const QString foreign = add_user(QStringLiteral("admin3"), UserRole::CENTER_ADMIN, center_b);

    const ServiceResult result = service.upgrade_to_multi_campus(id, operator_actor);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const std::vector<Document> campuses = server_collection(QStringLiteral("branches"))->find({});
    // There was no campus, so exactly one is made, and it takes over the address of the center.
    ASSERT_EQ(campuses.size(), 1u);
    EXPECT_EQ(campuses[0][u"name"], Value("Cơ sở chính"));
    EXPECT_EQ(campuses[0][u"code"], Value("MAIN"));
    EXPECT_EQ(campuses[0][u"address"], Value("1 Lê Lợi"));
    const Value main = campuses[0][u"_id"];
    // Reads a user's campus from the server. The result of find_one is used without a check, so
    // the id must be that of a user who exists.
    auto branch_of = [&](const QString& user) {
        return (*server_collection(USERS)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(user))}}))[u"branch_id"];
    };
    // The administrator and the owner had no campus and get the new one. The one already bound
    // keeps its own, the teacher stays without, and so does the administrator of the other center.
    EXPECT_EQ(branch_of(admin), main);
    EXPECT_EQ(branch_of(owner), main);
    EXPECT_EQ(branch_of(bound).text(), elsewhere);
    EXPECT_TRUE(branch_of(teacher).is_null());
    EXPECT_TRUE(branch_of(foreign).is_null());
    EXPECT_EQ(stored(id)[u"multi_campus"], Value(true));

    // The flag set by the first upgrade stops a second one, so no further campus is added.
    const ServiceResult again = service.upgrade_to_multi_campus(id, operator_actor);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("Trung tâm đã được nâng cấp nhiều cơ sở."));
    EXPECT_EQ(server_collection(QStringLiteral("branches"))->count_documents({}), 1);

    const QString with_campuses = add_center(QStringLiteral("Hoa Sen"), false,
                                             Document{{QStringLiteral("code"), QStringLiteral("HS")}});
    // Campus B is added before A, yet the administrator ends up in A, so the default campus is not
    // simply the one added first.
    add_branch(with_campuses, QStringLiteral("Cơ sở B"), QStringLiteral("B"));
    const QString first = add_branch(with_campuses, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
    const QString hs_admin = add_user(QStringLiteral("hsadmin"), UserRole::CENTER_ADMIN, with_campuses);
    ASSERT_TRUE(service.upgrade_to_multi_campus(with_campuses, operator_actor).ok);
    // One campus from the first center and two from this one make three.
    EXPECT_EQ(server_collection(QStringLiteral("branches"))->count_documents({}), 3) << "no campus added";
    EXPECT_EQ(branch_of(hs_admin).text(), first);
    EXPECT_FALSE(
        service.upgrade_to_multi_campus(id, CenterActor{user_id, {}, UserRole::CENTER_ADMIN, id}).ok);
}

TEST_F(CenterServiceTest, UpdateKeepsLogosInTheDataFolderAndCleansBankAccounts) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    const QString data = root() + QStringLiteral("/data");
    // The folder decides which logo paths are accepted, so it has to be set before the first
    // update. No logo file is created by the test; what counts is where the path leads.
    ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
    const QString outside_message = QStringLiteral("Đường dẫn logo phải nằm trong thư mục dữ liệu.");
    const struct {
        QString path;
        bool allowed;
    } cases[] = {
        {data + QStringLiteral("/images/logo.png"), true},
        {data + QStringLiteral("/../logo.png"), false},
        {QStringLiteral("/etc/passwd"), false},
        {data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ServiceResult result =
            service.update_center(id, Document{{QStringLiteral("logo_path"), c.path}}, operator_actor);
        EXPECT_EQ(result.ok, c.allowed) << result.message.toStdString();
        if (!c.allowed) {
            EXPECT_EQ(result.message, outside_message);
        }
    }
    // The three refused updates left the accepted path in place.
    EXPECT_EQ(stored(id)[u"logo_path"].text(), data + QStringLiteral("/images/logo.png"));

    // The first account has blanks in its number, the second has no number at all.
    const Array edited{
        Document{{QStringLiteral("account_number"), QStringLiteral("0123 456 789")},
                 {QStringLiteral("bank_name"), QStringLiteral("Ngân hàng A")},
                 {QStringLiteral("bank_bin"), QStringLiteral("970436")},
                 {QStringLiteral("account_holder"), QStringLiteral("Sao Mai")}},
        Document{{QStringLiteral("bank_name"), QStringLiteral("Không số")}},
    };
    ASSERT_TRUE(
        service.update_center(id, Document{{QStringLiteral("bank_accounts"), edited}}, operator_actor).ok);
    const Document center = stored(id);
    ASSERT_EQ(center[u"bank_accounts"].as_array().size(), 1u) << "an account without a number is dropped";
    // The single fields on the center repeat the account that is left, with the blanks removed
    // from its number. Code that reads only these fields depends on them following the list.
    EXPECT_EQ(center[u"bank_account_number"], Value("0123456789"));
    EXPECT_EQ(center[u"bank_bin"], Value("970436"));

    ASSERT_TRUE(
        service.update_center(id, Document{{QStringLiteral("bank_accounts"), Array{}}}, operator_actor).ok);
    EXPECT_EQ(stored(id)[u"bank_account_number"], Value("")) << "the older fields follow an emptied list";
}

TEST_F(CenterServiceTest, StatsCountTheCenterAndItsCampus) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    const ObjectId oid = *to_object_id(QStringView(id));
    const ObjectId campus = new_id();
    auto students = server_collection(QStringLiteral("students"));
    // Two students belong to the center, one on the campus and one inactive without a campus; the
    // third is of another center. A student without the activity flag counts as active, so the
    // totals are 2, 1 active and 1 who left.
    students->insert_one(Document{{QStringLiteral("center_id"), oid}, {QStringLiteral("branch_id"), campus}});
    students->insert_one(Document{{QStringLiteral("center_id"), oid}, {QStringLiteral("is_active"), false}});
    students->insert_one(Document{{QStringLiteral("center_id"), new_id()}});
    auto classes = server_collection(QStringLiteral("classrooms"));
    // One finished class and one without a status: both are in the total, and only the second is
    // active.
    classes->insert_one(Document{{QStringLiteral("center_id"), oid},
                                 {QStringLiteral("class_status"), QStringLiteral("finished")}});
    classes->insert_one(Document{{QStringLiteral("center_id"), oid}});

    const QMap<QString, qint64> stats = service.get_center_stats(id);
    EXPECT_EQ(stats.size(), 15);
    EXPECT_EQ(stats[QStringLiteral("total_students")], 2);
    EXPECT_EQ(stats[QStringLiteral("active_students")], 1);
    EXPECT_EQ(stats[QStringLiteral("left_students")], 1);
    EXPECT_EQ(stats[QStringLiteral("total_classes")], 2);
    EXPECT_EQ(stats[QStringLiteral("active_classes")], 1);
    // With a campus given, only the student filed under it is counted.
    EXPECT_EQ(service.get_center_stats(id, campus.hex())[QStringLiteral("total_students")], 1);
    const QMap<QString, qint64> none = service.get_center_stats(QStringLiteral("không-phải-id"));
    // A malformed id gives the same 15 figures, each zero, so a caller can read any of them
    // without a special case. The size is checked first, as the loop would also pass on an empty
    // map.
    EXPECT_EQ(none.size(), 15);
    for (const qint64 value : none)
        EXPECT_EQ(value, 0);
}

}  // namespace

namespace {

// Records of one center made before it had campuses, and one of another center.
struct SeededRecords {
    // Each of these had no campus and must end up under the default one. The collection is kept
    // beside the id because the check afterwards has to look in the right place.
    std::vector<std::pair<QString, ObjectId>> placed;  // collection and id
    // Kept apart because a holiday without a campus applies to all of them, so the upgrade must
    // leave it as it is.
    ObjectId holiday;
    // Also without a campus, but of another center, to show that the upgrade stays within its own.
    ObjectId foreign_student;
};

}  // namespace

TEST_F(CenterServiceTest, UpgradeFilesTheRecordsOfNoCampusUnderTheDefaultCampus) {
    const QString id = add_center(QStringLiteral("Sao Mai"), false);
    const QString admin = add_user(QStringLiteral("admin"), UserRole::CENTER_ADMIN, id);
    const ObjectId center = *to_object_id(QStringView(id));
    const ObjectId elsewhere = new_id();
    SeededRecords seeded;
    // Inserts a bare document of the center with an id of its own and returns that id. The extra
    // fields are laid over it, which is how a test gives a record a null, empty or real campus.
    const auto seed = [&](const QString& collection, const Document& extra = {}) {
        Document doc{{QStringLiteral("_id"), new_id()}, {QStringLiteral("center_id"), center}};
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        server_collection(collection)->insert_one(doc);
        return doc[u"_id"].as_object_id();
    };
    for (const char* name : {"students", "classrooms", "tuition_bills", "teacher_profiles", "staff_profiles",
                             "rooms", "inventory_products", "expenses", "attendance_sessions"})
        seeded.placed.emplace_back(QString::fromLatin1(name), seed(QString::fromLatin1(name)));
    // No campus can be stored in three ways: the nine collections above lack the field, this
    // record holds null, and the next an empty text. All three have to be treated alike.
    seeded.placed.emplace_back(QStringLiteral("grade_entries"),
                               seed(QStringLiteral("grade_entries"), Document{{"branch_id", Value()}}));
    seeded.placed.emplace_back(QStringLiteral("placement_records"),
                               seed(QStringLiteral("placement_records"), Document{{"branch_id", ""}}));
    // Already filed under a campus, so the upgrade must not move it.
    const ObjectId already = seed(QStringLiteral("students"), Document{{"branch_id", elsewhere}});
    seeded.holiday = seed(QStringLiteral("holidays"));
    seeded.foreign_student = new_id();
    server_collection(QStringLiteral("students"))
        ->insert_one(
            Document{{"_id", seeded.foreign_student}, {"center_id", *to_object_id(QStringView(center_b))}});
    const auto branch_of = [&](const QString& collection, const ObjectId& doc) {
        return server_collection(collection)->find_one(Document{{"_id", doc}})->value(u"branch_id");
    };

    // The upgrade stops at the bills; nothing is flagged, and a second run finishes it.
    FileServerFaults::fail_next_writes(1, QStringLiteral("tuition_bills"));
    // A database failure during the filing comes out as an exception, not as a failed result, so a
    // caller has to be ready for both.
    EXPECT_THROW(service.upgrade_to_multi_campus(id, operator_actor), DatabaseError);
    FileServerFaults::clear();
    // The flag must still be unset after the failure. Had it been set, the second run would be
    // refused as already upgraded, and the remaining records would stay without a campus.
    EXPECT_FALSE(stored(id)[u"multi_campus"].truthy());
    ASSERT_TRUE(service.upgrade_to_multi_campus(id, operator_actor).ok);
    // Two runs still leave one campus, so the retry does not add another. It is fetched here to
    // compare each record with it.
    ASSERT_EQ(server_collection(QStringLiteral("branches"))->count_documents({}), 1);
    const Value main = server_collection(QStringLiteral("branches"))->find_one({})->value(u"_id");

    for (const auto& [collection, doc] : seeded.placed)
        EXPECT_EQ(branch_of(collection, doc), main) << collection.toStdString();
    // The student with a campus of its own was not moved, although it belongs to the same center.
    EXPECT_EQ(branch_of(QStringLiteral("students"), already), Value(elsewhere));
    EXPECT_TRUE(branch_of(QStringLiteral("holidays"), seeded.holiday).is_null())
        << "a holiday for every campus";
    EXPECT_TRUE(branch_of(QStringLiteral("students"), seeded.foreign_student).is_null());
    EXPECT_EQ(server_collection(USERS)
                  ->find_one(Document{{"_id", *to_object_id(QStringView(admin))}})
                  ->value(u"branch_id"),
              main);
    // The administrator, bound to the default campus, still counts its records.
    EXPECT_EQ(service.get_center_stats(id, main.text()).value(QStringLiteral("total_students")), 1);
}
