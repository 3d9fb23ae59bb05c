/*
 * Builds a forms folder under a temporary root, then checks how it is listed, which files may be
 * opened from it and how sizes are written. The fixture points the lookup at that folder through
 * the source root override, so add_form must write under the same path that forms() returns.
 * Opened files go to the fake platform's record, which lets a test prove that a refused path was
 * never opened.
 */
#include "reports/template_lookup.h"

#include "config/settings.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class TemplateLookupTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        _fake = std::make_unique<FakePlatformScope>();
        set_frozen_runtime_override(false);
        set_source_root_override(root() + QStringLiteral("/source"));
    }
    // Undoes SetUp in reverse. The overrides are cleared here so that they don't carry over into
    // the next test; nullopt removes the frozen override, whereas false would keep one in force.
    void TearDown() override {
        set_source_root_override({});
        set_frozen_runtime_override(std::nullopt);
        _fake.reset();
        TempEnvTest::TearDown();
    }
    QString forms() const { return root() + QStringLiteral("/source/mau/mau-co-san"); }
    QString add_form(const QString& name, const QByteArray& content = "x") const {
        return write_file(QStringLiteral("source/mau/mau-co-san/") + name, content);
    }
    std::unique_ptr<FakePlatformScope> _fake;
};

// Leading numbers sort by value, so 10 follows 2, where plain text order would put it first. The
// expected list leaves out both names containing "học sinh" in either case, the "~$" lock file,
// and the subfolder with its content.
TEST_F(TemplateLookupTest, ListsFormsByNumberThenNameWithKindsAndSizes) {
    add_form(QStringLiteral("10 Bảng lương.xlsx"), QByteArray(2048, 'x'));
    add_form(QStringLiteral("2 Hợp đồng.DOCX"));
    add_form(QStringLiteral("1 Quy chế.pdf"));
    add_form(QStringLiteral("b ghi chú.txt"));
    add_form(QStringLiteral("A mẫu.zip"));
    add_form(QStringLiteral("noext"));
    add_form(QStringLiteral("Danh sách HỌC SINH.xlsx"));
    add_form(QStringLiteral("Phiếu học sinh mới.docx"));
    add_form(QStringLiteral("~$2 Hợp đồng.DOCX"));
    QDir().mkpath(forms() + QStringLiteral("/3 thư mục"));
    add_form(QStringLiteral("3 thư mục/inside.pdf"));

    const auto list = list_bundled_templates();
    QStringList names, kinds;
    for (const BundledTemplate& t : list) {
        names << t.file_name;
        kinds << t.file_type;
    }
    EXPECT_EQ(names, (QStringList{"1 Quy chế.pdf", "2 Hợp đồng.DOCX", "10 Bảng lương.xlsx", "A mẫu.zip",
                                  "b ghi chú.txt", "noext"}));
    // A known extension gets a label, an unknown one is shown without its dot, and a name without
    // one becomes "file".
    EXPECT_EQ(kinds, (QStringList{"PDF", "Word", "Excel", "Nén ZIP", "txt", "file"}));
    ASSERT_EQ(list.size(), 6);
    // The extension is lowercased although the file name keeps its ".DOCX".
    EXPECT_EQ(list[1].extension, QStringLiteral(".docx"));
    EXPECT_EQ(list[2].file_size, 2048);
    EXPECT_EQ(list[2].file_path,
              QFileInfo(forms() + QStringLiteral("/10 Bảng lương.xlsx")).canonicalFilePath());
    EXPECT_TRUE(list[5].extension.isEmpty());
}

TEST_F(TemplateLookupTest, WithoutAFormsFolderNothingIsListedOrOpened) {
    EXPECT_FALSE(bundled_templates_dir());
    EXPECT_TRUE(list_bundled_templates().isEmpty());
    const QString file = write_file(QStringLiteral("elsewhere/form.pdf"), "x");
    // The file exists, so the refusal comes from the absent folder and has its own message.
    EXPECT_EQ(open_bundled_template(file),
              std::make_pair(false, QStringLiteral("Thư mục biểu mẫu chưa được cài đặt.")));
}

TEST_F(TemplateLookupTest, OpensOnlyFilesInsideTheFormsFolder) {
    const QString form = add_form(QStringLiteral("1 Quy chế.pdf"));
    const QString outside = write_file(QStringLiteral("elsewhere/secret.pdf"), "x");
    // The link's own path lies inside the folder and only its target is outside, so comparing path
    // text would accept it.
    ASSERT_TRUE(QFile::link(outside, forms() + QStringLiteral("/2 link.pdf")));
    EXPECT_EQ(*bundled_templates_dir(), forms());

    const std::pair<bool, QString> refused{false, QStringLiteral("File không thuộc bộ biểu mẫu hệ thống.")};
    EXPECT_EQ(open_bundled_template(outside), refused);
    EXPECT_EQ(open_bundled_template(forms() + QStringLiteral("/2 link.pdf")),
              refused);  // a link that leads out
    // This path also starts with forms(), but its ".." steps climb to root() and reach the
    // existing secret.pdf.
    EXPECT_EQ(open_bundled_template(forms() + QStringLiteral("/../mau-co-san/../../../elsewhere/secret.pdf")),
              refused);
    EXPECT_EQ(open_bundled_template(forms() + QStringLiteral("/missing.pdf")),
              std::make_pair(false, QStringLiteral("Không tìm thấy biểu mẫu trên máy.")));
    EXPECT_TRUE((*_fake)->opened_files.isEmpty());

    EXPECT_EQ(open_bundled_template(form), std::make_pair(true, QStringLiteral("Đã mở file.")));
    EXPECT_EQ((*_fake)->opened_files, QStringList{QFileInfo(form).canonicalFilePath()});
}

TEST(FormatFileSizeTest, PicksTheUnitByMagnitude) {
    struct Case {
        qint64 bytes;
        const char* expected;
    };
    // The unit is chosen before rounding: 1048575 bytes is below 1 MB, so it prints as 1024.0 KB.
    // Nothing above MB is used even for 5368709120, which prints as 5120.0 MB.
    const Case cases[] = {{0, "0 B"},          {1023, "1023 B"},         {1024, "1.0 KB"},
                          {1536, "1.5 KB"},    {1048575, "1024.0 KB"},   {1048576, "1.0 MB"},
                          {1572864, "1.5 MB"}, {5368709120, "5120.0 MB"}};
    for (const Case& c : cases)
        EXPECT_EQ(format_file_size(c.bytes), QString::fromLatin1(c.expected)) << c.bytes;
}
