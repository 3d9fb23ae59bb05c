/*
 * Drives FileService against a test server and a temporary data folder, then compares three places
 * a call can touch: the stored copies on disk, the records in the files collection and the audit
 * log. Uploads copy a source into the data folder, while linked files are only recorded with
 * is_local set, and that flag decides what a deletion may remove. Some tests insert records
 * straight into the collection to reach states an upload would refuse. Opening and revealing go to
 * a fake platform that lists the paths it was given, so nothing is launched.
 */
#include "services/file_service.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/file_server/file_server.h"
#include "files/file_manager.h"
#include "support/collections.h"
#include "support/fake_platform.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString FILES = QStringLiteral("files");

// An actor known by its center alone. The operator flag keeps its default, so what such an actor
// may reach rests on comparing this id with the record's center.
FileActor of_center(const QString& center_id) {
    FileActor actor;
    actor.actor_center_id = center_id;
    return actor;
}

// An operator carries no center id, so an audit entry for its work has to take the center from the
// record. The id and name may stay empty where a test doesn't look at who acted.
FileActor the_operator(const QString& id = {}, const QString& name = {}) {
    FileActor actor;
    actor.actor_id = id;
    actor.actor_name = name;
    actor.is_operator = true;
    return actor;
}

class FileServiceTest : public ServerTest {
protected:
    // The base fixture goes first because the data folder lies under its root(). A failed
    // assertion here keeps the test body from running with an upload target that was never set.
    void SetUp() override {
        ServerTest::SetUp();
        data_folder = root() + QStringLiteral("/data");
        const FileResult configured = FileManager::instance().set_data_folder(data_folder);
        ASSERT_TRUE(configured.ok) << configured.message.toStdString();
    }
    // Puts the default clock back before the base fixture is torn down. A test may install a clock
    // that reads one of its own local variables, and that variable is gone by now.
    void TearDown() override {
        set_clock_source({});
        ServerTest::TearDown();
    }

    // Lists plain files directly in the subfolder, without descending. A folder that was never
    // created gives an empty list too, so an empty result means no copies either way.
    QStringList stored_copies(const QString& subfolder) const {
        return QDir(data_folder + u'/' + subfolder).entryList(QDir::Files);
    }
    std::vector<Document> records() { return server_collection(FILES)->find({}); }
    // Oldest entry first, so index 0 is the first audited action of a test and back() the latest.
    std::vector<Document> audit_entries() {
        return server_collection(AUDIT_LOGS)->find({}, {.projection = {}, .sort = {{"created_at", 1}}});
    }
    // A record inserted straight into the collection, as another program or
    // an older version might have left it.
    QString insert_record(const QString& center_id, const QString& path, bool is_local = false) {
        // Goes round the service, so no copy is made, no extension is checked and no audit entry
        // is written. center_id must be valid hex, since the parsed id is dereferenced unchecked.
        const ObjectId id = new_id();
        Document doc{{QStringLiteral("_id"), id},
                     {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))},
                     {QStringLiteral("file_path"), path},
                     {QStringLiteral("file_name"), QFileInfo(path).fileName()},
                     {QStringLiteral("module"), QStringLiteral("document")},
                     {QStringLiteral("is_local"), is_local}};
        server_collection(FILES)->insert_one(doc);
        return id.hex();
    }

    // Declared before service, so the fake platform is in place when the service is built and
    // outlives it.
    FakePlatformScope platform;
    QString data_folder;
    FileService service;
};

// Uploads one source twice to show that equal names don't collide: each call must leave its own
// copy and its own record.
TEST_F(FileServiceTest, UploadStoresACopyAndARecordEachTime) {
    const QString source = write_file(QStringLiteral("in/Hợp đồng.pdf"), "pdf bytes");
    const QString related = new_id().hex();

    const ServiceResult first =
        service.upload_file(source, center_a, QStringLiteral("staff"), user_id,
                            {.uploader_name = QStringLiteral("Lan"), .related_id = related});
    const ServiceResult second = service.upload_file(source, center_a, QStringLiteral("staff"), user_id);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.message, QStringLiteral("Upload file thành công."));

    // The module given was "staff", yet the copies land in documents, so the folder follows the
    // kind of file and not the module.
    EXPECT_EQ(stored_copies(QStringLiteral("documents")).size(), 2);
    ASSERT_TRUE(first.document);
    const Document& info = *first.document;
    EXPECT_EQ(info[u"file_name"], Value(QStringLiteral("Hợp đồng.pdf")));
    // Were both paths equal, deleting one record would take the other record's file with it.
    EXPECT_NE(info[u"file_path"], (*second.document)[u"file_path"]);
    EXPECT_EQ(info[u"_id"], Value(*first.id));

    const auto record = server_collection(FILES)->find_one(
        Document{{QStringLiteral("_id"), *to_object_id(QStringView(*first.id))}});
    ASSERT_TRUE(record);
    // Collects the keys in stored order. List equality is positional, so a field that moves fails
    // the test just as a missing one does.
    QStringList keys;
    for (const auto& entry : *record)
        keys << entry.first;
    EXPECT_EQ(keys, (QStringList{"_id", "created_at", "updated_at", "center_id", "file_path", "file_name",
                                 "file_type", "file_size", "upload_date", "uploaded_by", "module", "is_local",
                                 "related_id"}));
    EXPECT_EQ((*record)[u"center_id"], Value(*to_object_id(QStringView(center_a))));
    EXPECT_EQ((*record)[u"file_path"], info[u"file_path"]);
    EXPECT_EQ((*record)[u"file_type"], Value("document"));
    // "pdf bytes" is nine bytes long: three letters, a space and five letters.
    EXPECT_EQ((*record)[u"file_size"], Value(9));
    EXPECT_EQ((*record)[u"uploaded_by"], Value(*to_object_id(QStringView(user_id))));
    EXPECT_EQ((*record)[u"is_local"], Value(false));
    EXPECT_EQ((*record)[u"related_id"], Value(*to_object_id(QStringView(related))));

    const auto entries = audit_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0][u"action"], Value(QStringLiteral("Upload file Hợp đồng.pdf")));
    EXPECT_EQ(entries[0][u"module"], Value("files"));
    EXPECT_EQ(entries[0][u"user_name"], Value("Lan"));
    // file_id is compared with the id the upload returned as text, while the record itself is
    // looked up by the parsed ObjectId.
    EXPECT_EQ(entries[0][u"data"], Value(Document{{QStringLiteral("file_id"), *first.id},
                                                  {QStringLiteral("module"), QStringLiteral("staff")}}));
    EXPECT_EQ(entries[0][u"center_id"], Value(*to_object_id(QStringView(center_a))));
}

// Two ways in, two reasons to refuse: an upload with an extension that isn't admitted, and a link
// to a path that doesn't exist. Neither may leave a record or an audit entry.
TEST_F(FileServiceTest, RefusedIntakeStoresNothing) {
    const QString script = write_file(QStringLiteral("in/run.sh"), "echo");
    const ServiceResult refused = service.upload_file(script, center_a, QStringLiteral("document"), user_id);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("Định dạng file '.sh' không được hỗ trợ."));
    EXPECT_FALSE(refused.document);

    const ServiceResult missing = service.register_local_file(root() + QStringLiteral("/nope.pdf"), center_a,
                                                              QStringLiteral("class"), user_id);
    EXPECT_EQ(missing.message, QStringLiteral("File không tồn tại trên máy."));
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(audit_entries().empty());
}

TEST_F(FileServiceTest, AFailedInsertRemovesTheCopyItMade) {
    const QString source = write_file(QStringLiteral("in/a.pdf"), "x");
    // Exactly one write to the files collection fails, which is the record's insert. The upload
    // then throws instead of returning a failed result, so a caller has to be ready for both.
    FileServerFaults::fail_next_writes(1, FILES);
    EXPECT_ANY_THROW(service.upload_file(source, center_a, QStringLiteral("document"), user_id));
    EXPECT_TRUE(stored_copies(QStringLiteral("documents")).isEmpty());
    EXPECT_TRUE(records().empty());
    // The cleanup has to remove the copy in the data folder, not the user's own file it was made
    // from.
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(FileServiceTest, OnlyTheOwnCenterOrTheOperatorReachesARecord) {
    const QString source = write_file(QStringLiteral("in/b.pdf"), "x");
    // The record belongs to center_b, so an actor from center_a is the stranger in the cases
    // below.
    const QString id_b = *service.upload_file(source, center_b, QStringLiteral("document"), user_id).id;

    struct Case {
        const char* name;
        FileActor actor;
        bool allowed;
    };
    // An actor with neither a center nor the operator flag is refused like a stranger: an empty
    // center id must not pass as a match.
    const Case cases[] = {
        {"other center", of_center(center_a), false},
        {"no center", FileActor(), false},
        {"operator", the_operator(), true},
        {"own center", of_center(center_b), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceResult opened = service.open_file(id_b, c.actor);
        const ServiceResult revealed = service.open_file_location(id_b, c.actor);
        EXPECT_EQ(opened.ok, c.allowed);
        EXPECT_EQ(revealed.ok, c.allowed);
        // Deletion is tried only by the refused actors. An allowed one would remove the record
        // that the later cases and the checks after the loop still need.
        if (!c.allowed) {
            EXPECT_EQ(opened.message, QStringLiteral("Không có quyền mở file của trung tâm khác."));
            EXPECT_EQ(revealed.message, QStringLiteral("Không có quyền mở file của trung tâm khác."));
            const ServiceResult deleted = service.delete_file(id_b, c.actor);
            EXPECT_FALSE(deleted.ok);
            EXPECT_EQ(deleted.message, QStringLiteral("Không có quyền xóa file của trung tâm khác."));
        }
    }
    // Two of the four cases are allowed and each opens and reveals once, giving two of each. A
    // refused call that reached the platform would raise the count.
    EXPECT_EQ(platform->opened_files.size(), 2);
    EXPECT_EQ(platform->revealed_files.size(), 2);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(stored_copies(QStringLiteral("documents")).size(), 1);

    const ServiceResult deleted = service.delete_file(id_b, the_operator(user_id, QStringLiteral("Op")));
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa file."));
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(stored_copies(QStringLiteral("documents")).isEmpty());
    EXPECT_EQ(audit_entries().back()[u"action"], Value(QStringLiteral("Xóa file b.pdf")));
    // The operator has no center, so the entry is filed under the center of the deleted record.
    EXPECT_EQ(audit_entries().back()[u"center_id"], Value(*to_object_id(QStringView(center_b))));

    // A record already deleted and an id that can't be parsed get the same answer, and neither
    // throws.
    EXPECT_EQ(service.delete_file(id_b, the_operator()).message, QStringLiteral("Không tìm thấy file."));
    EXPECT_EQ(service.open_file(QStringLiteral("bad"), the_operator()).message,
              QStringLiteral("Không tìm thấy file."));
}

// A linked record points at a file the user keeps elsewhere, so deleting the record must drop the
// link and nothing on disk. Its messages and audit texts differ from those of a stored copy.
TEST_F(FileServiceTest, DeletingALinkedRecordLeavesTheFileAlone) {
    const QString outside = write_file(QStringLiteral("mine/notes.docx"), "keep me");
    const ServiceResult linked =
        service.register_local_file(outside, center_a, QStringLiteral("class"), user_id);
    ASSERT_TRUE(linked.ok);
    EXPECT_EQ(linked.message, QStringLiteral("Đã liên kết file trên máy."));
    EXPECT_EQ(records()[0][u"is_local"], Value(true));
    EXPECT_EQ(audit_entries()[0][u"action"], Value(QStringLiteral("Liên kết file notes.docx")));
    EXPECT_EQ(audit_entries()[0][u"data"].as_document()[u"is_local"], Value(true));

    const ServiceResult deleted = service.delete_file(*linked.id, of_center(center_a));
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.message, QStringLiteral("Đã gỡ liên kết file."));
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(audit_entries().back()[u"action"], Value(QStringLiteral("Gỡ liên kết file notes.docx")));
}

TEST_F(FileServiceTest, ARecordWhoseCopyVanishedCanStillBeDeleted) {
    const QString source = write_file(QStringLiteral("in/c.png"), "img");
    const ServiceResult uploaded = service.upload_file(source, center_a, QStringLiteral("image"), user_id);
    // Takes the stored copy away behind the service's back, using the path the upload returned. A
    // missing file must not block the deletion, or the record could never be removed.
    ASSERT_TRUE(QFile::remove((*uploaded.document)[u"file_path"].text()));

    const ServiceResult deleted = service.delete_file(*uploaded.id, of_center(center_a));
    EXPECT_TRUE(deleted.ok) << deleted.message.toStdString();
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa file."));
    EXPECT_TRUE(records().empty());
}

TEST_F(FileServiceTest, ACopyOutsideTheDataFolderIsNeverDeleted) {
    const QString elsewhere = write_file(QStringLiteral("elsewhere/d.pdf"), "x");
    // is_local stays false, so the record claims a copy of the service's own although its path
    // lies outside the data folder. The flag alone would let the file be deleted; the check on the
    // path is what stops it, and the record stays as well.
    const QString id = insert_record(center_a, elsewhere);
    const ServiceResult deleted = service.delete_file(id, of_center(center_a));
    EXPECT_FALSE(deleted.ok);
    EXPECT_EQ(deleted.message, QStringLiteral("Không được phép xóa file ngoài thư mục dữ liệu."));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(FileServiceTest, OnlyAdmittedKindsOfFileAreOpened) {
    const QString script = write_file(QStringLiteral("mine/tool.sh"), "rm -rf ~");
    // The record skipped the intake check, so the extension has to be checked again when the file
    // is opened.
    const QString id = insert_record(center_a, script, true);
    const ServiceResult refused = service.open_file(id, of_center(center_a));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("Định dạng file '.sh' không được hỗ trợ."));
    EXPECT_TRUE(platform->opened_files.isEmpty());

    // The upper-case extension must be admitted like ".pdf".
    const QString pdf = write_file(QStringLiteral("mine/ok.PDF"), "x");
    const ServiceResult opened = service.open_file(insert_record(center_a, pdf, true), of_center(center_a));
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.message, QStringLiteral("Đã mở file."));
    EXPECT_EQ(platform->opened_files, QStringList{pdf});
}

TEST_F(FileServiceTest, SearchMatchesTheKeywordLiterally) {
    // Each name tests one thing. With the dot as a wildcard "aXb (c).pdf" would match. With the
    // whole keyword read as a pattern, the brackets would form a group and "a.b c.pdf" would match
    // instead of "a.b (c).pdf". The last name matches only when letter case is ignored.
    for (const char* name : {"a.b (c).pdf", "aXb (c).pdf", "a.b c.pdf", "A.B (C) bản 2.docx"}) {
        ASSERT_TRUE(service
                        .upload_file(write_file(QStringLiteral("in/") + QString::fromUtf8(name), "x"),
                                     center_a, QStringLiteral("document"), user_id)
                        .ok);
    }
    // The same file name in another center, which the search for center_a must leave out.
    service.upload_file(write_file(QStringLiteral("in/b/a.b (c).pdf"), "x"), center_b,
                        QStringLiteral("document"), user_id);

    QStringList found;
    for (const Document& doc : service.search_files(center_a, QStringLiteral("  a.b (c) ")))
        found << doc[u"file_name"].text();
    // The search order isn't under test here. Sorting puts "A" before "a", since upper-case
    // letters have the lower code.
    found.sort();
    EXPECT_EQ(found, (QStringList{"A.B (C) bản 2.docx", "a.b (c).pdf"}));
    // An empty keyword returns the four files of center_a, while an unreadable center id returns
    // none instead of throwing.
    EXPECT_EQ(service.search_files(center_a, QString()).size(), 4u);
    EXPECT_EQ(service.search_files(QStringLiteral("bad"), QString()).size(), 0u);
}

TEST_F(FileServiceTest, FilesOfAModuleComeNewestFirst) {
    qint64 now_ms = 1'800'000'000'000;
    // The clock reads now_ms by reference, so each change below takes effect at once.
    set_clock_source([&now_ms] { return now_ms; });
    const auto upload = [&](const char* name, const char* module) {
        // One second passes before each upload. With equal times, newest first would have no
        // defined order.
        now_ms += 1000;
        return *service
                    .upload_file(write_file(QStringLiteral("in/") + QString::fromUtf8(name), "x"), center_a,
                                 QString::fromUtf8(module), user_id)
                    .id;
    };
    const QString old_doc = upload("old.pdf", "report");
    upload("pic.png", "image");
    const QString new_doc = upload("new.pdf", "report");

    const auto reports = service.get_files(center_a, QStringLiteral("report"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][u"_id"].text(), new_doc);
    EXPECT_EQ(reports[1][u"_id"].text(), old_doc);
    // Without a module the picture counts too: two reports and one image make three.
    EXPECT_EQ(service.get_files(center_a).size(), 3u);
    EXPECT_TRUE(service.get_files(center_b).empty());
    EXPECT_EQ(service.get_file(old_doc).value()[u"file_name"], Value("old.pdf"));
}

}  // namespace
