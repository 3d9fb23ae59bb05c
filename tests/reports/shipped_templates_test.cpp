// The template workbooks of the repository's mau/ folder, found the way the
// exporters find them and filled at the cells the exporters write.

#include "config/resources.h"
#include "config/settings.h"
#include "config/source_dir.h"
#include "core/date_time.h"
#include "reports/template_filler.h"
#include "reports/workbook_reader.h"
#include "support/test_env.h"

#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace {

// One address with one value, used in two directions: as text the blank form must already hold,
// and as data to write and read back.
struct CellValue {
    QString sheet;
    QString cell;
    Value value;
};

// A merged range or a formula that must be in the sheet's XML.
struct XmlPart {
    QString sheet;
    // Searched for as raw bytes inside the sheet's XML, so quoting, attribute order and spacing
    // have to match the stored markup exactly.
    QByteArray fragment;
};

// One row of the test table: how to find a workbook, what it must hold before and after a fill,
// what to write into it, and which markup the saved copy must still carry. A new template needs
// only a new row, because the test body loops over the table.
struct ShippedTemplate {
    QString file_name;
    // Stored as a callable so that the lookup runs in the test loop, under the trace naming this
    // template, and not while the table is being built.
    std::function<std::optional<QString>()> find;
    // Compared as a whole list, so the order of the tabs counts as well as their names.
    QStringList sheets;
    QList<CellValue> template_cells;  // what the form itself holds, kept by a fill
    QList<CellValue> fills;
    QList<XmlPart> layout;
};

// Goes from a sheet's visible name to its raw XML: the archive entries are indexed by name, then
// the workbook's own list of parts tells which entry belongs to the sheet. Entry paths are
// therefore not assumed to follow the tab order.
QByteArray named_sheet_xml(const QString& path, const QString& sheet) {
    QMap<QString, QByteArray> entries;
    for (const ArchiveEntry& entry : read_xlsx_archive(path))
        entries.insert(entry.name, entry.data);
    for (const XlsxSheetPart& part : read_workbook_parts(entries).sheets) {
        if (part.name == sheet)
            return entries.value(part.path);
    }
    // An unknown sheet gives empty bytes, in which no fragment can be found, so the caller's check
    // fails instead of passing unnoticed.
    return {};
}

// Builds the complete element, so merge("A1:T1") looks for <mergeCell ref="A1:T1"/>. The closing
// quote keeps a range from matching a longer one that begins the same way.
QByteArray merge(const char* range) {
    return QByteArray("<mergeCell ref=\"") + range + "\"/>";
}

// Matches a formula element without attributes and with exactly this text. A total whose range had
// moved, say to G8:G20, would not match the expected G8:G19.
QByteArray formula(const char* text) {
    return QByteArray("<f>") + text + "</f>";
}

// Builds the table afresh on each call. Where a fill needs a number or a date, the value is given
// in that type and not as text, because the read-back comparison is made on typed values.
QList<ShippedTemplate> shipped_templates() {
    const QString list = "Danh sách học viên";
    const QString attendance = "Điểm danh";
    const QString log = "Sổ theo dõi dạy học";
    const QString in = "Nhập", out = "Xuất", stock = "Tồn (Nhập-Xuất)";
    const QString journal = "SỔ S1a";
    // A real date for the columns whose format brings it back as one. The attendance sheet's G5
    // instead takes the text "05/09/2024" and must return text.
    const DateTime admitted = DateTime::from_civil(2024, 9, 5);
    // These names are compared in full with the file that was found, so accents and irregular
    // spacing, such as the missing space after "9b.", are part of the expectation.
    const QString student_list_name = "8a. Mẫu danh sách học viên.xlsx";
    const QString attendance_name = "8b. Mẫu điểm danh học viên.xlsx";
    const QString log_name = "9b.Mẫu sổ theo doi dạy học (phần ghi).xlsx";
    // The lookups that use the local names capture them by copy, since the returned list outlives
    // this function's variables.
    return {
        {student_list_name,
         [=] { return resolve_mau_file(student_list_name); },
         {list},
         {{list, "F1", "CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM"},
          {list, "A4", "STT"},
          {list, "B5", "Họ và tên đệm"},
          {list, "J4", "Ghi chú"},
          {list, "A28", "NGƯỜI LẬP"},
          {list, "H28", "QUẢN LÝ"}},
         {{list, "A1", "Trung tâm Ánh Dương"},
          {list, "A6", 1},
          {list, "B6", "Nguyễn Văn"},
          {list, "C6", "An"},
          {list, "D6", "2015"},
          {list, "E6", "THCS Lê Lợi"},
          {list, "F6", "Trần Thị"},
          {list, "G6", "Bình"},
          {list, "H6", "0901234567"},
          {list, "I6", admitted},  // read back as a date: the column has a date format
          {list, "J6", "Học buổi tối"},
          {list, "A25", 20},
          {list, "A26", "Danh sách này có 20 học viên./."},
          {list, "H27", "…......, ngày …..tháng …. năm 2025"}},
         {{list, merge("A26:D26")},
          {list, merge("H27:J27")},
          {list, merge("A28:C28")},
          {list, merge("H28:J28")}}},
        {attendance_name,
         [=] { return resolve_mau_file(attendance_name); },
         {attendance},
         {{attendance, "H2", "Điểm danh theo từng buổi học"},
          {attendance, "T2", "Số buổi vắng"},
          {attendance, "I3", "Ngày"},
          {attendance, "S3", "Ngày"},
          {attendance, "A2", "STT"},
          {attendance, "G2", "Ngày nhập học"}},
         {{attendance, "A1",
           "DANH SÁCH ĐIỂM DANH LỚP 6A | THÁNG 03 2025\nCa học/Giờ học: Thứ 2 | Chương trình: Toán 6\n"
           "Giáo viên phụ trách: Lê Hoa"},
          {attendance, "H3", "03/03\nBuổi 1"},
          {attendance, "A5", 1},
          {attendance, "B5", "Nguyễn Văn"},
          {attendance, "C5", "An"},
          {attendance, "D5", "2015"},
          {attendance, "E5", "Trần Thị Bình"},
          {attendance, "F5", "0901234567"},
          {attendance, "G5", "05/09/2024"},
          {attendance, "H5", "X"},
          {attendance, "S5", ""},
          {attendance, "T5", 0}},
         {{attendance, merge("A1:T1")}, {attendance, merge("H2:S2")}, {attendance, merge("T2:T4")}}},
        {log_name,
         [=] { return resolve_mau_file(log_name); },
         {log},
         {{log, "A1", "Buổi"}, {log, "E1", "Nội dung bài dạy"}, {log, "A3", 2}, {log, "A49", 48}},
         {{log, "A2", 1},
          {log, "B2", "03/03/2025"},
          {log, "C2", "08:00-09:30"},
          {log, "D2", 12},
          {log, "E2", "Phân số"},
          {log, "F2", "Lớp học tốt"},
          {log, "G2", ""},
          {log, "E49", "Ôn tập cuối khóa"}},
         {}},
        {"Xuất nhập tồn.xlsx",
         [] { return resolve_mau_file("Xuất nhập tồn.xlsx"); },
         {in, out, stock},
         {{in, "C20", "Tổng cộng "},
          {out, "C20", "Tổng cộng "},
          {stock, "B20", "Tổng cộng "},
          {in, "A6", "STT"},
          {stock, "B6", "Tên hàng hóa"}},
         {{in, "A1", "CƠ SỞ DẠY HỌC: Ánh Dương\nĐịa chỉ: 12 Lê Lợi"},
          {in, "A3", "PHIẾU THEO DÕI NHẬP HÀNG HÓA"},
          {in, "A4", "Từ ngày 01/03/2026 đến ngày 31/03/2026 (Tháng 03/2026)"},
          {in, "A8", 1},
          {in, "B8", "05/03/2026"},
          {in, "C8", "Vở"},
          {in, "D8", "quyển"},
          {in, "E8", 10},
          {in, "F8", 12000},
          {in, "H8", "Nhà sách Minh"},
          {in, "J8", "Nhập đầu kỳ"},
          {out, "A4", "Từ ngày 01/03/2026 đến ngày 31/03/2026 (Tháng 03/2026)"},
          {out, "H8", "Nguyễn Văn An"},
          {out, "I8", "Bán lẻ"},
          {stock, "A4", "Thời điểm báo cáo: Ngày 31/03/2026 — Kỳ: Tháng 03/2026"},
          {stock, "B8", "Vở"},
          {stock, "D8", 10},
          {stock, "E8", 12000},
          {stock, "H8", "Kệ số 2"}},
         {{in, formula("SUBTOTAL(9,G8:G19)")},
          {out, formula("SUBTOTAL(9,G8:G19)")},
          {stock, formula("SUBTOTAL(9,D8:D19)")},
          {stock, formula("SUBTOTAL(9,F8:F19)")}}},
        {"FILE SỔ NHẬT KÝ GIÁO DỤC.xlsx",
         [] { return resolve_mau_glob("FILE SỔ NHẬT KÝ GIÁO DỤC*.xlsx"); },
         {journal},
         {{journal, "A26", "Tổng cộng"},
          {journal, "I28", "Ngày ... tháng ... năm ..."},
          {journal, "I29", "NGƯỜI ĐẠI DIỆN HỘ KINH DOANH/"},
          {journal, "I30", "CÁ NHÂN KINH DOANH"},
          {journal, "I31", "(Ký, họ tên, đóng dấu)"}},
         {{journal, "A1", "HỘ, CÁ NHÂN KINH DOANH: Lê Hoa\nMã số thuế: 0101234567\nĐịa chỉ: 12 Lê Lợi"},
          {journal, "A5", "SỔ NHẬT KÝ KINH DOANH GIÁO DỤC NĂM 2025"},
          {journal, "A6", "Địa điểm kinh doanh: 12 Lê Lợi"},
          {journal, "A7", "Kỳ kê khai: Cả năm 2025"},
          {journal, "A11", 1},
          {journal, "B11", admitted},  // the date column's format makes it a date again
          {journal, "C11", "Nguyễn Văn An"},
          {journal, "D11", "6A"},
          {journal, "E11", "Thu học phí Tháng 09/2024 — 6A"},
          {journal, "F11", "Chuyển khoản"},
          {journal, "G11", "Dạy Học"},
          {journal, "H11", 1500000},
          {journal, "I11", "Đã nộp tiền"},
          {journal, "H25", -200000}},
         {{journal, merge("A26:G26")}, {journal, formula("SUBTOTAL(9,H11:H25)")}}},
    };
}

}  // namespace

// Points the template lookup at the source tree while keeping output in the temporary environment
// of the base class.
class ShippedTemplatesTest : public TempEnvTest {
protected:
    void SetUp() override {
        // The base environment is set up before the overrides and torn down after them, so they
        // exist only inside its lifetime.
        TempEnvTest::SetUp();
        set_frozen_runtime_override(false);
        // The macro has to expand to a string literal, supplied by the build, because
        // QStringLiteral accepts nothing else.
        set_source_root_override(QStringLiteral(TESMORA_SOURCE_DIR));
    }
    void TearDown() override {
        set_source_root_override({});
        // Passing nullopt removes the override; passing false would leave one in place for later
        // tests in the same process.
        set_frozen_runtime_override(std::nullopt);
        TempEnvTest::TearDown();
    }
};

// Each template is read blank, filled, saved and read again. Comparing the fixed cells on both
// sides separates a form that was changed in the folder from one damaged by the fill.
TEST_F(ShippedTemplatesTest, EachTemplateIsFoundAndTakesItsDataAtTheExportersCells) {
    for (const ShippedTemplate& shipped : shipped_templates()) {
        SCOPED_TRACE(shipped.file_name.toStdString());
        const std::optional<QString> found = shipped.find();
        // A missing file ends the whole test here, since the path is dereferenced next; the
        // templates after it are then not checked.
        ASSERT_TRUE(found);
        // Matters most for the journal, which is looked up by a pattern: another file beginning
        // with the same words would satisfy the lookup but not this name.
        EXPECT_EQ(QFileInfo(*found).fileName(), shipped.file_name);

        const WorkbookReader blank(*found);
        EXPECT_EQ(blank.sheet_names(), shipped.sheets);

        TemplateFiller filler(*found);
        for (const CellValue& fill : shipped.fills)
            filler.set_value(fill.sheet, fill.cell, fill.value);
        // The filled copy goes under the temporary root, so the shipped template stays unchanged.
        const QString output = root() + QStringLiteral("/filled/") + shipped.file_name;
        filler.save(output);

        const WorkbookReader filled(output);
        // Fatal, unlike the check on the blank form, because the sheet pointers taken from this
        // reader below are dereferenced without a null check.
        ASSERT_EQ(filled.sheet_names(), shipped.sheets);
        for (const CellValue& expected : shipped.template_cells) {
            EXPECT_EQ(blank.sheet(expected.sheet)->cell(expected.cell), expected.value)
                << expected.sheet.toStdString() << "!" << expected.cell.toStdString();
            EXPECT_EQ(filled.sheet(expected.sheet)->cell(expected.cell), expected.value)
                << expected.sheet.toStdString() << "!" << expected.cell.toStdString();
        }
        for (const CellValue& fill : shipped.fills) {
            const Value value = filled.sheet(fill.sheet)->cell(fill.cell);
            // An empty text reads back as an empty cell.
            if (fill.value == Value(QString()))
                EXPECT_TRUE(value.is_null() || value == fill.value) << fill.cell.toStdString();
            else
                EXPECT_EQ(value, fill.value) << fill.sheet.toStdString() << "!" << fill.cell.toStdString();
        }
        // Merges and formulas are not covered by the cell comparisons above, so they are looked
        // for in the saved file's markup.
        for (const XmlPart& part : shipped.layout) {
            EXPECT_TRUE(named_sheet_xml(output, part.sheet).contains(part.fragment))
                << part.sheet.toStdString() << ": " << part.fragment.toStdString();
        }
    }
}

// The log's exporter looks for "GIÁO VIÊN" in the footer's second to sixth
// rows and writes the teacher's name three rows below it.
TEST_F(ShippedTemplatesTest, TeachingLogFooterHasTheTeacherCellWhereTheExporterLooks) {
    const QString name = "9b.Mẫu sổ theo doi dạy học (phần ghi).xlsx";
    const std::optional<QString> found = resolve_mau_file(name);
    ASSERT_TRUE(found);
    const WorkbookReader reader(*found);
    const WorkbookSheet& sheet = reader.sheets().first();
    std::optional<std::pair<int, int>> teacher;
    // With the footer starting at row 50, its second to sixth rows are 51 to 55. Both loop
    // conditions test the result, so the scan stops at the first match, row by row and then from
    // column A to G.
    for (int row = 51; row <= 55 && !teacher; ++row) {
        for (int column = 1; column <= 7 && !teacher; ++column) {
            const Value value = sheet.cell(row, column);
            // Surrounding spaces and letter case are ignored, so "Giáo viên " would count as well.
            // Non-text cells are skipped before their text is asked for.
            if (value.is_string() && value.as_string().trimmed().toUpper() == QStringLiteral("GIÁO VIÊN"))
                teacher = {row, column};
        }
    }
    ASSERT_TRUE(teacher);
    // The footer starts at row 50: nothing of it in the last template line.
    for (int column = 2; column <= 7; ++column)
        EXPECT_TRUE(sheet.cell(49, column).is_null());
    // The name's cell must be blank in the form, or writing the name would replace printed text. A
    // heading in row 52, for example, puts the name in row 55.
    EXPECT_TRUE(sheet.cell(teacher->first + 3, teacher->second).is_null());

    TemplateFiller filler(*found);
    // The filler addresses sheets by title, so the first title is taken to reach the same sheet
    // that the reader took by position.
    const QString title = filler.sheet_names().first();
    filler.set_value(title, teacher->first + 3, teacher->second, QStringLiteral("Lê Thị Hoa"));
    const QString output = root() + QStringLiteral("/log.xlsx");
    filler.save(output);
    // Read through a new reader on the output path, which proves that the name reached the file.
    EXPECT_EQ(WorkbookReader(output).sheets().first().cell(teacher->first + 3, teacher->second),
              Value(QStringLiteral("Lê Thị Hoa")));
}
