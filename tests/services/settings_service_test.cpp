/*
 * Checks how settings are saved and read back, using the fixture's server database: a test writes
 * through the service, then compares what the service returns with the raw settings and audit-log
 * records. A setting is identified by its key together with a center, or by its key alone when it
 * holds for the whole deployment. The data folder takes another path, into the machine's own
 * configuration instead of the shared collection. Successful saves leave an audit entry and
 * refused or failed ones leave none, so several tests count that collection.
 */
#include "services/settings_service.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/file_server/file_server.h"
#include "files/file_manager.h"
#include "support/collections.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {}  // namespace

class SettingsServiceTest : public ServerTest {
protected:
    // Filters on the key alone and bypasses the service, so the result shows every scope that
    // stored the key: two records for "k" mean one for a center and one for the deployment.
    std::vector<Document> records(const QString& key) {
        return server_collection(SETTINGS)->find(Document{{QStringLiteral("key"), key}});
    }
    qint64 audit_count() { return server_collection(AUDIT_LOGS)->count_documents({}); }
};

TEST_F(SettingsServiceTest, SettingTwiceKeepsOneRecordWithTheNewValue) {
    // The clock reads this variable by reference, so adding 60'000 later moves the service's time
    // on by a minute without installing a second clock.
    qint64 now_ms = 1'800'000'000'000;
    const ScopedClock clock([&now_ms] { return now_ms; });
    SettingsService service;
    EXPECT_TRUE(service.get_setting(QStringLiteral("custom_semesters"), center_a).is_null());

    const ServiceResult first = service.set_setting(QStringLiteral("custom_semesters"), Array{"HK1"},
                                                    center_a, user_id, QStringLiteral("Lan"));
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.message, QStringLiteral("Lưu cài đặt thành công."));
    now_ms += 60'000;
    // This save names no user, yet it is audited like the first: two entries are expected below.
    EXPECT_TRUE(service.set_setting(QStringLiteral("custom_semesters"), Array{"HK1", "HK2"}, center_a).ok);

    const auto stored = records(QStringLiteral("custom_semesters"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][u"value"], Value(Array{"HK1", "HK2"}));
    EXPECT_EQ(stored[0][u"center_id"], Value(*to_object_id(QStringView(center_a))));
    // The first save sets created_at and the second leaves it alone; only updated_at moves, to
    // 60'000 ms later. A save that deleted and inserted again would lose the first time.
    EXPECT_EQ(stored[0][u"created_at"].as_date_time().msecs(), 1'800'000'000'000);
    EXPECT_EQ(stored[0][u"updated_at"].as_date_time().msecs(), 1'800'000'060'000);
    EXPECT_EQ(service.get_setting(QStringLiteral("custom_semesters"), center_a), Value(Array{"HK1", "HK2"}));

    // Sorting by creation time puts the first save, the one made by Lan, into entries[0].
    const auto entries =
        server_collection(AUDIT_LOGS)->find({}, {.projection = {}, .sort = {{"created_at", 1}}});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0][u"action"], Value(QStringLiteral("Cập nhật cài đặt: custom_semesters")));
    EXPECT_EQ(entries[0][u"module"], Value("settings"));
    EXPECT_EQ(entries[0][u"user_name"], Value("Lan"));
    EXPECT_EQ(entries[0][u"center_id"], Value(*to_object_id(QStringView(center_a))));
}

TEST_F(SettingsServiceTest, PerCenterAndDeploymentWideKeysAreSeparateRecords) {
    SettingsService service;
    ASSERT_TRUE(service.set_setting(QStringLiteral("k"), "center", center_a).ok);
    ASSERT_TRUE(service.set_setting(QStringLiteral("k"), "global").ok);
    EXPECT_EQ(records(QStringLiteral("k")).size(), 2u);
    EXPECT_EQ(service.get_setting(QStringLiteral("k"), center_a), Value("center"));
    EXPECT_EQ(service.get_setting(QStringLiteral("k")), Value("global"));
    // A center without its own record gets null. The deployment-wide value is not used as a
    // fallback, so callers have to ask for it themselves.
    EXPECT_TRUE(service.get_setting(QStringLiteral("k"), center_b).is_null());
    // An invalid center id reads and writes the deployment-wide record.
    EXPECT_EQ(service.get_setting(QStringLiteral("k"), QStringLiteral("bad")), Value("global"));
    ASSERT_TRUE(service.set_setting(QStringLiteral("k"), "via bad id", QStringLiteral("bad")).ok);
    EXPECT_EQ(records(QStringLiteral("k")).size(), 2u);
    EXPECT_EQ(service.get_setting(QStringLiteral("k")), Value("via bad id"));
}

TEST_F(SettingsServiceTest, SettingCountsForItsCenterOrTheSignedInCenter) {
    // The signed-in center differs from the one passed below, which tells the two version counters
    // apart.
    set_hybrid_session(user_id, center_b);
    SettingsService service;
    service.set_setting(QStringLiteral("custom_school_years"), Array{"2026-2027"}, center_a);
    EXPECT_EQ(server_version(center_a), 1);
    service.set_setting(QStringLiteral("data_folder"), "/x");
    // Without a center argument the change counts for the session's center. The value 1 also shows
    // that the save for center_a did not count here, or this would be 2.
    EXPECT_EQ(server_version(center_b), 1);
}

TEST_F(SettingsServiceTest, FailedSaveIsAnsweredLoggedAndNotAudited) {
    // Only the settings collection fails, and only once. An audit write would still succeed, so
    // the count of 0 below means that the service did not attempt one.
    FileServerFaults::fail_next_writes(1, SETTINGS);
    LogCapture log;
    const ServiceResult result = SettingsService().set_setting(QStringLiteral("k"), "v", center_a);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Lỗi khi lưu cài đặt: ")))
        << qPrintable(result.message);
    EXPECT_GT(result.message.size(), QStringLiteral("Lỗi khi lưu cài đặt: ").size());
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Settings save error: ")));
    EXPECT_EQ(audit_count(), 0);
    EXPECT_TRUE(records(QStringLiteral("k")).empty());
}

TEST_F(SettingsServiceTest, RefusedDataFolderStoresNothing) {
    // A file where the folder should go: the file manager cannot create it.
    const QString blocker = write_file(QStringLiteral("blocker"), "x");
    SettingsService service;
    const ServiceResult result = service.set_data_folder(blocker + QStringLiteral("/data"), user_id, "Lan");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_TRUE(records(QStringLiteral("data_folder")).empty());
    EXPECT_EQ(audit_count(), 0);
    EXPECT_FALSE(service.is_data_folder_configured());
    EXPECT_EQ(service.get_app_info()[u"data_folder"], Value(QStringLiteral("Chưa cấu hình")));
}

TEST_F(SettingsServiceTest, AcceptedDataFolderIsKeptOnThisMachineOnlyAndAudited) {
    SettingsService service;
    const Document before = service.get_app_info();
    EXPECT_EQ(before.keys(), (QStringList{"app_name", "version", "data_folder"}));
    EXPECT_EQ(before[u"app_name"], Value(APP_NAME));
    EXPECT_EQ(before[u"version"], Value(APP_VERSION));
    // An unset folder has two forms: display text in the app info and an empty string from
    // get_data_folder. The display text must not be used as a path.
    EXPECT_EQ(before[u"data_folder"], Value(QStringLiteral("Chưa cấu hình")));
    EXPECT_TRUE(service.get_data_folder().isEmpty());

    const QString folder = root() + QStringLiteral("/TesmoraData");
    const ServiceResult result = service.set_data_folder(folder, user_id, QStringLiteral("Lan"));
    ASSERT_TRUE(result.ok) << qPrintable(result.message);
    EXPECT_TRUE(service.is_data_folder_configured());
    EXPECT_EQ(service.get_data_folder(), folder);
    EXPECT_EQ(service.get_app_info()[u"data_folder"], Value(folder));

    EXPECT_TRUE(records(QStringLiteral("data_folder")).empty()) << "no shared server key";
    EXPECT_EQ(AppConfig::load().value(u"data_folder"), Value(folder));
    const auto entries = server_collection(AUDIT_LOGS)->find({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][u"action"], Value(QStringLiteral("Thiết lập thư mục dữ liệu: ") + folder));
    EXPECT_EQ(entries[0][u"module"], Value("settings"));
    // The entry names no center, because the folder belongs to the machine and set_data_folder
    // takes no center.
    EXPECT_FALSE(entries[0].contains("center_id"));
}
