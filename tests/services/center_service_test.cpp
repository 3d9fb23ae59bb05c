#include "services/center_service.h"

#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

const QString CENTERS = QStringLiteral("centers");
const QString AUDIT_LOGS = QStringLiteral("audit_logs");

class CenterServiceTest : public ServerTest {
protected:
    Document stored(const QString& id) {
        return *server_collection(CENTERS)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }
    QStringList audit_actions() {
        QStringList actions;
        for (const Document& entry : server_collection(AUDIT_LOGS)->find({}))
            actions.append(entry[u"action"].text());
        return actions;
    }

    const CenterActor operator_actor{user_id, QStringLiteral("Quản trị"), UserRole::SUPER_ADMIN, {}};
    CenterService service;
};

TEST_F(CenterServiceTest, UpdateWritesOnlyTheEditableFields) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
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
    EXPECT_EQ(center[u"code"], Value("TT01"));
    EXPECT_EQ(center[u"is_locked"], Value(false));
    EXPECT_EQ(center[u"multi_campus"], Value(false));
    EXPECT_FALSE(center.contains(u"center_id"));
    EXPECT_EQ(audit_actions(), QStringList{QStringLiteral("Cập nhật trung tâm Sao Mai")});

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
    const QString other = add_center(QStringLiteral("Hoa Sen"), false,
                                     Document{{QStringLiteral("code"), QStringLiteral("HS")}});
    struct Case {
        const char* who;
        std::optional<UserRole> role;
        QString actor_center;
        QString target;
        bool allowed;
    };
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
        const ServiceResult result =
            service.update_center(c.target, Document{{QStringLiteral("website"), name}}, actor);
        EXPECT_EQ(result.ok, c.allowed) << result.message.toStdString();
        EXPECT_EQ(stored(c.target)[u"website"] == Value(name), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(result.message, QStringLiteral("Không có quyền cập nhật trung tâm khác."));
        }
    }
}

TEST_F(CenterServiceTest, ToggleLockIsTheOperatorsAndFlipsTheState) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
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
    EXPECT_EQ(audit_actions(), (QStringList{QStringLiteral("Khóa trung tâm Sao Mai"),
                                            QStringLiteral("Mở khóa trung tâm Sao Mai")}));

    EXPECT_EQ(service.toggle_lock(new_id().hex(), operator_actor).message,
              QStringLiteral("Không tìm thấy trung tâm."));
}

TEST_F(CenterServiceTest, LastReceiptNumberIsStoredTrimmedAndBlankOnesAreIgnored) {
    const QString id = add_center(QStringLiteral("Sao Mai"));
    service.remember_last_receipt_number(id, QStringLiteral("  PT-0001 "));
    EXPECT_EQ(stored(id)[u"last_receipt_number"], Value("PT-0001"));
    service.remember_last_receipt_number(id, QStringLiteral("   "));
    service.remember_last_receipt_number(QString(), QStringLiteral("PT-0002"));
    EXPECT_EQ(stored(id)[u"last_receipt_number"], Value("PT-0001"));
    EXPECT_TRUE(audit_actions().isEmpty());

    FileServerFaults::fail_next_writes(1, CENTERS);
    EXPECT_NO_THROW(service.remember_last_receipt_number(id, QStringLiteral("PT-0003")));
}

TEST_F(CenterServiceTest, AllCentersByNameAndCodesThroughTheService) {
    add_center(QStringLiteral("Cam"), false, Document{{QStringLiteral("code"), QStringLiteral("CAM")}});
    add_center(QStringLiteral("An"), false, Document{{QStringLiteral("code"), QStringLiteral("AN")}});
    QStringList names;
    for (const Document& center : service.get_all_centers())
        names.append(center[u"name"].text());
    EXPECT_EQ(names, (QStringList{QStringLiteral("An"), QStringLiteral("Cam")}));
    EXPECT_EQ(service.allocate_unique_code(QStringLiteral("An"), {}), QStringLiteral("AN2"));
    EXPECT_EQ(service.ensure_unique_code(QStringLiteral("cam"), QStringLiteral("Cam"), {}),
              QStringLiteral("CAM2"));
}

}  // namespace
