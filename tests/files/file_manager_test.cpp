/*
 * Exercises the FileManager singleton on a temporary folder tree: choosing the data folder,
 * copying files in, linking files where they lie, deleting and opening. Most tests first choose a
 * folder through configure_data_folder, then check the returned FileResult (ok, message, info)
 * together with what is on the disk. Messages are compared word for word, so changing one in the
 * manager means changing it here. The manager, the program folder override and the installed
 * platform outlive a single test, so the fixture sets them up again each time and reloads the
 * manager from the settings file.
 */
#include "files/file_manager.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "core/errors.h"
#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FileManagerTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        set_base_dir_override(program_dir());
        auto fake = std::make_unique<FakePlatform>();
        // The raw pointer is taken before ownership moves to install_platform. It lets tests read
        // what the fake recorded and must not be used once TearDown has replaced the platform.
        _platform = fake.get();
        install_platform(std::move(fake));
        // Has to follow the folder override, since the settings file lies in the program folder.
        // Without the reload the singleton would keep the root chosen by the previous test.
        manager().reload_from_config();
    }
    void TearDown() override {
        install_platform(nullptr);
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }

    static FileManager& manager() { return FileManager::instance(); }

    // A data folder set up through the manager, as the wizard does.
    QString configure_data_folder() {
        const QString folder = root() + QStringLiteral("/data");
        const FileResult result = manager().set_data_folder(folder);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return folder;
    }

    // A file of the given size without writing its bytes.
    QString sparse_file(const QString& relative, qint64 size) const {
        // Starts empty and is then extended by resize, so a file at the size limit need not be
        // built in memory.
        const QString path = write_file(relative, {});
        QFile file(path);
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Not owned; install_platform has taken the object over.
    FakePlatform* _platform = nullptr;
};

TEST_F(FileManagerTest, SetDataFolderCreatesTheSubfoldersAndRecordsTheChoice) {
    // Neither "chosen" nor "nested" exists yet, so the missing parents must be created as well.
    const QString folder = root() + QStringLiteral("/chosen/nested/data");
    ASSERT_FALSE(manager().is_configured());

    const FileResult result = manager().set_data_folder(folder);

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("Đã thiết lập thư mục dữ liệu: ") + folder);
    for (const QString& name : DATA_SUBDIRS)
        EXPECT_TRUE(QFileInfo(folder + u'/' + name).isDir()) << name.toStdString();
    // The loop shows that each listed subfolder exists; the count shows that nothing else was
    // created. It has to change together with DATA_SUBDIRS.
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 13);
    EXPECT_EQ(manager().data_root(), folder);
    EXPECT_TRUE(manager().is_configured());
    EXPECT_EQ(AppConfig::get_data_folder(), folder);
    EXPECT_TRUE(QFileInfo::exists(program_dir() + QStringLiteral("/tesmora_config.json")));

    // A new process starts from the recorded folder.
    manager().reload_from_config();
    EXPECT_EQ(manager().data_root(), folder);
}

TEST_F(FileManagerTest, RecordedFolderThatNoLongerExistsLeavesTheManagerUnconfigured) {
    // The setting is written directly because set_data_folder would create the folder.
    AppConfig::save(Document{{QStringLiteral("data_folder"), QString(root() + QStringLiteral("/gone"))}});
    manager().reload_from_config();
    EXPECT_TRUE(manager().data_root().isEmpty());
    EXPECT_FALSE(manager().is_configured());
}

// Follows the store path through its states: the home folder while there is no root, the data
// folder once one is chosen, the same path after a refused change, and the home folder again when
// the recorded folder has gone. Asking for the path must not create anything in the home folder.
TEST_F(FileManagerTest, TheLocalStorePathFollowsTheRootAndFallsBackToTheHomeFolder) {
    const QString home_file = home() + QStringLiteral("/TesmoraData/sqlite/tesmora_local.db");
    EXPECT_EQ(manager().local_store_path(), home_file);
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/TesmoraData")))
        << "starting leaves nothing in the home folder before a folder is chosen";

    const QString folder = configure_data_folder();
    const QString data_file = folder + QStringLiteral("/sqlite/tesmora_local.db");
    EXPECT_EQ(manager().local_store_path(), data_file);
    // Only the folder has to be there; the database file itself is not looked for.
    EXPECT_TRUE(QFileInfo(data_file).dir().exists());

    // A refused folder leaves the root, and so the store, where they were.
    const QString blocker = write_file(QStringLiteral("blocker"), "not a folder");
    EXPECT_FALSE(manager().set_data_folder(blocker + QStringLiteral("/data")).ok);
    EXPECT_EQ(manager().local_store_path(), data_file);

    // A recorded folder that has gone counts as none at the next start.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    manager().reload_from_config();
    EXPECT_EQ(manager().local_store_path(), home_file);
}

TEST_F(FileManagerTest, SetDataFolderReportsAFolderThatCannotBeMade) {
    // A plain file in the middle of the path makes creating the folder fail for every user, root
    // included, which a permission bit would not do.
    const QString blocker = write_file(QStringLiteral("blocker"), "not a folder");
    const FileResult result = manager().set_data_folder(blocker + QStringLiteral("/data"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Không thể tạo thư mục dữ liệu: ")))
        << result.message.toStdString();
    EXPECT_TRUE(manager().data_root().isEmpty());

    // An empty path is refused with the same opening words as a folder that cannot be created, and
    // the root stays empty.
    const FileResult empty = manager().set_data_folder(QString());
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.message.startsWith(QStringLiteral("Không thể tạo thư mục dữ liệu: ")))
        << empty.message.toStdString();
    EXPECT_TRUE(manager().data_root().isEmpty());
}

// The new root is taken before the settings are written, so a failed result does not prove that
// nothing changed. Compare a folder that cannot be created, where the old root stays.
TEST_F(FileManagerTest, SettingsFileFailureIsReportedButTheNewRootStaysInUse) {
    // A folder where the settings file should be makes writing it fail.
    QDir().mkpath(program_dir() + QStringLiteral("/tesmora_config.json"));
    const QString folder = root() + QStringLiteral("/data");

    const FileResult result = manager().set_data_folder(folder);

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Không thể tạo thư mục dữ liệu: ")))
        << result.message.toStdString();
    EXPECT_EQ(manager().data_root(), folder);
    EXPECT_TRUE(manager().is_configured());
}

TEST_F(FileManagerTest, PermissionRefusalsHaveTheirOwnMessages) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file permissions";
    const QString locked = root() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    // Without the write bit the folder can still be entered and listed, but "data" cannot be
    // created in it. That must give the permission message and not the general one.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(manager().set_data_folder(locked + QStringLiteral("/data")).message,
              QStringLiteral("Không có quyền ghi vào thư mục đã chọn."));

    const QString folder = configure_data_folder();
    // Locked only after the data folder has been set up, so the manager counts as configured and
    // the refusal comes from the copy itself.
    QFile::setPermissions(folder + QStringLiteral("/documents"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString source = write_file(QStringLiteral("in/a.pdf"), "pdf");
    EXPECT_EQ(manager().save_file(source, QStringLiteral("document")).message,
              QStringLiteral("Không có quyền ghi file vào thư mục dữ liệu."));
    // Write permission is given back so that whatever is done with the tree after the test is not
    // refused.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder + QStringLiteral("/documents"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A file of exactly MAX_FILE_SIZE is accepted and one byte more is refused, for copying in as well
// as for linking.
TEST_F(FileManagerTest, SizeLimitIsInclusive) {
    configure_data_folder();
    const struct {
        qint64 size;
        bool ok;
        const char* message;
    } rows[] = {
        {MAX_FILE_SIZE, true, "Upload file thành công."},
        {MAX_FILE_SIZE + 1, false, "File vượt quá giới hạn 100 MB."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        // The size is part of the name, so each row works on its own file.
        const QString source = sparse_file(QStringLiteral("in/%1.mp4").arg(row.size), row.size);
        const FileResult saved = manager().save_file(source, QStringLiteral("video"));
        EXPECT_EQ(saved.ok, row.ok);
        EXPECT_EQ(saved.message, QString::fromUtf8(row.message));
        if (saved.ok) {
            EXPECT_EQ(saved.info["file_size"].as_int(), row.size);
            EXPECT_EQ(QFileInfo(saved.info["file_path"].as_string()).size(), row.size);
        }
        const FileResult linked = manager().register_local_path(source);
        EXPECT_EQ(linked.ok, row.ok);
        // An accepted link has a message of its own, so only the refusals can be compared with the
        // row.
        if (!row.ok) {
            EXPECT_EQ(linked.message, QString::fromUtf8(row.message));
        }
    }
}

// The last suffix counts and its case does not: "archive.tar.xlsx" gives ".xlsx" and "Report.PDF"
// gives ".pdf". A name that is nothing but ".pdf" has no extension, just like "noext". Copying in
// and linking must agree on every row, and a refusal leaves info empty.
TEST_F(FileManagerTest, ExtensionDecidesAcceptanceAndKind) {
    configure_data_folder();
    const struct {
        const char* name;
        bool ok;
        const char* extension;
        const char* kind;
        const char* refusal;
    } rows[] = {
        {"Report.PDF", true, ".pdf", "document", ""},
        {"photo.JPeG", true, ".jpeg", "image", ""},
        {"clip.mkv", true, ".mkv", "video", ""},
        {"archive.tar.xlsx", true, ".xlsx", "document", ""},
        {"noext", false, "", "", "Định dạng file '' không được hỗ trợ."},
        {".pdf", false, "", "", "Định dạng file '' không được hỗ trợ."},
        {"setup.EXE", false, "", "", "Định dạng file '.exe' không được hỗ trợ."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString source = write_file(QStringLiteral("in/") + QString::fromUtf8(row.name), "content");
        // The module key is "document" for each row, yet "photo.JPeG" must come back as "image",
        // so the kind follows from the extension and not from the key.
        const FileResult saved = manager().save_file(source, QStringLiteral("document"));
        const FileResult linked = manager().register_local_path(source);
        for (const FileResult* result : {&saved, &linked}) {
            EXPECT_EQ(result->ok, row.ok);
            if (row.ok) {
                EXPECT_EQ(result->info["extension"].as_string(), QString::fromUtf8(row.extension));
                EXPECT_EQ(result->info["file_type"].as_string(), QString::fromUtf8(row.kind));
            } else {
                EXPECT_EQ(result->message, QString::fromUtf8(row.refusal));
                EXPECT_TRUE(result->info.empty());
            }
        }
    }
}

TEST_F(FileManagerTest, CopyInStoresARandomlyNamedCopyAndDescribesIt) {
    const QString folder = configure_data_folder();
    const QString source = write_file(QStringLiteral("in/Bài tập 1.docx"), "homework");

    const FileResult first = manager().save_file(source, QStringLiteral("assignment"));
    const FileResult second = manager().save_file(source, QStringLiteral("assignment"));

    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.message, QStringLiteral("Upload file thành công."));
    // 32 lowercase hex digits with the source's extension; nothing of the original name remains in
    // the stored one.
    const QRegularExpression random_name(QStringLiteral("^[0-9a-f]{32}\\.docx$"));
    for (const FileResult* result : {&first, &second}) {
        const Document& info = result->info;
        // The lists are compared in order, so the order in which the keys are filled in matters
        // too.
        EXPECT_EQ(info.keys(), (QStringList{"file_path", "file_name", "stored_name", "file_type", "file_size",
                                            "extension", "upload_date"}));
        EXPECT_TRUE(random_name.match(info["stored_name"].as_string()).hasMatch())
            << info["stored_name"].text().toStdString();
        EXPECT_EQ(info["file_path"].as_string(),
                  folder + QStringLiteral("/assignments/") + info["stored_name"].as_string());
        EXPECT_EQ(info["file_name"].as_string(), QStringLiteral("Bài tập 1.docx"));
        // "homework" is 8 bytes long.
        EXPECT_EQ(info["file_size"].as_int(), 8);
        EXPECT_TRUE(info["upload_date"].is_date_time());
        QFile copy(info["file_path"].as_string());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("homework"));
    }
    // Saving the same source twice must give two files, not overwrite the first. The source itself
    // stays, since this is a copy and not a move.
    EXPECT_NE(first.info["stored_name"], second.info["stored_name"]);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(QDir(folder + QStringLiteral("/assignments")).entryList(QDir::Files).size(), 2);
}

TEST_F(FileManagerTest, CopyKeepsModificationTimeAndPermissionBits) {
    configure_data_folder();
    const QString source = write_file(QStringLiteral("in/old.txt"), "notes");
    {
        // QFile sets a time only on an open file. The inner block closes it again before the
        // permissions are taken away.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A date long past cannot be mistaken for the moment of copying.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    // Read-only for everyone: the copy must still get its time set.
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(source, permissions));

    const FileResult saved = manager().save_file(source, QStringLiteral("document"));

    ASSERT_TRUE(saved.ok) << saved.message.toStdString();
    const QFileInfo copy(saved.info["file_path"].as_string());
    EXPECT_EQ(copy.lastModified().toUTC(), QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC));
    // Qt also reports the rights of the current user, in the 0x0700 digit. A file readable by all
    // gives 0x4444, and the mask turns that into 0x4044, the sum of the three flags set above.
    const auto mode_bits = QFileDevice::Permissions(0x7077);  // owner, group and other; not the current user
    EXPECT_EQ(copy.permissions() & mode_bits, permissions);
    // No partial file may be left beside the finished copy.
    EXPECT_FALSE(QFileInfo::exists(saved.info["file_path"].as_string() + QStringLiteral(".part")));
}

// A key may be an alias ("center" gives images) or the name of a subfolder itself ("sqlite").
// Matching is case-sensitive, so "Images" is unknown and falls back to documents, as the empty key
// does. Dots and slashes do not count: "../sqlite" is read as sqlite, "st/udents" as students, and
// "../../etc" ends in documents because etc is no known name. No key can lead out of the data
// folder.
TEST_F(FileManagerTest, ModuleKeysPickTheirSubfolder) {
    const QString folder = configure_data_folder();
    // Resolved first, so that the comparison holds even when the temporary folder is reached
    // through a link.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const struct {
        const char* module;
        const char* subdir;
    } rows[] = {
        {"center", "images"},      {"image", "images"},     {"student", "students"},
        {"class", "classes"},      {"backup", "backups"},   {"staff", "documents"},
        {"abc", "documents"},      {"sqlite", "sqlite"},    {"tests", "tests"},
        {"Images", "documents"},   {"../sqlite", "sqlite"}, {"../../etc", "documents"},
        {"st/udents", "students"}, {"", "documents"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.module);
        EXPECT_EQ(manager().get_subdir(QString::fromUtf8(row.module)),
                  resolved + u'/' + QString::fromUtf8(row.subdir));
    }

    // Copy-in lands in the same place.
    const QString source = write_file(QStringLiteral("in/logo.png"), "png");
    const FileResult saved = manager().save_file(source, QStringLiteral("center"));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(QFileInfo(saved.info["file_path"].as_string()).absolutePath(),
              resolved + QStringLiteral("/images"));
}

TEST_F(FileManagerTest, GetSubdirRecreatesAMissingSubfolder) {
    const QString folder = configure_data_folder();
    // Stands for a subfolder removed while the program runs; asking for it creates it again, so
    // callers need not check first.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/backups")).removeRecursively());
    EXPECT_EQ(manager().get_subdir(QStringLiteral("backup")), folder + QStringLiteral("/backups"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/backups")).isDir());
}

TEST_F(FileManagerTest, GetSubdirRefusesWithoutRootOrOutsideIt) {
    // Caught by hand because the message matters as well as the type. FAIL is reached only when
    // nothing was thrown.
    try {
        manager().get_subdir(QStringLiteral("document"));
        FAIL() << "expected a refusal";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Thư mục dữ liệu chưa được cấu hình."));
    }

    // A subfolder replaced by a link to somewhere else must not receive files.
    const QString folder = configure_data_folder();
    const QString elsewhere = root() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QDir(folder + QStringLiteral("/images")).removeRecursively());
    // The path still reads as lying inside the data folder, so the refusal depends on resolving
    // the link and comparing where it really leads.
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/images")));
    try {
        manager().get_subdir(QStringLiteral("image"));
        FAIL() << "expected a refusal";
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Đường dẫn lưu file không hợp lệ."));
    }
    const QString source = write_file(QStringLiteral("in/a.png"), "png");
    const FileResult saved = manager().save_file(source, QStringLiteral("image"));
    // get_subdir throws, but save_file hands the same refusal back as a result, so its callers
    // need no handler for it.
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, QStringLiteral("Đường dẫn lưu file không hợp lệ."));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(FileManagerTest, SaveFileRefusesAMissingSource) {
    configure_data_folder();
    // The extension is an accepted one, so the refusal can only be about the missing file.
    const FileResult saved =
        manager().save_file(root() + QStringLiteral("/nope.pdf"), QStringLiteral("document"));
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, QStringLiteral("File nguồn không tồn tại."));
}

TEST_F(FileManagerTest, DeletedDataFolderStopsCopyInButNotLinking) {
    const QString folder = configure_data_folder();
    const QString source = write_file(QStringLiteral("in/a.pdf"), "pdf");
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // The root was set earlier in this test, so is_configured has to look at the disk and not just
    // at the stored path.
    EXPECT_FALSE(manager().is_configured());
    const FileResult saved = manager().save_file(source, QStringLiteral("document"));
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.message, QStringLiteral("Thư mục dữ liệu chưa được cấu hình."));
    // A refused copy must not bring the deleted folder back.
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Linking leaves the file where it is and so needs no data folder.
    const FileResult linked = manager().register_local_path(source);
    EXPECT_TRUE(linked.ok);
    EXPECT_EQ(linked.message, QStringLiteral("Đã liên kết file trên máy."));
}

// The path given goes through ".." to a link, and both are resolved: docs/../shortcut.pdf becomes
// docs/Hợp đồng.pdf. The recorded path and name are those of the target, so the link may disappear
// later without harm to the record.
TEST_F(FileManagerTest, LinkingDescribesTheResolvedFileInPlace) {
    const QString target = write_file(QStringLiteral("docs/Hợp đồng.pdf"), "contract");
    const QString link = root() + QStringLiteral("/shortcut.pdf");
    ASSERT_TRUE(QFile::link(target, link));

    const FileResult linked = manager().register_local_path(root() + QStringLiteral("/docs/../shortcut.pdf"));

    ASSERT_TRUE(linked.ok) << linked.message.toStdString();
    const QString resolved = QFileInfo(target).canonicalFilePath();
    EXPECT_EQ(linked.info["file_path"].as_string(), resolved);
    EXPECT_EQ(linked.info["file_name"].as_string(), QStringLiteral("Hợp đồng.pdf"));
    // Without a copy there is no random name, so the stored name equals the file name.
    EXPECT_EQ(linked.info["stored_name"].as_string(), QStringLiteral("Hợp đồng.pdf"));
    EXPECT_EQ(linked.info["file_type"].as_string(), QStringLiteral("document"));
    EXPECT_EQ(linked.info["file_size"].as_int(), 8);
    EXPECT_EQ(linked.info["extension"].as_string(), QStringLiteral(".pdf"));
    EXPECT_TRUE(linked.info["upload_date"].is_date_time());
    // This key marks a linked file; the key list checked for a copied file does not have it.
    EXPECT_EQ(linked.info["is_local"], Value(true));

    EXPECT_EQ(manager().register_local_path(root() + QStringLiteral("/missing.pdf")).message,
              QStringLiteral("File không tồn tại trên máy."));
    // A folder with an accepted extension, so the answer must come from what it is and not from
    // its name.
    QDir().mkpath(root() + QStringLiteral("/folder.pdf"));
    EXPECT_EQ(manager().register_local_path(root() + QStringLiteral("/folder.pdf")).message,
              QStringLiteral("Đường dẫn không phải file."));
}

TEST_F(FileManagerTest, DeleteRemovesOnlyFilesInsideTheDataFolder) {
    const QString folder = configure_data_folder();
    // Relative paths start at root(), so "data/documents" lies inside the folder configured above,
    // while "outside" and "data-other" lie next to it.
    const QString inside = write_file(QStringLiteral("data/documents/a.pdf"), "a");
    const QString outside = write_file(QStringLiteral("outside/b.pdf"), "b");
    const QString link_out = folder + QStringLiteral("/documents/link.pdf");
    ASSERT_TRUE(QFile::link(outside, link_out));
    const QString sibling =
        write_file(QStringLiteral("data-other/c.pdf"), "c");  // shares the root's name as a prefix

    // The decision is made on the resolved path: documents/../../outside/b.pdf steps up twice and
    // ends outside, and the link leads there as well. The sibling starts with the same text as the
    // root, so a bare prefix comparison would wrongly accept it. The root itself is refused too.
    // An empty survivor means there is nothing to check afterwards.
    const struct {
        const char* label;
        QString path;
        bool ok;
        const char* message;
        QString survivor;  // a file that must still exist afterwards
    } rows[] = {
        {"outside", outside, false, "Không được phép xóa file ngoài thư mục dữ liệu.", outside},
        {"parent step", folder + QStringLiteral("/documents/../../outside/b.pdf"), false,
         "Không được phép xóa file ngoài thư mục dữ liệu.", outside},
        {"link pointing out", link_out, false, "Không được phép xóa file ngoài thư mục dữ liệu.", outside},
        {"sibling folder with the same prefix", sibling, false,
         "Không được phép xóa file ngoài thư mục dữ liệu.", sibling},
        {"the root itself", folder, false, "Không được phép xóa file ngoài thư mục dữ liệu.", folder},
        {"missing", folder + QStringLiteral("/documents/none.pdf"), false, "File không tồn tại.", {}},
        {"inside", inside, true, "Đã xóa file.", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const FileResult result = manager().delete_file(row.path);
        EXPECT_EQ(result.ok, row.ok);
        EXPECT_EQ(result.message, QString::fromUtf8(row.message));
        if (!row.survivor.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(row.survivor));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(inside));
}

TEST_F(FileManagerTest, DeletingALinkedFileNeverTouchesTheDisk) {
    const QString kept = write_file(QStringLiteral("mine/keep.pdf"), "keep");
    for (const QString& path : QStringList{kept, root() + QStringLiteral("/vanished.pdf")}) {
        // With true as second argument only the link is given up. That succeeds for a file that
        // has already vanished, and here without a data folder, because the disk is not consulted.
        const FileResult result = manager().delete_file(path, true);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("Đã gỡ liên kết file."));
    }
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(FileManagerTest, DeleteWithoutDataFolderIsRefused) {
    const QString file = write_file(QStringLiteral("x/a.pdf"), "a");
    // The file does exist, so the refusal comes from having no root: without one, nothing counts
    // as inside.
    const FileResult result = manager().delete_file(file);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("Không được phép xóa file ngoài thư mục dữ liệu."));
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(FileManagerTest, DeleteReportsFileSystemErrors) {
    const QString folder = configure_data_folder();
    const QString sub = folder + QStringLiteral("/documents/sub");
    // A folder within the root passes the location check and exists, but cannot be removed as a
    // file. This reaches the error branch without touching permissions, so it also works for root.
    QDir().mkpath(sub);
    const FileResult result = manager().delete_file(sub);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Lỗi khi xóa file: ")))
        << result.message.toStdString();
    EXPECT_TRUE(QFileInfo(sub).isDir());
}

TEST_F(FileManagerTest, OpeningGoesThroughThePlatform) {
    const QString file = write_file(QStringLiteral("docs/a.pdf"), "a");
    // The same file by a roundabout path, to show that revealing a file hands the platform the
    // resolved path.
    const QString via_parent = root() + QStringLiteral("/docs/../docs/a.pdf");

    EXPECT_EQ(manager().open_file(file).message, QStringLiteral("Đã mở file."));
    EXPECT_EQ(manager().open_file_location(via_parent).message, QStringLiteral("Đã mở vị trí file."));
    // Each list holds exactly one entry, so neither call reaches the platform twice or ends up in
    // the other's list.
    EXPECT_EQ(_platform->opened_files, QStringList{file});
    EXPECT_EQ(_platform->revealed_files, QStringList{QFileInfo(file).canonicalFilePath()});

    // A missing file gets a different message from each call; the one for revealing adds that the
    // file may have been moved or deleted.
    const QString missing = root() + QStringLiteral("/missing.pdf");
    EXPECT_EQ(manager().open_file(missing).message, QStringLiteral("File không tồn tại."));
    EXPECT_EQ(manager().open_file_location(missing).message,
              QStringLiteral("File không tồn tại trên máy. Có thể đã bị di chuyển hoặc xóa."));

    // Makes the fake refuse both requests. Its own error text, with the path it was given, is
    // appended to the manager's message, so for revealing the path shown is the resolved one.
    _platform->open_succeeds = false;
    const FileResult opened = manager().open_file(file);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.message, QStringLiteral("Không thể mở file: No application could open ") + file);
    const FileResult revealed = manager().open_file_location(file);
    EXPECT_FALSE(revealed.ok);
    EXPECT_EQ(revealed.message, QStringLiteral("Không thể mở vị trí file: No application could open ") +
                                    QFileInfo(file).canonicalFilePath());
}

}  // namespace
