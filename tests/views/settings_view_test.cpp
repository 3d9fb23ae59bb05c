/*
 * Drives the settings page through its buttons and fields and checks what the user is told, what
 * lands in the local settings file and what the page shows afterwards. Outside effects go through
 * replaceable hooks: a backup service factory, a folder chooser, recorded message boxes and, in
 * one test, a fake platform. The hooks and the theme colours outlive a test, so TearDown puts them
 * back. A backup finishes some time after the click, so run_backup waits for the page's signal
 * before a test reads the last box.
 */
#include "views/settings/settings_view.h"

#include "config/app_config.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "services/background_worker.h"
#include "support/fake_platform.h"
#include "views/data_folder_dialog.h"
#include "views/schedule_view_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <stdexcept>

namespace {

// Answers backup_now with what the test queued: a result, or an error thrown.
class ScriptedBackupService : public AutoBackupService {
public:
    // Static because the page gets its service from a factory and the test has no handle on the
    // object. Fill it before starting a backup: calling an empty std::function throws
    // std::bad_function_call.
    static inline std::function<ServiceResult()> answer;
    bool can_backup(const ActorScope&) const override { return true; }
    ServiceResult auto_backup_if_needed(const ActorScope&, const QString&, const QString&) override {
        return ServiceResult::failure(AUTO_BACKUP_NOT_AVAILABLE);
    }
    ServiceResult backup_now(const ActorScope&, const QString&, const QString&) override { return answer(); }
};

class SettingsViewTest : public ScheduleFixture {
protected:
    void SetUp() override {
        ScheduleFixture::SetUp();
        add_user(QStringLiteral("op"), UserRole::SUPER_ADMIN);
    }
    void TearDown() override {
        page.reset();
        set_auto_backup_service_factory({});
        // The choosers installed below capture the fixture or a local of the test, so none may
        // stay installed after the test.
        set_folder_chooser({});
        apply_theme_colors(DEFAULT_THEME);
        ScheduleFixture::TearDown();
    }
    void open_page(const QString& username = QStringLiteral("chu")) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<SettingsView>(auth);
        page->refresh();
    }
    void use_data_folder() { ASSERT_TRUE(FileManager::instance().set_data_folder(data_root()).ok); }
    QString data_root() const { return root() + QStringLiteral("/data"); }
    // Presses "Sao lưu ngay" and waits for the answer box.
    // The job's thread frees the slot just after its answer is sent.
    static bool slot_free() {
        // Finds out whether the slot is free by taking it and giving it straight back. After a
        // failed try nothing is released, because the slot then belongs to a running job.
        if (!try_acquire_heavy(MANUAL_BACKUP_JOB))
            return false;
        release_heavy(MANUAL_BACKUP_JOB);
        return true;
    }
    void run_backup() {
        // An earlier run can signal its end before its thread has released the slot, and a click
        // in that gap would be refused as busy. The spy is created before the click so that the
        // signal cannot be missed.
        ASSERT_TRUE(wait_until(slot_free));
        QSignalSpy done(page.get(), &SettingsView::backup_finished);
        page->backup_button()->click();
        EXPECT_FALSE(page->backup_button()->isEnabled());
        ASSERT_TRUE(wait_until([&] { return done.count() > 0; }));
        EXPECT_TRUE(page->backup_button()->isEnabled());
    }

    std::unique_ptr<SettingsView> page;
};

TEST_F(SettingsViewTest, BackupIsRefusedWhileAnotherHeavyJobRunsAndTheButtonComesBackAfterEveryEnd) {
    use_data_folder();
    set_auto_backup_service_factory([] { return std::make_unique<ScriptedBackupService>(); });
    open_page();
    ASSERT_NE(page->backup_button(), nullptr);

    // The test holds the slot under another job's name, so the click meets a busy slot without a
    // real sync. It must be released before run_backup, which waits for a free slot.
    ASSERT_TRUE(try_acquire_heavy(SQLITE_SYNC_JOB));
    page->backup_button()->click();
    EXPECT_EQ(boxes().last(),
              QStringLiteral("Đang bận: Đang có đồng bộ hoặc sao lưu chạy nền. Thử lại sau vài phút."));
    EXPECT_TRUE(page->backup_button()->isEnabled());
    release_heavy(SQLITE_SYNC_JOB);

    // A lambda that just throws would return void, so the return type is spelled out. A thrown
    // error gets the words "Sao lưu thất bại" twice in the box, a returned failure gets them once,
    // as the next case shows.
    ScriptedBackupService::answer = []() -> ServiceResult { throw std::runtime_error("ổ đĩa đầy"); };
    run_backup();
    EXPECT_EQ(boxes().last(), QStringLiteral("Sao lưu thất bại: Sao lưu thất bại: ổ đĩa đầy"));

    ScriptedBackupService::answer = [] { return ServiceResult::failure(QStringLiteral("Không ghi được.")); };
    run_backup();
    EXPECT_EQ(boxes().last(), QStringLiteral("Sao lưu thất bại: Không ghi được."));

    const QString folder = data_root() + QStringLiteral("/backups/TT01/Nam_2026");
    // folder is copied into the lambda because answer is static and outlives this test body.
    ScriptedBackupService::answer = [folder] {
        ServiceResult result = ServiceResult::success(QStringLiteral("Đã sao lưu."));
        result.path = folder;
        return result;
    };
    run_backup();
    EXPECT_EQ(boxes().last(), QStringLiteral("Sao lưu thành công: Đã sao lưu."));
    EXPECT_EQ(page->last_backup_path(), folder);
    EXPECT_TRUE(wait_until(slot_free)) << "the slot is free again";
}

TEST_F(SettingsViewTest, OperatorWithoutCenterIsToldWhichCenterIsMissing) {
    open_page(QStringLiteral("op"));
    ASSERT_NE(page->backup_button(), nullptr);
    // Folder and center are both missing here and the box names the folder, so that check comes
    // first. Once the folder is set, without a refresh of the page, the missing center is reported
    // at the end of the job.
    page->backup_button()->click();
    EXPECT_EQ(boxes().last(),
              QStringLiteral("Chưa cấu hình: Vui lòng chọn thư mục dữ liệu trước khi sao lưu."));

    use_data_folder();
    run_backup();
    EXPECT_EQ(boxes().last(), QStringLiteral("Sao lưu thất bại: Không xác định được trung tâm cần sao lưu."));
    page->open_backup_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Không xác định được trung tâm."));

    open_page(QStringLiteral("nv"));
    EXPECT_EQ(page->backup_button(), nullptr) << "staff get no backup group";
}

TEST_F(SettingsViewTest, BackupFolderIsThisYearsWhenThereIsOneElseTheCentersCreatedOnDemand) {
    FakePlatformScope fake;
    use_data_folder();
    open_page();
    const QString center_dir = data_root() + QStringLiteral("/backups/TT01");
    // TT01 does not exist yet, so this click has to create it; once Nam_2026 exists below it, the
    // same button opens that instead.
    page->open_backup_button()->click();
    EXPECT_TRUE(QFileInfo(center_dir).isDir());
    ASSERT_EQ(fake->opened_files.size(), 1);
    EXPECT_EQ(fake->opened_files.last(), center_dir);

    const QString year_dir = center_dir + QStringLiteral("/Nam_2026");
    ASSERT_TRUE(QDir().mkpath(year_dir));
    page->open_backup_button()->click();
    EXPECT_EQ(fake->opened_files.last(), year_dir);
}

TEST_F(SettingsViewTest, DataFolderIsSavedToThisMachineAndAnUnsavedChoiceIsDropped) {
    open_page();
    EXPECT_EQ(page->data_folder_edit()->text(), QString());
    EXPECT_EQ(page->data_folder_edit()->placeholderText(), QStringLiteral("Chưa cấu hình"));
    page->save_data_folder();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Vui lòng chọn thư mục dữ liệu."));

    set_folder_chooser([this](QWidget*, const QString&, const QString&) { return data_root(); });
    page->browse_data_folder();
    // refresh() reads the stored folder again, which is still empty, so the browsed path is lost
    // unless save_data_folder has run.
    page->refresh();
    EXPECT_EQ(page->data_folder_edit()->text(), QString()) << "a browsed folder is not kept unsaved";

    page->browse_data_folder();
    page->save_data_folder();
    EXPECT_TRUE(boxes().last().startsWith(QStringLiteral("Thành công: ")));
    EXPECT_EQ(AppConfig::load().value(u"data_folder").text(), data_root());
    EXPECT_TRUE(server_collection(QStringLiteral("settings"))->find({}).empty());
}

TEST_F(SettingsViewTest, DefaultColoursAreAppliedAndSavedAtOnceAndMenuModeIsSaved) {
    apply_theme_colors(
        Theme{QStringLiteral("#112233"), QStringLiteral("#445566"), QStringLiteral("#F0F0F0")});
    open_page();
    EXPECT_EQ(page->swatch(0)->text(), QStringLiteral("#112233"));
    page->restore_default_theme();
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Đã khôi phục màu giao diện mặc định."));
    const Document saved = AppConfig::load().value(u"ui_theme").as_document();
    EXPECT_EQ(saved.value(u"primary").text(), QStringLiteral("#007ACC"));
    EXPECT_EQ(saved.value(u"accent").text(), QStringLiteral("#F88820"));
    EXPECT_EQ(saved.value(u"content_bg").text(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(current_theme(), DEFAULT_THEME);
    EXPECT_EQ(page->swatch(0)->text(), QStringLiteral("#007ACC"));

    EXPECT_TRUE(page->fixed_option()->isChecked());
    QSignalSpy modes(page.get(), &SettingsView::sidebar_mode_changed);
    page->auto_option()->setChecked(true);
    page->save_sidebar_mode();
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Đã lưu chế độ: Menu ẩn hiện."));
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.first().first().toString(), QStringLiteral("auto"));
    EXPECT_EQ(AppConfig::load().value(u"sidebar_mode").text(), QStringLiteral("auto"));
    // A new page shows the saved mode without refresh(), so the constructor reads it.
    EXPECT_TRUE(SettingsView(auth).auto_option()->isChecked());
}

// A folder chosen or a menu mode ticked and not saved is not lost by leaving
// the page: the user saves both, drops both or stays.
TEST_F(SettingsViewTest, LeavingWithUnsavedSettingsAsksToSaveDropOrStay) {
    use_data_folder();
    const QString other = root() + QStringLiteral("/other");
    set_folder_chooser([&other](QWidget*, const QString&, const QString&) { return other; });
    struct Case {
        QString answer;
        bool leaves;
        QString folder_after;  // what the page shows afterwards
        QString saved_mode;
    };
    // The order matters: the last case writes the folder and the mode to the settings file, and
    // the first two expect no saved mode.
    const std::vector<Case> cases{
        {QStringLiteral("Ở lại"), false, other, QString()},
        {QStringLiteral("Bỏ thay đổi"), true, data_root(), QString()},
        {QStringLiteral("Lưu cài đặt"), true, other, QStringLiteral("auto")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        open_page();
        EXPECT_TRUE(page->confirm_leave());  // nothing changed yet
        EXPECT_EQ(boxes_titled(QStringLiteral("Thay đổi chưa lưu")), 0);
        page->browse_data_folder();
        page->auto_option()->setChecked(true);
        ASSERT_TRUE(page->has_unsaved_changes());
        MessageBoxSeam::set_next_answer(c.answer);
        EXPECT_EQ(page->confirm_leave(), c.leaves);
        EXPECT_EQ(boxes_titled(QStringLiteral("Thay đổi chưa lưu")), 1);
        EXPECT_EQ(page->data_folder_edit()->text(), c.folder_after);
        // The tick shares the folder's fate: staying or saving keeps other and auto, dropping
        // brings back data_root() and clears the tick.
        EXPECT_EQ(page->auto_option()->isChecked(), c.folder_after == other);
        EXPECT_EQ(AppConfig::load().value(u"sidebar_mode").text(), c.saved_mode);
        EXPECT_EQ(page->has_unsaved_changes(), !c.leaves);
        // Clears the recorded box, so the next pass again counts 0 before leaving and 1 after.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
    }
}

}  // namespace
