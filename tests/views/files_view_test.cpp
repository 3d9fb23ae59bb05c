/*
 * Checks the page that lists, uploads, searches, opens and removes a center's files. Files get in
 * either by an upload through the page or by link(), which registers a file where it lies on disk.
 * Results are read from the table columns, the count label and the recorded message boxes. The
 * last test shows the page in a window under the global sheet and compares painted pixels.
 */
#include "views/files/files_view.h"

#include "files/file_manager.h"
#include "support/fake_platform.h"
#include "views/schedule_view_fixture.h"
#include "widgets/file_picker.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

class FilesViewTest : public ScheduleFixture {
protected:
    void SetUp() override {
        ScheduleFixture::SetUp();
        // This user belongs to no center, which the test of the page without one relies on.
        add_user(QStringLiteral("op"), UserRole::SUPER_ADMIN);
    }
    void TearDown() override {
        page.reset();
        ScheduleFixture::TearDown();
    }
    void open_page(const QString& username = QStringLiteral("chu")) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<FilesView>(auth);
        // The tests read the table straight after this call, without waiting for a counter.
        page->refresh();
    }
    QString link(const QString& name, const QString& module = QStringLiteral("class")) {
        const QString path = write_file(name, "noi dung");
        // The file is registered from its own place, which is why removing the entry later must
        // leave it on disk.
        const ServiceResult linked = FileService().register_local_file(path, center, module, {});
        EXPECT_TRUE(linked.ok) << linked.message.toStdString();
        return path;
    }
    void choose_module(const QString& label) { page->module_filter()->setCurrentText(label); }
    QStringList col(int index) const { return column(page->files_table(), index); }

    std::unique_ptr<FilesView> page;
};

TEST_F(FilesViewTest, UploadTakesTheFiltersModuleOrDocumentUnderAllModules) {
    // An upload needs a configured data folder to put the file in.
    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    open_page();
    page->upload_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Vui lòng chọn file trước khi upload."));

    page->picker()->set_file_path(write_file(QStringLiteral("giao_an.pdf"), "pdf"));
    page->upload_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Upload file thành công."));
    // The picker is emptied after a success, so pressing the button again does not upload the same
    // file twice.
    EXPECT_TRUE(page->picker()->file_path().isEmpty());
    EXPECT_EQ(col(0), QStringList{QStringLiteral("giao_an.pdf")});
    EXPECT_EQ(col(3), QStringList{QStringLiteral("Tài liệu")});
    // The label in the table is a translation; this checks the value that was really stored.
    EXPECT_EQ(FileService().get_files(center).at(0).value(u"module").text(), QStringLiteral("document"));

    choose_module(QStringLiteral("Nhân sự"));
    // The filter now hides the document uploaded before, and the next upload takes its module from
    // the filter.
    EXPECT_EQ(page->files_count()->text(), QStringLiteral("Hiển thị 0 file"));
    page->picker()->set_file_path(write_file(QStringLiteral("hop_dong.docx"), "docx"));
    page->upload_button()->click();
    EXPECT_EQ(col(3), QStringList{QStringLiteral("Nhân sự")});
    const Document staff_file = FileService().get_files(center, QStringLiteral("staff")).at(0);
    // The module does not name the folder: a file of the staff module still lands under documents.
    EXPECT_TRUE(staff_file.value(u"file_path").text().contains(QStringLiteral("/data/documents/")));

    // The upload failure is the service's own message.
    page->picker()->set_file_path(root() + QStringLiteral("/khong_co.pdf"));
    page->upload_button()->click();
    // Just the prefix is compared, because the wording after it belongs to the service.
    EXPECT_TRUE(boxes().last().startsWith(QStringLiteral("Lỗi: ")));
}

TEST_F(FilesViewTest, SearchIsLiteralAndAnEmptyKeywordShowsTheModuleList) {
    // The two names tell literal search from a pattern. Read as a regular expression, "e.thi[1]"
    // would match "exthi1" in the second name and miss the first; read literally, it finds just
    // the first.
    link(QStringLiteral("de.thi[1].pdf"));
    link(QStringLiteral("dexthi1.pdf"));
    link(QStringLiteral("logo.png"), QStringLiteral("center"));
    open_page();
    EXPECT_EQ(page->files_count()->text(), QStringLiteral("Hiển thị 3 file"));

    struct Case {
        QString keyword;
        QStringList names;
    };
    const Case cases[] = {
        {QStringLiteral("e.thi[1]"), {QStringLiteral("de.thi[1].pdf")}},
        {QStringLiteral("DEX"), {QStringLiteral("dexthi1.pdf")}},
        {QStringLiteral(".*"), {}},
    };
    for (const Case& c : cases) {
        page->search_edit()->setText(c.keyword);
        page->search();
        if (c.names.isEmpty()) {
            // An empty result is not an empty table: one row carries the hint, stretched over all
            // five columns.
            EXPECT_EQ(
                col(0),
                QStringList{QStringLiteral("Chưa có file nào. Chọn file ở khung phía trên rồi Upload.")});
            EXPECT_EQ(page->files_table()->columnSpan(0, 0), 5);
        } else {
            EXPECT_EQ(col(0), c.names) << c.keyword.toStdString();
        }
    }
    // Blanks count as no keyword, so all three files return, the one of another module included.
    page->search_edit()->setText(QStringLiteral("  "));
    page->search();
    EXPECT_EQ(col(0).size(), 3);
    EXPECT_TRUE(col(3).contains(QStringLiteral("Trung tâm")));
}

TEST_F(FilesViewTest, DeletingALinkedFileKeepsItOnDiskAndOpeningGoesToTheDesktop) {
    // The fake platform records the request to open a file, so no desktop program is started.
    FakePlatformScope fake;
    const QString path = link(QStringLiteral("giao_trinh.pdf"));
    open_page();
    act(page->files_table(), 0, QStringLiteral("Mở"));
    EXPECT_EQ(fake->opened_files.size(), 1);

    // Declining the question must leave the entry in the list.
    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    act(page->files_table(), 0, QStringLiteral("Xóa"));
    EXPECT_EQ(page->files_table()->rowCount(), 1);

    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    act(page->files_table(), 0, QStringLiteral("Xóa"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Đã gỡ liên kết file."));
    // Only the entry is removed: the page never owned a linked file, so the original stays.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(page->files_count()->text(), QStringLiteral("Hiển thị 0 file"));
}

TEST_F(FilesViewTest, UserWithoutACenterSeesNoFilesAndCannotUpload) {
    // Belongs to the center, so the empty table below shows that the page does not fall back to
    // some other center's files.
    link(QStringLiteral("tai_lieu.pdf"));
    open_page(QStringLiteral("op"));
    // No row at all, not even the hint row that a center without files gets.
    EXPECT_EQ(page->files_table()->rowCount(), 0);
    EXPECT_EQ(page->files_count()->text(), QStringLiteral("Chưa chọn trung tâm"));
    page->picker()->set_file_path(write_file(QStringLiteral("x.pdf"), "x"));
    // A file is chosen, so the refusal comes from the missing center and not from an empty picker.
    page->upload_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Không xác định được trung tâm."));
}

TEST_F(FilesViewTest, LabelsOfModulesAndTypes) {
    // The key is trimmed and compared without regard to case. An unknown key is shown as it is,
    // and an empty one becomes a dash.
    EXPECT_EQ(file_module_label(QStringLiteral(" STAFF ")), QStringLiteral("Nhân sự"));
    EXPECT_EQ(file_module_label(QStringLiteral("khac")), QStringLiteral("khac"));
    EXPECT_EQ(file_module_label({}), QStringLiteral("—"));
    EXPECT_EQ(file_type_label(QStringLiteral("Spreadsheet")), QStringLiteral("Bảng tính"));
    EXPECT_EQ(file_type_label(QStringLiteral("Word")), QStringLiteral("Word"));
    EXPECT_EQ(file_type_label({}), QStringLiteral("—"));
}

}  // namespace

namespace {

// Under the global sheet every widget paints the content background: the
// upload panel's labels showed as white patches on its light blue.
TEST_F(FilesViewTest, TheUploadPanelsLabelsShowThePanelThrough) {
    open_page();
    QWidget window;
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page.get());
    window.resize(1060, 680);
    window.show();
    // Lets the layout settle, so that the label positions used for the grab are final.
    QCoreApplication::processEvents();
    const QColor panel(Palette::current().PRIMARY_SOFT);
    for (const QString& text :
         {QStringLiteral("Tải file lên trung tâm"),
          QStringLiteral("Module lọc hiện tại dùng khi upload nếu không chọn Tất cả")}) {
        SCOPED_TRACE(text.toStdString());
        QLabel* label = nullptr;
        for (QLabel* candidate : page->findChildren<QLabel*>())
            if (candidate->text() == text)
                label = candidate;
        ASSERT_NE(label, nullptr);
        // The label's top row holds no glyph: what shows there is its background.
        const QImage image = window.grab(QRect(label->mapTo(&window, QPoint()), label->size())).toImage();
        // One point near each end of the row: a label that painted its own background would differ
        // from the panel at both.
        EXPECT_EQ(image.pixelColor(2, 1).name(), panel.name());
        EXPECT_EQ(image.pixelColor(image.width() - 3, 1).name(), panel.name());
    }
    // The window would delete the page together with its other children, and the fixture still
    // owns it.
    layout->removeWidget(page.get());
    page->setParent(nullptr);
}

}  // namespace
