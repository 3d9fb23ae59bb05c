/*
 * Checks the prompt that asks for a data folder when no usable one is configured. The folder
 * chooser is replaced by a callback that logs every request and returns a preset answer, and
 * message boxes are recorded by their seam, so no test waits for a person. The tests then compare
 * the prompt's result, the stored setting and the boxes in the order they appeared.
 */
#include "views/data_folder_dialog.h"

#include "config/app_config.h"
#include "files/file_manager.h"
#include "services/settings_service.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct ChooserCall {
    QString title;
    QString start_dir;
};

class DataFolderDialogTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        set_folder_chooser([this](QWidget*, const QString& title, const QString& start_dir) {
            calls.push_back({title, start_dir});
            return answer;
        });
    }

    void TearDown() override {
        // The installed callback captures this fixture. Left in place, a later prompt would call
        // into an object that is gone.
        set_folder_chooser({});
        ServerTest::TearDown();
    }

    static const std::vector<MessageBoxSeam::Shown>& boxes() { return MessageBoxSeam::shown(); }

    QString answer;  // what the folder chooser answers; empty: cancelled
    std::vector<ChooserCall> calls;
};

TEST_F(DataFolderDialogTest, AChosenFolderIsStoredAndConfirmed) {
    answer = root() + QStringLiteral("/Dữ liệu");
    SettingsService settings;

    // The folder in the answer has a space and accented letters in its name, so the path must
    // survive being stored unchanged.
    EXPECT_TRUE(DataFolderDialog::prompt_if_needed(nullptr, settings));

    // Both sides are cleaned, so a different but equivalent spelling of the path does not fail the
    // test.
    EXPECT_EQ(QDir::cleanPath(AppConfig::get_data_folder()), QDir::cleanPath(answer));
    EXPECT_TRUE(settings.is_data_folder_configured());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Chọn thư mục dữ liệu Tesmora"));
    EXPECT_EQ(calls[0].start_dir, home() + QStringLiteral("/Documents/TesmoraData"));
    // The first box is the greeting shown before the chooser, the second reports the outcome.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].kind, MessageBoxSeam::Kind::Information);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Thiết lập thư mục dữ liệu"));
    EXPECT_EQ(boxes()[0].text,
              QStringLiteral("Chào mừng đến với Tesmora!\n\n"
                             "Vui lòng chọn thư mục để lưu trữ dữ liệu (ảnh, video, tài liệu).\n"
                             "Ví dụ: D:\\TesmoraData\\"));
    EXPECT_EQ(boxes()[1].kind, MessageBoxSeam::Kind::Information);
    EXPECT_EQ(boxes()[1].title, QStringLiteral("Thành công"));
    EXPECT_FALSE(boxes()[1].text.isEmpty());
}

TEST_F(DataFolderDialogTest, CancellingOrAnUnusableFolderLeavesNoFolderConfigured) {
    // A regular file where the folder should be: it can never become the data folder.
    const QString blocked = write_file(QStringLiteral("taken"), "x");
    struct Case {
        const char* name;
        QString answer;
        QString title;
        QString text;  // empty: the service's message, whatever it says
    };
    const Case cases[] = {
        {"cancelled",
         {},
         QStringLiteral("Bắt buộc"),
         QStringLiteral("Phải chọn thư mục dữ liệu để sử dụng phần mềm.")},
        {"not a folder", blocked, QStringLiteral("Lỗi"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record must start empty for each case, as the count of 2 below would otherwise
        // include the boxes of the case before.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        answer = c.answer;
        SettingsService settings;

        EXPECT_FALSE(DataFolderDialog::prompt_if_needed(nullptr, settings));

        // Nothing may be stored on failure. The second case relies on it too, since a configured
        // folder would suppress the prompt.
        EXPECT_FALSE(settings.is_data_folder_configured());
        // A greeting and one error: the prompt gives up after a failed attempt and does not ask
        // again in a loop.
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_EQ(boxes()[1].kind, MessageBoxSeam::Kind::Critical);
        EXPECT_EQ(boxes()[1].title, c.title);
        if (c.text.isEmpty()) {
            EXPECT_FALSE(boxes()[1].text.isEmpty());
        } else {
            EXPECT_EQ(boxes()[1].text, c.text);
        }
    }
}

TEST_F(DataFolderDialogTest, AConfiguredFolderIsKeptUntilItDisappears) {
    const QString folder = root() + QStringLiteral("/data");
    // Configured past the dialog, so the first prompt below finds the folder in place and has to
    // stay silent.
    ASSERT_TRUE(FileManager::instance().set_data_folder(folder).ok);
    SettingsService settings;

    EXPECT_TRUE(DataFolderDialog::prompt_if_needed(nullptr, settings));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(calls.empty());

    // The folder was deleted behind the program's back: ask again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    answer = root() + QStringLiteral("/new-data");
    // The same settings object is used again, so the answer has to come from the disk and not from
    // what it found the first time.
    EXPECT_TRUE(DataFolderDialog::prompt_if_needed(nullptr, settings));
    // The silent prompt added no call, so this one is the first.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(QDir::cleanPath(AppConfig::get_data_folder()), QDir::cleanPath(answer));
}

}  // namespace
