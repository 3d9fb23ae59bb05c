/*
 * Feeds hand-made payloads straight to the year tree writer and reads the resulting folders and
 * workbooks back. The year and center code are fixed at 2025 and TT01, so paths and figures depend
 * neither on today's date nor on stored records. The first test follows classes, bills, attendance
 * and _meta.json through one mixed payload. The second uses class names that clash with the tree's
 * own files or come close to the file system's limit on name length.
 */
#include "services/backup_service.h"

#include "core/document_helpers.h"
#include "files/file_manager.h"
#include "reports/workbook_reader.h"
#include "support/list_helpers.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Both amounts are taken as Value so that a test can pass a number, numeric text, nothing at all
// or text that isn't a number.
Document year_line(const Value& due, const Value& paid) {
    return Document{{"student_name", "HV"}, {"amount_due", due}, {"amount_paid", paid}};
}

// Reads the first sheet, so the workbook must have one. Row 0 is the heading, which is why data
// checks start at index 1 and sizes are one more than the number of records. The rows are returned
// by value and outlive the reader.
QList<QList<Value>> rows_of(const QString& path) {
    const WorkbookReader reader(path);
    return reader.sheets().front().rows();
}

}  // namespace

class BackupYearTreeTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    }

    // Returns the year folder the service reports, which the tests use as the base of the paths
    // they check.
    QString tree(const Document& payload) {
        return service.export_year_tree({UserRole::CENTER_OWNER, center_a}, payload,
                                        {2025, QStringLiteral("TT01")});
    }

    BackupService service;
};

TEST_F(BackupYearTreeTest, WritesClassesTuitionAttendanceAndMetaOfTheYear) {
    const ObjectId student = new_id();
    const ObjectId teacher = new_id();
    const ObjectId class_id = new_id();
    const ObjectId twin = new_id();
    // Each record stands for a case: two classes whose names clean to the same folder, one without
    // a name, one finished; bills with the year as number and as text, without a month, and from
    // another year; sessions dated inside the year, outside it and unreadably.
    const Document payload{
        {"center", Document{{"_id", center_a}, {"name", "Trung tâm Ánh Dương"}}},
        {"backup_time", "10/03/2025 08:15:30"},
        {"actor_name", "Chủ"},
        {"students", list({{{"_id", student}, {"full_name", "Lê Bình"}, {"contact_phone", "0912"}}})},
        {"teacher_profiles", list({{{"_id", teacher}, {"full_name", "Cô Hoa"}, {"is_active", false}}})},
        {"classrooms", list({{{"_id", class_id},
                              {"name", "A/B: C.."},
                              {"teacher_id", teacher},
                              {"student_ids", Array{Value(student), Value("missing")}}},
                             {{"_id", twin}, {"name", "A/B: C.."}},
                             {{"_id", new_id()}, {"name", ""}},
                             {{"_id", new_id()}, {"name", "Xong"}, {"class_status", "finished"}}})},
        {"tuition_bills",
         list({{{"_id", new_id()},
                {"class_name", "Lớp 1"},
                {"year", 2025},
                {"month", 3},
                {"lines",
                 Array{year_line(200000, 100000), year_line("100000", Value()), year_line("abc", 50000)}}},
               {{"_id", new_id()},
                {"class_name", "Lớp 1"},
                {"year", "2025"},
                {"month", 3},
                {"lines", Array{year_line(100000, 250000)}}},
               {{"_id", new_id()}, {"class_name", "Lớp 2"}, {"year", 2025}},
               {{"_id", new_id()}, {"class_name", "Lớp cũ"}, {"year", 2024}, {"month", 12}}})},
        {"attendance_sessions",
         list({{{"_id", new_id()},
                {"class_id", class_id},
                {"session_date", DateTime::from_civil(2025, 3, 10)},
                {"session_label", "Buổi 1"},
                {"remarks", "Tốt"},
                {"notes", "the older remark comes first"},
                {"records", Array{Document{{"status", "Có mặt"}}, Document{{"status", "trial"}},
                                  Document{{"status", "excused"}}, Document{{"status", "absent"}},
                                  Document{{"status", "present"}}}}},
               {{"_id", new_id()}, {"session_date", "2024-12-30T00:00:00"}},
               {{"_id", new_id()}, {"session_date", "không rõ"}, {"notes", "Học bù"}}})},
        {"counts", Document{{"students", 1}, {"classrooms", 4}}},
    };

    const QString dir = tree(payload);

    EXPECT_EQ(dir, root() + QStringLiteral("/data/backups/TT01/Nam_2025"));
    const QString running = dir + QStringLiteral("/04_Lop_hoc/Dang_hoat_dong/");
    // The first class of a name keeps it plain and the next one gets an underscore and the last
    // six hex digits of its id. The nameless class falls back to "Lop". The finished class belongs
    // in the sibling folder and must not show up here.
    EXPECT_EQ(QDir(running).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"A_B_ C_", "A_B_ C__" + twin.hex().right(6), "Lop"}));
    EXPECT_TRUE(QFileInfo(running + QStringLiteral("A_B_ C_/thong_tin_lop.xlsx")).isFile());
    EXPECT_TRUE(QFileInfo(running + QStringLiteral("Lop/danh_sach_hoc_vien.xlsx")).isFile());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/04_Lop_hoc/Da_ket_thuc/Xong/thong_tin_lop.xlsx")).isFile());

    const QList<QList<Value>> roster = rows_of(running + QStringLiteral("A_B_ C_/danh_sach_hoc_vien.xlsx"));
    ASSERT_EQ(roster.size(), 3);
    EXPECT_EQ(roster[1][0], Value("Lê Bình"));
    // A student id with no matching record keeps its row, showing the id itself, so the roster
    // stays as long as the class's own list.
    EXPECT_EQ(roster[2][0], Value("missing"));
    const QList<QList<Value>> class_list = rows_of(running + QStringLiteral("danh_sach_lop.xlsx"));
    // The teacher is inactive and is named all the same.
    EXPECT_EQ(class_list[1][3], Value("Cô Hoa"));
    // The unresolved student id counts too.
    EXPECT_EQ(class_list[1][4], Value(2));

    const QString by_class = dir + QStringLiteral("/05_Hoc_phi/Theo_lop/");
    // The star after the year lets in the second bill of Lớp 1, whose name must differ from the
    // first one's. The yearly summary has no "_T" part and stays out.
    const QStringList bill_files = QDir(by_class).entryList({QStringLiteral("*_T*_2025*.xlsx")}, QDir::Files);
    EXPECT_EQ(bill_files.size(), 3) << "two bills of one class and month keep apart: "
                                    << bill_files.join(u',').toStdString();
    EXPECT_TRUE(QFileInfo(by_class + QStringLiteral("Lớp 1_T03_2025.xlsx")).isFile());
    // A bill without a month is filed under month 00 and not dropped.
    EXPECT_TRUE(QFileInfo(by_class + QStringLiteral("Lớp 2_T00_2025.xlsx")).isFile());
    EXPECT_FALSE(QFileInfo(by_class + QStringLiteral("Lớp cũ_T12_2024.xlsx")).isFile());
    const QList<QList<Value>> summary = rows_of(by_class + QStringLiteral("tong_hop_hoc_phi_2025.xlsx"));
    ASSERT_EQ(summary.size(), 4);
    // Due 300,000 and paid 100,000; the unreadable due adds nothing.
    EXPECT_EQ(summary[1][5], Value(300000));
    // The 50,000 paid on the line with the unreadable due is not counted, or this would be
    // 150,000. The line with no paid value adds nothing.
    EXPECT_EQ(summary[1][6], Value(100000));
    EXPECT_EQ(summary[1][7], Value(200000));
    // The second bill has 100,000 due and 250,000 paid, a plain difference of -150,000.
    EXPECT_EQ(summary[2][7], Value(0)) << "overpaid never goes negative";

    const QList<QList<Value>> grades =
        rows_of(dir + QStringLiteral("/06_Diem_so/bao_cao_diem_theo_lop_2025.xlsx"));
    // The payload has no grades, and the workbook is still written, with a heading and one row
    // saying so.
    ASSERT_EQ(grades.size(), 2);
    EXPECT_EQ(grades[1][0], Value("Chưa có dữ liệu điểm trong năm."));

    const QList<QList<Value>> attendance =
        rows_of(dir + QStringLiteral("/07_Diem_danh/tong_hop_diem_danh_2025.xlsx"));
    ASSERT_EQ(attendance.size(), 3) << "the 2024 session is left out, the undated one kept";
    // All five records count, whether their status is a Vietnamese label or an English code.
    EXPECT_EQ(attendance[1][3], Value(5));
    EXPECT_EQ(attendance[1][4], Value(2));
    EXPECT_EQ(attendance[1][5], Value("Tốt"));
    EXPECT_EQ(attendance[2][5], Value("Học bù")) << "the note the program writes";

    EXPECT_EQ(QDir(dir + QStringLiteral("/00_Tong_hop")).entryList({QStringLiteral("sao_luu_*.xlsx")}).size(),
              2);
    QFile meta(dir + QStringLiteral("/_meta.json"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(meta.readAll());
    // The raw text is compared, which fixes the order of the keys, the two-space indent and the
    // accented letters written as they are, not as escapes.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\n  \"year\": 2025,\n  \"center_code\": \"TT01\",\n"
                                       "  \"center_name\": \"Trung tâm Ánh Dương\",\n")))
        << text.toStdString();
    const QStringList keys = {"\"year\"",       "\"center_code\"", "\"center_name\"", "\"backup_time\"",
                              "\"actor_name\"", "\"counts\"",      "\"path\""};
    qsizetype at = 0;
    // Each search starts where the last key was found, so the keys must come in this order. A
    // missing key gives -1, which fails even for the first one, where at - 1 is -1 as well.
    for (const QString& key : keys) {
        const qsizetype found = text.indexOf(key, at);
        EXPECT_GT(found, at - 1) << key.toStdString();
        at = found;
    }
}

TEST_F(BackupYearTreeTest, NoClassNameStopsTheTree) {
    // A class named like the list the tree writes beside the class folders,
    // and names whose letters take three bytes each, long enough that the
    // suffixes and the writer's temporary name would pass a name's 255 bytes.
    const QString long_name(80, QChar(0x1EC7));  // "ệ"
    const ObjectId listed = new_id();
    const ObjectId twin = new_id();
    // The long name takes 80 × 3 = 240 bytes. A bill adds "_T03_2025.xlsx", 14 more, and a twin's
    // suffix another 7, which makes 261 and is over the limit unless the name is cut first.
    const Document payload{
        {"center", Document{{"_id", center_a}, {"name", "Trung tâm"}}},
        {"classrooms",
         list({{{"_id", listed}, {"name", "danh_sach_lop.xlsx"}},
               {{"_id", new_id()}, {"name", "DANH_SACH_LOP.XLSX"}, {"class_status", "finished"}},
               {{"_id", new_id()}, {"name", long_name}},
               {{"_id", twin}, {"name", long_name}}})},
        {"tuition_bills", list({{{"_id", new_id()}, {"class_name", long_name}, {"year", 2025}, {"month", 3}},
                                {{"_id", new_id()}, {"class_name", long_name}, {"year", 2025}, {"month", 3}},
                                {{"_id", new_id()}, {"class_name", "danh_sach_lop.xlsx"}, {"year", 2025}}})},
    };

    const QString dir = tree(payload);

    const QString running = dir + QStringLiteral("/04_Lop_hoc/Dang_hoat_dong/");
    // A file and a folder can't share a name, so the list keeps its own and the class of that name
    // takes the id suffix, though no other running class has it.
    EXPECT_TRUE(QFileInfo(running + QStringLiteral("danh_sach_lop.xlsx")).isFile());
    EXPECT_TRUE(QFileInfo(running + QStringLiteral("danh_sach_lop.xlsx_") + listed.hex().right(6) +
                          QStringLiteral("/thong_tin_lop.xlsx"))
                    .isFile());
    // The finished class has the same name in capitals, which a file system that ignores case
    // would treat as the same entry.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/04_Lop_hoc/Da_ket_thuc/danh_sach_lop.xlsx")).isFile());
    const QStringList folders = QDir(running).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The class named like the list and the two long twins; the finished class lies elsewhere.
    EXPECT_EQ(folders.size(), 3) << folders.join(u',').toStdString();
    const QStringList bills = QDir(dir + QStringLiteral("/05_Hoc_phi/Theo_lop")).entryList(QDir::Files);
    // Three bills and the yearly summary.
    EXPECT_EQ(bills.size(), 4) << bills.join(u',').toStdString();
    // The temporary name adds a leading dot, seven characters for ".XXXXXX" and four for ".tmp",
    // 12 in all, so a bill's name may take at most 243 bytes. Folders get no such addition.
    for (const QStringList& names : {folders, bills}) {
        for (const QString& name : names) {
            // A file's name leaves room for the writer's ".name.XXXXXX.tmp".
            EXPECT_LE(name.toUtf8().size() + (names == bills ? 12 : 0), 255) << name.toStdString();
            // A cut in the middle of a name must still leave whole letters at its start, not a
            // broken or generic name.
            EXPECT_TRUE(name.startsWith(QChar(0x1EC7)) || name.startsWith(u"danh_sach_lop") ||
                        name.startsWith(u"tong_hop"))
                << name.toStdString();
        }
    }
    // This file comes after the workbooks, so finding it shows that the run got to its end.
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/_meta.json")).isFile());
}
