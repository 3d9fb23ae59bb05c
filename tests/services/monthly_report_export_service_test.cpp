/*
 * Checks the monthly export in two ways: its naming and month-filter rules as plain function
 * calls, and the whole export run on a seeded store, with the folders and workbooks read back from
 * disk. A fixture test stores the documents it needs, calls the export, then looks at the returned
 * result and at the package folder. The path helpers are tied to June 2025, so the seeded dates
 * sit in or around that month. Templates are found through a scoped source root that lives for one
 * test and can be swapped in the middle of it.
 */
#include "services/monthly_report_export_service.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/stock.h"
#include "reports/workbook_reader.h"
#include "services/classroom_fixture.h"
#include "support/source_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Matches the default month and year of run(); package() does not follow another month passed
// there.
const QString PACKAGE = QStringLiteral("Bao_cao_T06_2025");

// The date goes in twice: inside the title, as in "Miệng (02/06/2025)", and raw as the last field.
// Nothing parses it here, so an impossible date can be handed in too.
GradeReportEntry column(const QString& id, const QString& date) {
    return {id, QStringLiteral("Miệng (%1)").arg(date), QStringLiteral("Miệng"), date};
}

// The value stays text, so a decimal comma ("8,5") or a word ("vắng") reaches the filter unread.
GradeReportScore score(const QString& id, const QString& value) {
    return {id, QStringLiteral("Miệng"), value};
}

// Every number a workbook's sheets hold.
QSet<qint64> numbers_in(const QString& path) {
    // A set tells whether an amount appears at all, not where or how often. Rows and columns run
    // from 1 up to and including the maximum, and the cast drops fractions, so look up whole
    // amounts.
    QSet<qint64> out;
    const WorkbookReader book(path);
    for (const WorkbookSheet& sheet : book.sheets())
        for (int row = 1; row <= sheet.max_row(); ++row)
            for (int col = 1; col <= sheet.max_column(); ++col)
                if (const Value cell = sheet.cell(row, col); cell.is_number())
                    out.insert(qint64(cell.as_double()));
    return out;
}

}  // namespace

TEST(MonthPackageRules, ClassFolderNames) {
    // One set serves all the cases, so their order matters: the first "Toán 6" takes the plain
    // name and the second, finding it used, becomes "Toán 6_2". A fresh set for each case would
    // break that second expectation.
    QSet<QString> used;
    // Each forbidden character becomes one underscore, so seven of them give seven. Dots and
    // blanks at the ends are dropped, and a run of blanks and tabs inside shrinks to one space.
    // Blanks alone give "Lớp", dots alone give "Lop", and 90 characters are cut to 80.
    const std::vector<std::pair<QString, QString>> cases{
        {"Toán 6", "Toán 6"},     {"Toán 6", "Toán 6_2"},
        {"A/B: 1", "A_B_ 1"},     {"  ", "Lớp"},
        {" .a  \t b. ", "a b"},   {"...", "Lop"},
        {"<>|?*\"\\", "_______"}, {QString(90, u'x'), QString(80, u'x')},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(package_class_folder_name(name, used), folder) << name.toStdString();
}

TEST(MonthPackageRules, GradeReportKeepsTheMonthsColumnsAndTheirPlainMean) {
    ClassGradeReport report;
    report.class_name = QStringLiteral("6A");
    // A column's date may be day/month/year or an ISO timestamp, so jun1 and jun2 both count as
    // June. The first column is a real date in another month and the last is no date at all; both
    // are dropped.
    report.entries = {column("may", "31/05/2025"), column("jun1", "02/06/2025"),
                      column("jun2", "2025-06-20T01:00:00Z"), column("bad", "32/06/2025")};
    // The averages 3.0 and 9.0 differ from what June alone gives, so a value merely carried over
    // fails the checks below.
    report.rows = {
        {"s1", "An", "", {score("may", "2"), score("jun1", "7"), score("jun2", "8,5")}, 3.0, ""},
        {"s2", "Bình", "", {score("may", "9"), score("jun2", "vắng")}, 9.0, ""},
    };
    const std::optional<ClassGradeReport> june = grade_report_for_month(report, 6, 2025);
    // Must stop the test when empty, as the lines below dereference the optional.
    ASSERT_TRUE(june);
    ASSERT_EQ(june->entries.size(), 2u);
    EXPECT_EQ(june->entries[0].entry_id, "jun1");
    EXPECT_EQ(june->rows[0].scores.size(), 2u);
    EXPECT_EQ(june->rows[0].scores[1].score, "8,5");
    // "8,5" is read as 8.5, so the mean is (7 + 8.5) / 2 = 7.75. With the May score of 2 left in,
    // it would be 17.5 / 3, about 5.83.
    EXPECT_EQ(june->rows[0].average, 7.75);
    // The 9 belongs to May and "vắng" is not a number, so the average is empty, neither 0 nor the
    // old 9.0.
    EXPECT_FALSE(june->rows[1].average) << "no readable June score";
    EXPECT_EQ(june->class_name, "6A");
    // A month without columns gives no report, not a report with an empty column list.
    EXPECT_FALSE(grade_report_for_month(report, 7, 2025));
}

TEST(MonthPackageRules, ReceiptsOfTheMonthByTheirDisplayDate) {
    // Stricter than the grade columns: an ISO date is refused here even when it falls in June.
    // Leading zeros are optional, and 31/06 is refused because June has 30 days, although its
    // month part reads 06.
    const std::vector<std::pair<QString, bool>> cases{
        {"05/06/2025", true},  {"5/6/2025", true},    {"2025-06-05", false},
        {"31/06/2025", false}, {"05/07/2025", false}, {"", false},
    };
    for (const auto& [date, kept] : cases)
        EXPECT_EQ(receipt_in_month(Document{{"receipt_date", date}}, 6, 2025), kept) << date.toStdString();
}

class MonthlyPackageTest : public ClassroomServiceTest {
protected:
    // The template root goes up after the base fixture and comes down before it, so it is in force
    // only while the base fixture stands.
    void SetUp() override {
        ClassroomServiceTest::SetUp();
        // The writers find their templates in the program's own mau folder.
        shipped_templates.emplace(QStringLiteral(TESMORA_SOURCE_DIR));
    }
    void TearDown() override {
        shipped_templates.reset();
        ClassroomServiceTest::TearDown();
    }

    QString out() const { return root() + QStringLiteral("/out"); }
    // Without an argument this is the package folder itself with no trailing slash, the form the
    // result's path is compared with.
    QString package(const QString& relative = {}) const {
        return out() + u'/' + PACKAGE + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    // Dereferences without a check, so the id must be valid object id text.
    ObjectId oid(const QString& id) const { return *to_object_id(QStringView(id)); }

    ServiceResult run(const ActorScope& actor, int month = 6, int year = 2025) {
        return service.export_month_package(actor, out(), {.month = month, .year = year});
    }

    // A class with a lesson plan of two lessons, one of them taught in June
    // to one student, and two more classes with nothing.
    QString seed_classes() {
        // Kept as an ObjectId for the class roster; the attendance record below holds the same id
        // as hex text.
        const ObjectId student = new_id();
        store(QStringLiteral("students"))
            ->insert_one(Document{{"_id", student},
                                  {"center_id", oid(center)},
                                  {"full_name", QStringLiteral("Lê Văn An")},
                                  {"is_active", true}});
        const QString taught =
            add_class(QStringLiteral("Toán 6"), {},
                      Document{{"teacher_id", oid(teacher_profile)}, {"student_ids", Array{student}}});
        add_class(QStringLiteral("Toán 6"), {});
        add_class(QStringLiteral("A/B: 1"), {});
        // The one attendance session below carries the label of lesson 1, which leaves lesson 2
        // planned but not taught.
        for (int n = 1; n <= 2; ++n)
            store(QStringLiteral("class_curriculum_sessions"))
                ->insert_one(Document{{"_id", new_id()},
                                      {"center_id", oid(center)},
                                      {"class_id", oid(taught)},
                                      {"session_number", n},
                                      {"label", QStringLiteral("Buổi %1").arg(n)}});
        store(QStringLiteral("attendance_sessions"))
            ->insert_one(
                Document{{"_id", new_id()},
                         {"center_id", oid(center)},
                         {"class_id", oid(taught)},
                         {"session_date", DateTime::from_civil(2025, 6, 9)},
                         {"session_label", QStringLiteral("Buổi 1")},
                         {"records", Array{Document{{"student_id", student.hex()}, {"status", "present"}}}}});
        return taught;
    }

    // The month is the one the bill is for and paid_at is when the money came in. They are
    // separate arguments so that a test can set them apart.
    void add_bill(int month, qint64 amount, const DateTime& paid_at) {
        store(QStringLiteral("tuition_bills"))
            ->insert_one(Document{{"_id", new_id()},
                                  {"center_id", oid(center)},
                                  {"class_name", QStringLiteral("Toán 6")},
                                  {"year", 2025},
                                  {"month", month},
                                  {"status", QStringLiteral("completed")},
                                  {"lines", Array{Document{{"student_name", QStringLiteral("Lê Văn An")},
                                                           {"amount_paid", amount},
                                                           {"line_status", QStringLiteral("paid")},
                                                           {"paid_at", paid_at}}}}});
    }

    // The quantity is 1, so the line total equals the unit price and can be looked up in the
    // journal as given.
    void add_sale(const QString& date, qint64 unit_price) {
        store(QStringLiteral("inventory_issues"))
            ->insert_one(build_inventory_issue_doc(
                center,
                {.recipient = QStringLiteral("Ngô Hà"),
                 .issue_date = date,
                 .lines = {build_issue_line(
                     {.product_name = QStringLiteral("Vở"), .quantity = 1, .unit_price = unit_price})}}));
    }

    // The two classes named Toán 6 share a name, so which one got the plain
    // folder depends on the list order: the taught one is where its log is.
    QString taught_folder() const {
        // Call this after an export, since the answer depends on a file on disk; when the log is
        // in neither folder it falls through to the second. The result ends in a slash, ready for
        // a file name.
        return QFile::exists(package("Lớp/Toán 6/so_theo_doi_day_hoc.xlsx"))
                   ? QStringLiteral("Lớp/Toán 6/")
                   : QStringLiteral("Lớp/Toán 6_2/");
    }

    MonthlyReportExportService service;
    // Optional so that a test can release this root and put another in force.
    std::optional<ScopedSourceRoot> shipped_templates;
};

TEST_F(MonthlyPackageTest, RefusesBeforeMakingAnyFolder) {
    // The second actor has no center and also passes a wrong month, yet gets the center message:
    // the center is checked before the month.
    const std::vector<std::pair<ActorScope, QString>> cases{
        {owner(), "Tháng không hợp lệ."},
        {ActorScope{UserRole::CENTER_OWNER, {}, {}, user_id}, "Không xác định được cơ sở."},
    };
    for (const auto& [actor, message] : cases) {
        for (const int month : {0, 13}) {
            const ServiceResult result = run(actor, month);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message, message);
            EXPECT_FALSE(result.path);
        }
    }
    // The parent of the package must be absent too, so the refusal has to come before any
    // directory is made.
    EXPECT_FALSE(QFileInfo::exists(out()));
}

TEST_F(MonthlyPackageTest, WritesTheMonthsFoldersJournalAndStock) {
    seed_classes();
    add_bill(3, 300000, DateTime::from_civil(2025, 7, 10, 3, 0));  // a March bill paid in July stays
    add_bill(7, 700000, DateTime::from_civil(2025, 7, 2, 3, 0));   // a July bill does not
    add_sale(QStringLiteral("15/06/2025"), 80000);
    add_sale(QStringLiteral("02/07/2025"), 55000);
    // The supplier repeats the receipt's date, so the workbook's text gives away which receipts
    // went in. The ISO one must stay out, by the same rule as receipt_in_month.
    for (const QString& date : {QStringLiteral("05/06/2025"), QStringLiteral("2025-06-05")})
        store(QStringLiteral("inventory_receipts"))
            ->insert_one(build_inventory_receipt_doc(
                center, {.supplier = date,
                         .receipt_date = date,
                         .lines = {build_receipt_line(
                             {.product_name = QStringLiteral("Bút"), .quantity = 3, .unit_price = 1000})}}));

    const ServiceResult result = run(owner());
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.path, package());

    for (const char* folder : {"Lớp/Toán 6", "Lớp/Toán 6_2", "Lớp/A_B_ 1"})
        EXPECT_TRUE(QFileInfo(package(QString::fromUtf8(folder))).isDir()) << folder;
    const QString taught = taught_folder();
    // The untaught class of the same name still gets its folder, but with nothing in it.
    EXPECT_TRUE(QDir(package(taught == "Lớp/Toán 6/" ? "Lớp/Toán 6_2" : "Lớp/Toán 6")).isEmpty());
    EXPECT_TRUE(QDir(package("Lớp/A_B_ 1")).isEmpty());
    EXPECT_TRUE(QFile::exists(package(taught + "so_theo_doi_day_hoc.xlsx")));
    EXPECT_TRUE(QFile::exists(package(taught + "diem_danh.xlsx")));
    // No grades were seeded, so the grade workbook is left out, not written empty.
    EXPECT_FALSE(QFile::exists(package(taught + "diem_so.xlsx")));

    const WorkbookReader log(package(taught + "so_theo_doi_day_hoc.xlsx"));
    EXPECT_EQ(log.sheets().first().cell(2, 2).text(), "09/06/2025");
    EXPECT_EQ(log.sheets().first().cell(55, 6).text(), "Hồ sơ");

    // The journal runs from January up to the chosen month, which is why the March bill belongs in
    // it. Each seeded amount is different, so finding a number identifies its bill or sale.
    const QSet<qint64> journal =
        numbers_in(package("Sổ nhật ký kinh doanh giáo dục/so_nhat_ky_giao_duc_2025_den_T06.xlsx"));
    EXPECT_TRUE(journal.contains(300000));
    EXPECT_TRUE(journal.contains(80000));
    EXPECT_FALSE(journal.contains(700000));
    EXPECT_FALSE(journal.contains(55000));
    EXPECT_FALSE(QFile::exists(package("Sổ nhật ký kinh doanh giáo dục/README.txt")));

    EXPECT_TRUE(QFile::exists(package("Báo cáo về kho/ton_kho_san_pham.xlsx")));
    const WorkbookReader receipts(package("Báo cáo về kho/phieu_nhap_kho_T06_2025.xlsx"));
    // Gathers any text with 2025 in it, which may include titles, so the check below is for the
    // absence of the ISO form.
    QStringList suppliers;
    for (const WorkbookSheet& sheet : receipts.sheets())
        for (int row = 1; row <= sheet.max_row(); ++row)
            for (int col = 1; col <= sheet.max_column(); ++col)
                if (sheet.cell(row, col).text().contains(u"2025"))
                    suppliers << sheet.cell(row, col).text();
    EXPECT_FALSE(suppliers.join(u'|').contains(u"2025-06-05")) << suppliers.join(u'|').toStdString();

    const QStringList lines = result.message.split(u'\n');
    EXPECT_EQ(lines.first(), "Đã xuất báo cáo tháng 06/2025 vào:");
    EXPECT_EQ(lines[3], "• Lớp: 3 thư mục lớp");
    EXPECT_EQ(lines[4], "• Sổ nhật ký kinh doanh giáo dục (01/2025 → 06/2025)");
    // The five are the lesson log, the attendance sheet, the journal, the stock list and the
    // receipts workbook.
    EXPECT_EQ(lines.last(), "• Tổng file tạo: 5");
}

TEST_F(MonthlyPackageTest, ReadingTheLessonPlanCopiesNothingIntoTheClass) {
    // The lesson hangs on the plan through plan_id and has no class_id, so the export can reach it
    // only by following the class's curriculum_plan_id.
    const ObjectId plan = new_id();
    store(QStringLiteral("curriculum_plans"))
        ->insert_one(
            Document{{"_id", plan}, {"center_id", oid(center)}, {"name", QStringLiteral("Toán cơ bản")}});
    store(QStringLiteral("class_curriculum_sessions"))
        ->insert_one(Document{{"_id", new_id()},
                              {"center_id", oid(center)},
                              {"plan_id", plan},
                              {"session_number", 1},
                              {"label", QStringLiteral("Buổi 1")}});
    add_class(QStringLiteral("6B"), {}, Document{{"curriculum_plan_id", plan.hex()}});

    ASSERT_TRUE(run(owner()).ok);
    EXPECT_TRUE(QFile::exists(package("Lớp/6B/so_theo_doi_day_hoc.xlsx")));
    // Counts the whole collection: one lesson was stored, and a copy made for the class would make
    // it two.
    EXPECT_EQ(store(QStringLiteral("class_curriculum_sessions"))->count_documents({}), 1);
}

TEST_F(MonthlyPackageTest, NothingToJournalLeavesAReadme) {
    const ServiceResult result = run(owner());
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // The text file takes the place of the journal workbook, and the summary still lists the
    // journal with its period.
    QFile readme(package("Sổ nhật ký kinh doanh giáo dục/README.txt"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(readme.readAll()),
              "Không có học phí đã thu hoặc bán hàng từ tháng 01 đến tháng 06/2025.\n");
    EXPECT_TRUE(result.message.contains("• Sổ nhật ký kinh doanh giáo dục (01/2025 → 06/2025)"));
    EXPECT_TRUE(result.message.endsWith("• Tổng file tạo: 2"));
}

TEST_F(MonthlyPackageTest, AFailedClassStepIsCountedAndThePackageIsNotComplete) {
    seed_classes();
    // Every template but the attendance form.
    const QString source = root() + QStringLiteral("/source");
    QDir().mkpath(source + QStringLiteral("/mau"));
    for (const QString& name : QDir(QStringLiteral(TESMORA_SOURCE_DIR "/mau")).entryList(QDir::Files))
        if (!name.startsWith(u"8b"))
            QFile::copy(QStringLiteral(TESMORA_SOURCE_DIR "/mau/") + name,
                        source + QStringLiteral("/mau/") + name);
    // The swap must come before the export runs, so that it looks for templates in the reduced
    // folder.
    shipped_templates.reset();
    shipped_templates.emplace(source);

    const ServiceResult result = run(owner());
    EXPECT_FALSE(result.ok);
    // A partial package still reports its path, because the files that did succeed are there.
    EXPECT_EQ(result.path, package());
    EXPECT_TRUE(result.message.startsWith("Báo cáo tháng 06/2025 chưa xuất đủ"));
    // Only the taught class has attendance to write, so the missing form fails once. The lesson
    // log of that same class is still written.
    EXPECT_TRUE(result.message.endsWith("• Số bước lỗi (xem nhật ký): 1")) << result.message.toStdString();
    EXPECT_TRUE(QFile::exists(package(taught_folder() + "so_theo_doi_day_hoc.xlsx")));
    EXPECT_FALSE(QFile::exists(package(taught_folder() + "diem_danh.xlsx")));
}

TEST_F(MonthlyPackageTest, CancellingStopsBetweenClasses) {
    seed_classes();
    // The callback answers false on the first call (1 > 1) and true on the second (2 > 1), so one
    // class goes through before the export stops.
    int asked = 0;
    QStringList labels;
    const ServiceResult result =
        service.export_month_package(owner(), out(),
                                     {.month = 6,
                                      .year = 2025,
                                      .progress = [&](int, int, const QString& label) { labels << label; },
                                      .cancelled = [&] { return ++asked > 1; }});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith("Đã hủy xuất báo cáo tháng 06/2025."));
    // This class was stored last but is handled first, so the order is not that of insertion. The
    // single label also shows that no progress is reported for the class at which the cancel took
    // hold.
    EXPECT_EQ(labels, QStringList{"Đang xuất lớp «A/B: 1»…"});
    // The stock report comes after the classes, so a cancel among them never reaches it.
    EXPECT_FALSE(QFile::exists(package("Báo cáo về kho/ton_kho_san_pham.xlsx")));
}
