/*
 * Checks the reports page from permission to written file: who is refused, which file names are
 * proposed, what the teaching log and the monthly package contain, and how the campus filter
 * behaves. The last tests use the report dialogs alone, without a page. Exports run their dialogs
 * inside the call, so answers are queued beforehand: a button text for MessageBoxSeam and a path,
 * empty to cancel, for SaveFileChooserSeam. The monthly package is the exception, since it goes on
 * after the click and has to be waited for.
 */
#include "views/reports/reports_view.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/classroom.h"
#include "reports/workbook_reader.h"
#include "repositories/classroom_repository.h"
#include "services/monthly_package_worker.h"
#include "support/automatic_dialogs.h"
#include "support/fake_platform.h"
#include "support/server_fixture.h"
#include "support/source_root.h"
#include "support/wait.h"
#include "views/data_folder_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/reports/report_dialogs.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class ReportsViewTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SaveFileChooserSeam::reset();
        // The writers find their templates in the program's own mau folder.
        shipped_templates.emplace(QStringLiteral(TESMORA_SOURCE_DIR));
    }
    // The page goes first, while auth and the template folder it works with are still in place.
    // Clearing the folder chooser matters because a test may have installed a lambda that refers
    // to its own local variables, which are gone by now.
    void TearDown() override {
        page.reset();
        shipped_templates.reset();
        set_folder_chooser({});
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // A second call replaces the page only after the new user has signed in and the new page has
    // been built, so the old page is still alive during the sign-in.
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<ReportsView>(auth);
        page->refresh();
    }

    QString add_class(const QString& center, const QString& name) {
        Document doc = build_classroom_doc(center, name, 9, 2025, {});
        return ClassroomRepository().insert(doc);
    }

    // The last warning or information box shown.
    static MessageBoxSeam::Shown last_box() {
        // An empty box is returned when none was shown, so a missing message fails the comparison
        // instead of calling back() on an empty vector.
        const std::vector<MessageBoxSeam::Shown>& shown = MessageBoxSeam::shown();
        return shown.empty() ? MessageBoxSeam::Shown{} : shown.back();
    }

    std::unique_ptr<ReportsView> page;
    std::optional<ScopedSourceRoot> shipped_templates;
};

}  // namespace

// The group administrator is refused by role. The staff member may open reports but lacks the
// finance permission.
TEST_F(ReportsViewTest, ProfitReportRefusesTheGroupAdministratorAndUsersWithoutFinance) {
    const QString center = add_center(QStringLiteral("Hoa Mai"));
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    add_user(QStringLiteral("nhanvien"), UserRole::STAFF, center, {}, {QStringLiteral("reports")});
    for (const QString& username : {QStringLiteral("tong"), QStringLiteral("nhanvien")}) {
        // Clears the boxes of the previous user, so that the count of one below belongs to this
        // user alone.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        open_page(username);
        page->export_profit_report();
        EXPECT_EQ(last_box().title, "Báo cáo") << username.toStdString();
        EXPECT_EQ(last_box().text, "Bạn không có quyền xuất báo cáo thu – chi.");
        EXPECT_EQ(MessageBoxSeam::shown().size(), 1u) << "no year dialog";
        auth.logout();
    }
    // Covers both users: the refusal comes before a save path is asked for.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
}

// The save dialogs are cancelled, yet their requests are still recorded, so the proposed names can
// be checked without writing a report.
TEST_F(ReportsViewTest, DefaultFileNames) {
    const QString center = add_center(QStringLiteral("Hoa Mai"));
    add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // The space and the slash must both turn into underscores: "Lớp 6A/1" becomes "Lớp_6A_1".
    add_class(center, QStringLiteral("Lớp 6A/1"));
    open_page(QStringLiteral("chu"));

    // The scope dialog on all classes, then the save dialog is cancelled.
    for (int i = 0; i < 5; ++i)
        SaveFileChooserSeam::set_next_answer(QString());
    // Each export uses one queued button for its options dialog and one of the five empty paths
    // queued above. An export added here needs one more of both.
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất"));
    page->export_attendance();
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất"));
    page->export_teaching_log();
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất"));
    page->export_grades(false);
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất Excel"));
    page->export_profit_report();
    // With two classes in scope the attendance file is named after their number instead of the
    // class, hence "diem_danh_2_lop.xlsx" for the same export as the first.
    add_class(center, QStringLiteral("Lớp 7B"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất"));
    page->export_attendance();

    QStringList proposed;
    for (const SaveFileChooserSeam::Request& request : SaveFileChooserSeam::requests())
        proposed << request.proposed;
    // Requests come in the order of the calls. The grade report keeps its fixed name even with a
    // single class, and the profit report carries the current year, its default choice.
    EXPECT_EQ(proposed,
              (QStringList{"diem_danh_Lớp_6A_1.xlsx", "so_theo_doi_day_hoc_Lớp_6A_1.xlsx",
                           "bao_cao_diem_theo_lop.xlsx",
                           QStringLiteral("Thu_Chi_Loi_Nhuan_%1.xlsx").arg(QDate::currentDate().year()),
                           "diem_danh_2_lop.xlsx"}));
    // Each space or bracket becomes its own underscore, with no merging, so " (" and ") " give two
    // in a row. Accented letters and the dot stay.
    EXPECT_EQ(file_safe_label(QStringLiteral("Cô Lan (Anh) 1.5")), "Cô_Lan__Anh__1.5");
}

TEST_F(ReportsViewTest, TeachingLogRowWritesOneSheetPerClass) {
    const QString center = add_center(QStringLiteral("Hoa Mai"));
    add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    add_class(center, QStringLiteral("6A"));
    add_class(center, QStringLiteral("7B"));
    open_page(QStringLiteral("chu"));
    // Given without a suffix; the export has to add .xlsx, which the reader below relies on.
    const QString path = root() + QStringLiteral("/so");
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất"));
    SaveFileChooserSeam::set_next_answer(path);
    page->export_teaching_log();
    EXPECT_EQ(last_box().title, "Thành công");
    // Neither class has any lessons, so the count is 0, but both still get a sheet.
    EXPECT_EQ(last_box().text,
              "Đã xuất sổ theo dõi dạy học 2 lớp (0 buổi giáo trình; lớp chưa có dữ liệu vẫn có "
              "sheet) theo mẫu 9b.");
    const WorkbookReader book(path + QStringLiteral(".xlsx"));
    QStringList sheets = book.sheet_names();
    // Sorted so that the test does not depend on the order of the sheets.
    sheets.sort();
    EXPECT_EQ(sheets, (QStringList{"6A", "7B"}));
}

TEST_F(ReportsViewTest, CampusBarOnlyForAMultiCampusGroupAdministrator) {
    struct Case {
        const char* username;
        UserRole role;
        bool multi_campus;
        bool shown;
    };
    // The bar needs both the role and a multi-campus center. The second case lacks the center
    // setting, the third the role.
    const std::vector<Case> cases{
        {"tong1", UserRole::GROUP_ADMIN, true, true},
        {"tong2", UserRole::GROUP_ADMIN, false, false},
        {"chu", UserRole::CENTER_OWNER, true, false},
    };
    for (const Case& c : cases) {
        // Each case has a center of its own, so campuses and users of one do not reach the next.
        const QString center = add_center(QString::fromUtf8(c.username), c.multi_campus);
        add_branch(center, QStringLiteral("Quận 1"), QStringLiteral("Q1"));
        add_branch(center, QString());
        add_user(QString::fromUtf8(c.username), c.role, center);
        open_page(QString::fromUtf8(c.username));
        // The page is never shown, so isHidden() is what tells a bar hidden on purpose from one
        // merely not on screen yet.
        EXPECT_EQ(!page->scope_bar()->isHidden(), c.shown) << c.username;
        auth.logout();
    }

    const QString center = add_center(QStringLiteral("Hai cơ sở"), true);
    const QString q1 = add_branch(center, QStringLiteral("Quận 1"), QStringLiteral("Q1"));
    // A campus without name or code still needs a label; the combo shows it as "Cơ sở".
    add_branch(center, QString());
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    open_page(QStringLiteral("tong"));
    QComboBox* combo = page->scope_combo();
    // The entry for all campuses comes first, followed by the two campuses.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Tổng hợp tất cả cơ sở");
    QStringList labels{combo->itemText(1), combo->itemText(2)};
    // The order of the campuses is not under test, so they are sorted before comparing.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Cơ sở", "Quận 1 (Q1)"}));
    EXPECT_EQ(page->scope_hint()->text(), "Báo cáo tổng hợp toàn bộ cơ sở đang quản lý.");

    QSignalSpy changed(page.get(), &ReportsView::branch_scope_changed);
    // Picking a campus sends the signal once and stores the choice in auth, from where it outlasts
    // the page's refresh.
    combo->setCurrentIndex(combo->findData(q1));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(auth.get_view_branch_id(), q1);
    page->refresh();
    EXPECT_EQ(page->scope_hint()->text(), "Báo cáo đang lọc theo Quận 1 (Q1).");
    // Refilling the combo on refresh, and picking the campus already in view, send nothing.
    combo->setCurrentIndex(combo->findData(q1));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ReportsViewTest, MonthlyPackageRunsOffTheWindowAndReportsItsSummary) {
    const QString center = add_center(QStringLiteral("Hoa Mai"));
    add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    add_class(center, QStringLiteral("6A"));
    open_page(QStringLiteral("chu"));
    // Stands in for the platform, so that opening the finished folder is recorded and can be
    // checked at the end.
    FakePlatformScope fake;
    QString asked;
    // Answers the folder dialog with the test's root and keeps its title. The lambda holds `asked`
    // by reference, so TearDown has to remove it.
    set_folder_chooser([&](QWidget*, const QString& title, const QString&) {
        asked = title;
        return root();
    });
    // The months are indexed from 0, so index 5 is June, the "06" in the texts and the T06 in the
    // folder name.
    page->month_combo()->setCurrentIndex(5);
    page->year_combo()->setCurrentIndex(page->year_combo()->findData(QDate::currentDate().year()));
    page->month_export_button()->click();
    const QString period = QStringLiteral("06/%1").arg(QDate::currentDate().year());
    EXPECT_EQ(asked, "Chọn thư mục lưu báo cáo tháng " + period);
    // The click only starts the package. The page's worker pointer becoming null marks the end,
    // and before that neither the summary box nor the files can be relied on.
    ASSERT_TRUE(wait_until([&] { return page->package_worker() == nullptr; }));
    EXPECT_EQ(last_box().title, "Thành công") << last_box().text.toStdString();
    EXPECT_TRUE(last_box().text.startsWith("Đã xuất báo cáo tháng " + period + " vào:"));
    // The button has to be usable again after the run.
    EXPECT_TRUE(page->month_export_button()->isEnabled());
    const QString folder = root() + QStringLiteral("/Bao_cao_T06_%1").arg(QDate::currentDate().year());
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Lớp/6A")).exists());
    // The finished folder is opened exactly once, and nothing else is.
    EXPECT_EQ(fake->opened_files, QStringList{folder});
}

TEST(ReportDialogs, PeriodLabelsAndYearChoices) {
    // A 0 means no limit: month 0 gives the whole year, year 0 gives that month in all years, and
    // both give the whole time.
    EXPECT_EQ(teacher_students_period_label(3, 2025), "Tháng 03/2025");
    EXPECT_EQ(teacher_students_period_label(0, 2025), "Năm 2025");
    EXPECT_EQ(teacher_students_period_label(3, 0), "Tháng 03 (mọi năm)");
    EXPECT_EQ(teacher_students_period_label(0, 0), "Toàn bộ thời gian");

    const int year = QDate::currentDate().year();
    ProfitReportYearDialog profit;
    EXPECT_EQ(profit.year_combo()->count(), 8);
    EXPECT_EQ(profit.get_year(), year);
}

// The class form stores a year and a month ("2026", "Tháng 12"); older classes
// carry a school year and a term. Every choice offered finds its classes.
TEST(ReportDialogs, TheScopeOffersThePeriodsTheClassesCarry) {
    const auto classroom = [](const char* name, const char* year, const char* term) {
        return Document{{"_id", new_id()}, {"name", name}, {"school_year", year}, {"semester", term}};
    };
    // The fourth class has neither year nor term. It counts in the total of 4 but must not add a
    // blank choice.
    ReportScopeDialog dialog(QStringLiteral("Xuất báo cáo điểm danh"), new_id().hex(),
                             {classroom("Toán 6", "2026", "Tháng 12"), classroom("Văn 7", "2026", "Tháng 02"),
                              classroom("Anh 8", "2024-2025", "Học kỳ 1"), classroom("Lý 9", "", "")});
    const auto texts = [](const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    };
    // "2026" is carried by two classes but offered once, and the newer year stands before
    // "2024-2025".
    EXPECT_EQ(
        texts(dialog.school_year_combo()),
        (QStringList{QStringLiteral("Tất cả năm học"), QStringLiteral("2026"), QStringLiteral("2024-2025")}));
    // The term comes before the months, and the two-digit months sort in calendar order.
    EXPECT_EQ(texts(dialog.semester_combo()),
              (QStringList{QStringLiteral("Tất cả học kỳ"), QStringLiteral("Học kỳ 1"),
                           QStringLiteral("Tháng 02"), QStringLiteral("Tháng 12")}));
    EXPECT_EQ(dialog.class_combo()->itemText(0), QStringLiteral("Tất cả lớp (4)"));

    // Index 1 is "2026", which leaves Toán 6 and Văn 7.
    dialog.school_year_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.class_combo()->itemText(0), QStringLiteral("Tất cả lớp (2)"));
    dialog.semester_combo()->setCurrentIndex(
        texts(dialog.semester_combo()).indexOf(QStringLiteral("Tháng 12")));
    // Both filters apply together: 4 classes, 2 in 2026, 1 of them in Tháng 12.
    EXPECT_EQ(dialog.class_combo()->itemText(0), QStringLiteral("Tất cả lớp (1)"));
    // With "all classes" chosen, the scope holds only those that pass the filters.
    EXPECT_EQ(dialog.get_scope().classes.size(), 1u);
}
