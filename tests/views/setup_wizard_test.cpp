/*
 * Clicks through the setup wizard and checks its pages, the settings file it writes and the
 * launchers it makes. WizardDriver finds the controls by object name, while the fixture supplies a
 * fake platform and a scripted folder chooser. The wizard moves from step 0 to the folder at step
 * 1, the launcher boxes at step 2 and the result at step 3. The folder is stored on leaving step
 * 1, and setup is marked done by the click on step 2. Fake platform values must be set before a
 * driver is built, because the wizard's texts are ready straight after construction.
 */
#include "views/setup/setup_wizard.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "support/automatic_dialogs.h"
#include "support/fake_platform.h"
#include "support/server_fixture.h"
#include "views/data_folder_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using Os = Platform::Os;

// Starts with its own blank line, so the text before it must not end in a line break.
const QString SIGN_IN_LINE = QStringLiteral("\n\nĐăng nhập bằng tài khoản quản trị được cấp.");

QString success_text(const QString& list) {
    return QStringLiteral("Tesmora đã sẵn sàng sử dụng.\n\n") + list + SIGN_IN_LINE +
           QStringLiteral("\n\nNhấn Mở Tesmora để vào hệ thống.");
}

QString failure_text(const QString& launcher) {
    return QStringLiteral(
               "Tesmora đã được cấu hình nhưng không tạo được shortcut.\nBạn vẫn có thể mở ứng dụng từ ") +
           launcher + u'.' + SIGN_IN_LINE;
}

// The settings file as written, not as the program reads it back.
QJsonObject config_file() {
    QFile file(AppConfig::config_path());
    // A missing file or broken JSON both give an empty object. A lookup then yields an undefined
    // value, which differs from both true and false, so the checks fail without a crash.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

Platform::CommandResult finished(int exit_code) {
    Platform::CommandResult result;
    result.started = true;
    result.exit_code = exit_code;
    return result;
}

// One wizard with handles on the controls a person uses.
struct WizardDriver {
    // Must stay the first member: the pointers below are initialised in order of declaration and
    // search this wizard. They belong to it and go with it.
    SetupWizard wizard;
    QPushButton* back = wizard.findChild<QPushButton*>(QStringLiteral("setupBackButton"));
    QPushButton* next = wizard.findChild<QPushButton*>(QStringLiteral("setupNextButton"));
    QPushButton* browse = wizard.findChild<QPushButton*>(QStringLiteral("setupBrowseButton"));
    QLineEdit* folder = wizard.findChild<QLineEdit*>(QStringLiteral("setupFolderEdit"));
    QCheckBox* desktop = wizard.findChild<QCheckBox*>(QStringLiteral("setupDesktopCheck"));
    QCheckBox* menu = wizard.findChild<QCheckBox*>(QStringLiteral("setupMenuCheck"));
    QLabel* finish = wizard.findChild<QLabel*>(QStringLiteral("setupFinishText"));

    // findChild gives null when a name or type does not match, so a test asserts this before it
    // touches a control.
    bool complete() const { return back && next && browse && folder && desktop && menu && finish; }
};

class SetupWizardTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        fake->home = home();
        fake->exe_dir = program_dir();
        // Records where the chooser was asked to start. The answer is empty until a test sets it,
        // and an empty path counts as cancelling.
        set_folder_chooser([this](QWidget*, const QString&, const QString& start_dir) {
            chooser_starts << start_dir;
            return chooser_answer;
        });
    }

    void TearDown() override {
        set_folder_chooser({});
        ServerTest::TearDown();
    }

    // The blank and the accented letters check that such a path survives the trip through the
    // field and the settings file.
    QString data_folder() const { return root() + QStringLiteral("/Dữ liệu Tesmora"); }

    FakePlatformScope fake;
    QString chooser_answer;
    QStringList chooser_starts;
};

TEST_F(SetupWizardTest, AFullRunStoresTheFolderMarksSetupAndMakesTheLaunchers) {
    WizardDriver d;
    ASSERT_TRUE(d.complete());
    EXPECT_EQ(d.wizard.windowTitle(), APP_TITLE + QStringLiteral(" – Cài đặt"));
    EXPECT_EQ(d.folder->text(), home() + QStringLiteral("/Documents/TesmoraData"));

    struct Expected {
        int step;
        bool back_enabled;
        QString next_text;
    };
    // Back is enabled at steps 1 and 2 but not at 0, where nothing comes before, nor at 3, where
    // the installation has already run.
    const auto expect_nav = [&](const Expected& e) {
        SCOPED_TRACE(e.step);
        EXPECT_EQ(d.wizard.current_step(), e.step);
        EXPECT_EQ(d.back->isEnabled(), e.back_enabled);
        EXPECT_EQ(d.back->isHidden(), !e.back_enabled) << "a back button that does nothing is not shown";
        EXPECT_EQ(d.next->text(), e.next_text);
        EXPECT_TRUE(d.next->isEnabled());
    };
    expect_nav({0, false, QStringLiteral("Tiếp tục")});
    d.next->click();
    expect_nav({1, true, QStringLiteral("Tiếp tục")});
    // Surrounding blanks are not part of the folder.
    d.folder->setText(QStringLiteral("  ") + data_folder() + QStringLiteral(" \t"));
    d.next->click();
    expect_nav({2, true, QStringLiteral("Cài đặt")});
    EXPECT_TRUE(d.desktop->isChecked());
    EXPECT_TRUE(d.menu->isChecked());
    // The installation runs inside this click, so its files and settings can be checked right
    // after.
    d.next->click();
    expect_nav({3, false, QStringLiteral("Mở Tesmora")});

    const QString desktop_launcher = home() + QStringLiteral("/Desktop/tesmora.desktop");
    const QString menu_launcher = home() + QStringLiteral("/.local/share/applications/tesmora.desktop");
    EXPECT_TRUE(QFileInfo(desktop_launcher).isFile());
    EXPECT_TRUE(QFileInfo(menu_launcher).isFile());
    // The two launchers share a name; each line says where it went.
    EXPECT_EQ(d.finish->text(), success_text(QStringLiteral("• tesmora.desktop — trong ") + home() +
                                             QStringLiteral("/Desktop\n• tesmora.desktop — trong ") + home() +
                                             QStringLiteral("/.local/share/applications")));

    const QJsonObject config = config_file();
    EXPECT_EQ(config.value(QStringLiteral("setup_completed")), QJsonValue(true));
    // cleanPath evens out redundant separators, so the check compares the folder and not its
    // spelling.
    EXPECT_EQ(QDir::cleanPath(config.value(QStringLiteral("data_folder")).toString()), data_folder());
    EXPECT_EQ(config.value(QStringLiteral("shortcuts_created")), QJsonValue(true));
    EXPECT_TRUE(QFileInfo(data_folder()).isDir());

    d.next->click();
    EXPECT_EQ(d.wizard.result(), QDialog::Accepted);
}

TEST_F(SetupWizardTest, TheFinishPageNamesWhatTheInstallationMade) {
    struct Case {
        const char* name;
        Os os;
        bool desktop;
        bool menu;
        int exit_code;  // of every command the installer runs
        QString finish;
        bool shortcuts_created;
    };
    // shortcuts_created is true with no box ticked as well: it tells that nothing asked for has
    // failed, not that a file exists.
    const Case cases[] = {
        {"no box ticked", Os::Linux, false, false, 0, success_text(QStringLiteral("• Không tạo shortcut")),
         true},
        {"Windows, both made", Os::Windows, true, true, 0,
         success_text(QStringLiteral("• Tesmora.lnk — trong ") + home() +
                      QStringLiteral("/Desktop\n• Tesmora.lnk — trong ") + home() +
                      QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesmora")),
         true},
        {"Windows, PowerShell refused", Os::Windows, true, true, 1,
         failure_text(QStringLiteral("Tesmora.exe")), false},
        {"macOS, Finder refused", Os::MacOS, true, true, 1, failure_text(QStringLiteral("Tesmora.app")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a true left by an earlier case would satisfy the checks even if this pass
        // wrote nothing.
        QFile::remove(AppConfig::config_path());
        fake->os_value = c.os;
        // On macOS the program sits inside an .app bundle. The other cases set an empty path,
        // since the fake keeps its values from pass to pass.
        fake->exe_file =
            c.os == Os::MacOS ? root() + QStringLiteral("/Tesmora.app/Contents/MacOS/tesmora") : QString();
        fake->command_handler = [&](const FakePlatform::Command&) { return finished(c.exit_code); };

        WizardDriver d;
        ASSERT_TRUE(d.complete());
        if (c.os == Os::MacOS) {
            EXPECT_EQ(d.menu->text(), QStringLiteral("Thêm vào Applications (Launchpad & Spotlight)"));
        }
        d.next->click();
        d.folder->setText(data_folder());
        d.next->click();
        ASSERT_EQ(d.wizard.current_step(), 2);
        d.desktop->setChecked(c.desktop);
        d.menu->setChecked(c.menu);
        d.next->click();

        EXPECT_EQ(d.wizard.current_step(), 3);
        EXPECT_EQ(d.finish->text(), c.finish);
        EXPECT_EQ(d.next->text(), QStringLiteral("Mở Tesmora"));
        // Setup counts as done even when no launcher could be made.
        const QJsonObject config = config_file();
        EXPECT_EQ(config.value(QStringLiteral("setup_completed")), QJsonValue(true));
        EXPECT_EQ(config.value(QStringLiteral("shortcuts_created")), QJsonValue(c.shortcuts_created));
    }
}

TEST_F(SetupWizardTest, AFolderThatCannotBeStoredEndsOnTheFinishPageWithClose) {
    // A plain file already has this name, so no folder can be created there.
    const QString blocked = write_file(QStringLiteral("taken"), "x");
    WizardDriver d;
    ASSERT_TRUE(d.complete());
    d.next->click();
    d.folder->setText(blocked);
    d.next->click();

    // The wizard jumps from step 1 to 3, so no launcher is offered for a setup that could not be
    // stored.
    EXPECT_EQ(d.wizard.current_step(), 3);
    EXPECT_TRUE(d.finish->text().startsWith(QStringLiteral("Không thể lưu thư mục dữ liệu:\n")))
        << d.finish->text().toStdString();
    // Some reason must follow the heading; its wording is left open.
    EXPECT_GT(d.finish->text().size(), QStringLiteral("Không thể lưu thư mục dữ liệu:\n").size());
    EXPECT_EQ(d.next->text(), QStringLiteral("Đóng"));
    EXPECT_FALSE(d.back->isEnabled());

    d.next->click();
    // Closing after a failure also counts as accepted, so result() does not tell whether setup
    // worked; is_setup_completed() does.
    EXPECT_EQ(d.wizard.result(), QDialog::Accepted);
    EXPECT_FALSE(AppConfig::is_setup_completed());
    EXPECT_TRUE(AppConfig::get_data_folder().isEmpty());
}

TEST_F(SetupWizardTest, FolderStepBrowsingEmptyFieldAndGoingBack) {
    WizardDriver d;
    ASSERT_TRUE(d.complete());
    d.next->click();

    // Cancelling the chooser changes nothing; a choice replaces the text.
    d.browse->click();
    EXPECT_EQ(d.folder->text(), home() + QStringLiteral("/Documents/TesmoraData"));
    chooser_answer = data_folder();
    d.folder->clear();
    d.browse->click();
    EXPECT_EQ(d.folder->text(), data_folder());
    // The first browse started at the path in the field, the second at the home folder because the
    // field had been cleared.
    EXPECT_EQ(chooser_starts,
              QStringList({home() + QStringLiteral("/Documents/TesmoraData"), QDir::homePath()}));

    // A blank field keeps the wizard where it is, without a word.
    d.folder->setText(QStringLiteral("   "));
    d.next->click();
    EXPECT_EQ(d.wizard.current_step(), 1);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    d.folder->setText(data_folder());
    // This click stores the folder. Going back and closing do not undo it, which the last check
    // relies on.
    d.next->click();
    ASSERT_EQ(d.wizard.current_step(), 2);
    d.back->click();
    EXPECT_EQ(d.wizard.current_step(), 1);
    d.back->click();
    EXPECT_EQ(d.wizard.current_step(), 0);
    EXPECT_FALSE(d.back->isEnabled());

    // Closing the window ends the wizard not accepted; the folder stays stored.
    d.wizard.reject();
    EXPECT_EQ(d.wizard.result(), QDialog::Rejected);
    EXPECT_FALSE(AppConfig::is_setup_completed());
    EXPECT_EQ(QDir::cleanPath(AppConfig::get_data_folder()), data_folder());
}

}  // namespace

TEST_F(SetupWizardTest, EachPlatformNamesTheMenuItReallyUses) {
    struct Case {
        Os os;
        const char* menu;
        const char* foreign;  // a word that must not appear on that platform
    };
    const Case cases[] = {
        {Os::Linux, "Thêm vào menu ứng dụng (tìm kiếm được trong danh sách ứng dụng)", "Windows"},
        {Os::Windows, "Thêm vào menu Start (tìm kiếm được trong Windows)", "macOS"},
        {Os::MacOS, "Thêm vào Applications (Launchpad & Spotlight)", "Windows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        fake->os_value = c.os;
        WizardDriver d;
        ASSERT_TRUE(d.complete());
        EXPECT_EQ(d.menu->text(), QString::fromUtf8(c.menu));
        // findChildren walks the object tree whether or not a widget is showing, so the labels of
        // later pages are searched too. Check boxes are not labels, which is why the menu text is
        // compared on its own above.
        for (QLabel* label : d.wizard.findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QString::fromUtf8(c.foreign))) << label->text().toStdString();
        // Linux has two foreign terms, and the table has room for one.
        if (c.os == Os::Linux) {
            for (QLabel* label : d.wizard.findChildren<QLabel*>())
                EXPECT_FALSE(label->text().contains(u"menu Start")) << label->text().toStdString();
        }
    }
}
