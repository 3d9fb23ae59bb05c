/*
 * Exercises the student list page as an owner and as a group admin: layout, column widths, paging
 * and search, Excel export, deletion and the dialogs opened from it. The fixture fixes the clock
 * in 2026, inserts students straight into the collection with rising creation times, signs a user
 * in and builds the page. Because the page reloads asynchronously, actions that change the list go
 * through await(), which waits for the reload counter to rise before anything is read. Message
 * boxes and file choosers are answered through seams, and those answers have to be queued before
 * the click that needs them.
 */
#include "views/students/students_view.h"
#include "config/source_dir.h"
#include "support/automatic_dialogs.h"

#include "models/classroom.h"
#include "models/student.h"
#include "reports/workbook_reader.h"
#include "repositories/classroom_repository.h"
#include "services/student_delete_worker.h"
#include "support/collections.h"
#include "support/seams.h"
#include "support/table_checks.h"
#include "views/personnel_view_fixture.h"
#include "views/students/student_dialogs.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Queued as the answer to the deletion prompt. Both deletion tests use it, and without it they
// would not get past the confirmation.
const QString CONFIRM_DELETE = QStringLiteral("Xóa vĩnh viễn");
// Column 0 is the tick box and column 1 the student code.
constexpr int NAME_COLUMN = 2;

class StudentsViewTest : public ServerTest {
protected:
    // Two accounts in one center: the owner may change students, while the group admin gets the
    // view-only page. Tests choose between them by the username given to open_page().
    void SetUp() override {
        ServerTest::SetUp();
        SaveFileChooserSeam::reset();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    }
    // The page is destroyed before the server fixture it reads from is taken down.
    void TearDown() override {
        page.reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // `count` students "<prefix> <n>" admitted on 01/09 of the year, created
    // a second apart so that the last is the newest; returns their ids.
    QStringList add_students(const QString& prefix, int count, const QString& admission,
                             const Document& extra = {}) {
        std::vector<Document> docs;
        QStringList ids;
        // Numbering starts at 0, so 123 students are called 0 to 122 and the one with the highest
        // number is the newest.
        for (int i = 0; i < count; ++i) {
            StudentFields fields;
            fields.admission_date = admission;
            Document doc = build_student_doc(center, prefix + QStringLiteral(" %1").arg(i), fields);
            // The counter runs on across calls, so students of a later call are newer than those
            // of an earlier one. After a call for 123 students, the next one is created 123
            // seconds past the start of 2026.
            doc.set(QStringLiteral("created_at"),
                    DateTime(DateTime::from_civil(2026, 1, 1).msecs() + (qint64(_created++)) * 1000));
            const ObjectId id = new_id();
            doc.set(QStringLiteral("_id"), id);
            // Applied last, so these values replace the built ones, the numbered name included.
            // They go to each student of the call.
            for (const auto& [key, value] : extra)
                doc.set(key, value);
            docs.push_back(doc);
            ids << id.hex();
        }
        // The ids are returned oldest first, which is the reverse of the order in which the page
        // lists the students.
        server_collection(STUDENTS)->insert_many(docs, true);
        return ids;
    }

    // Logging out first lets one test switch between accounts. The page is built after signing in,
    // so that it starts with the new user's role, and the first reload has finished when this
    // returns.
    void open_page(const QString& username) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<StudentsView>(auth);
        page->resize(1300, 800);
        reload();
    }
    void reload() {
        await([this] { page->refresh(); });
    }
    // Runs the action and waits for the reload it asks for.
    void await(const std::function<void()>& action) {
        // The counter is read before the action, so a reload that ends at once is still noticed.
        // An action that causes no reload fails after the wait, but the assertion leaves only this
        // helper and the test goes on.
        const int before = page->reload_count();
        action();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }

    QTableWidget* table() const { return page->table(); }
    QString meta() const { return page->shell().meta_label()->text(); }
    QString pager() const { return page->page_label()->text(); }
    QStringList names() const { return table_column(table(), NAME_COLUMN); }
    // Null when the row has no tick box, as on the view-only page.
    QCheckBox* tick(int row) const {
        QWidget* cell = table()->cellWidget(row, 0);
        return cell ? cell->findChild<QCheckBox*>() : nullptr;
    }
    // The last column holds either a menu button or separate buttons; both are reduced to their
    // texts so that the tests need not know which. isHidden() asks whether a button was hidden
    // explicitly, so it also works on a page that was never shown.
    QStringList actions(int row) const {
        QWidget* cell = table()->cellWidget(row, table()->columnCount() - 1);
        QStringList texts;
        if (QToolButton* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME)) {
            for (QAction* action : drop->menu()->actions())
                texts << action->text();
            return texts;
        }
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (!button->isHidden())
                texts << button->text();
        return texts;
    }
    static QStringList boxes() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title + u": " + shown.text;
        return texts;
    }

    // The page opens on the students admitted in 2026.
    const ScopedClock clock{[] { return DateTime::from_civil(2026, 6, 15, 9).msecs(); }};
    QString center;
    std::unique_ptr<StudentsView> page;

private:
    // Seconds between the start of 2026 and the next student's creation time.
    int _created = 0;
};

// Opens the same two students under both roles and compares what each role may see and do. The
// inactive student is created first, so it is the older one and stands in row 1, below the active
// one.
TEST_F(StudentsViewTest, EachRoleGetsItsLayout) {
    add_students(QStringLiteral("Nghỉ học"), 1, QStringLiteral("01/03/2026"),
                 Document{{QStringLiteral("is_active"), false}});
    add_students(QStringLiteral("Lê Thị Hoa"), 1, QStringLiteral("01/03/2026"),
                 Document{{QStringLiteral("student_code"), QStringLiteral("HV01")},
                          {QStringLiteral("date_of_birth"), QStringLiteral("2012-05-04")},
                          {QStringLiteral("pipeline_status"), QStringLiteral("consulted")}});

    struct Case {
        QString user;
        bool view_only;
        QString title;
        QStringList active_actions;
        QStringList inactive_actions;
    };
    // The third action depends on the student's state: an active student can be deactivated, an
    // inactive one activated.
    const QStringList owner_buttons{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Vô hiệu"),
                                    QStringLiteral("Xóa")};
    for (const Case& c :
         std::vector<Case>{{QStringLiteral("chu"), false, QStringLiteral("Quản lý học viên"), owner_buttons,
                            QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"),
                                        QStringLiteral("Kích hoạt"), QStringLiteral("Xóa")}},
                           {QStringLiteral("tong"), true, QStringLiteral("Danh sách học viên"),
                            QStringList{"Xem"}, QStringList{"Xem"}}}) {
        SCOPED_TRACE(c.user.toStdString());
        open_page(c.user);
        EXPECT_EQ(page->is_view_only(), c.view_only);
        EXPECT_EQ(page->shell().texts().title, c.title);
        // open_page() does not show the page, so isVisible() would be false for each of these.
        // isHidden() reports just what the page itself has hidden.
        for (QWidget* hidden : std::initializer_list<QWidget*>{page->import_button(), page->assign_button(),
                                                               page->create_button(), page->delete_button(),
                                                               page->header_box()})
            EXPECT_EQ(hidden->isHidden(), c.view_only) << hidden->objectName().toStdString();
        EXPECT_FALSE(page->export_button()->isHidden());
        EXPECT_EQ(page->export_button()->toolTip(), QStringLiteral("Xuất Excel"));

        // The cells below are used without null checks, so the test stops here if a row is
        // missing.
        ASSERT_EQ(table()->rowCount(), 2);
        EXPECT_EQ(table_headers(table()), (QStringList{"", "Mã HV", "Họ tên", "Ngày sinh", "Ngày ghi danh",
                                                       "Trường", "Lớp", "SĐT", "Trạng thái", "Thao tác"}));
        // Newest first; the row box only where deleting is allowed.
        EXPECT_EQ(table()->item(0, 1)->text(), QStringLiteral("HV01"));
        // Stored as 2012-05-04 and shown with the day first.
        EXPECT_EQ(table()->item(0, 3)->text(), QStringLiteral("04/05/2012"));
        EXPECT_EQ(table()->item(0, 4)->text(), QStringLiteral("01/03/2026"));
        EXPECT_EQ(table()->item(0, 8)->text(), QStringLiteral("Đã Tư Vấn"));
        // A student without a code gets a dash in place of an empty cell.
        EXPECT_EQ(table()->item(1, 1)->text(), QStringLiteral("—"));
        EXPECT_EQ(tick(0) != nullptr, !c.view_only);
        EXPECT_EQ(actions(0), c.active_actions);
        EXPECT_EQ(actions(1), c.inactive_actions);
        // An active name reads as a link; every cell of an inactive student is grey.
        EXPECT_TRUE(table()->item(0, NAME_COLUMN)->font().underline());
        EXPECT_EQ(table()->item(0, NAME_COLUMN)->foreground().color(),
                  QColor(Palette::current().PRIMARY_COLOR));
        // Columns 0 and 9 are left out because they hold the tick box and the action widgets.
        for (int column = 1; column < 9; ++column)
            EXPECT_EQ(table()->item(1, column)->foreground().color(), QColor(Palette::current().TEXT_MUTED))
                << column;
    }
}

// A maximized window on a 1366×768 laptop leaves the page about 1,060 px
// beside the sidebar: a full name and a usual school are read whole there,
// and the short columns still show all they hold; a long school gives way to
// them, its tooltip repeating it.
TEST_F(StudentsViewTest, NamesAndSchoolsReadInFullOnALaptopScreen) {
    add_students(QStringLiteral("Trần Văn Bình"), 3, QStringLiteral("01/03/2026"),
                 Document{{QStringLiteral("school_name"), QStringLiteral("THPT Chuyên Lê Hồng Phong")},
                          {QStringLiteral("school_class"), QStringLiteral("10A1")},
                          {QStringLiteral("contact_phone"), QStringLiteral("0912345678")}});
    // Added after the other three, so this student is the newest and stands in row 0, where the
    // checks below look. The extra full name replaces the numbered one.
    add_students(QStringLiteral("Nguyễn Thị Minh Khai"), 1, QStringLiteral("15/03/2026"),
                 Document{{QStringLiteral("full_name"), QStringLiteral("Nguyễn Thị Minh Khai")},
                          {QStringLiteral("student_code"), QStringLiteral("HV000123")},
                          {QStringLiteral("date_of_birth"), QStringLiteral("2012-11-30")},
                          {QStringLiteral("school_name"), QStringLiteral("THCS Nguyễn Du")},
                          {QStringLiteral("school_class"), QStringLiteral("8A3")},
                          {QStringLiteral("contact_phone"), QStringLiteral("0987654321")},
                          {QStringLiteral("pipeline_status"), QStringLiteral("consulted")}});
    // The page sits in a window of its own, without margins, so the width given to the window is
    // the width the page gets. The style sheet is needed because paddings and fonts decide whether
    // a text fits.
    QWidget window;
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auth.logout();
    sign_in(QStringLiteral("chu"));
    page = std::make_unique<StudentsView>(auth);
    layout->addWidget(page.get());

    // On both screens every key cell is whole; where the page is too narrow
    // for all of them the table scrolls sideways, and the name and the
    // school are in sight without scrolling on the laptop's 1366×768.
    for (const int width : {1060, 776}) {
        SCOPED_TRACE(width);
        window.resize(width, 680);
        window.show();
        reload();
        // Lets pending layout work finish, so that the column widths measured below are the final
        // ones.
        QCoreApplication::processEvents();
        ASSERT_EQ(table()->item(0, NAME_COLUMN)->text(), QStringLiteral("Nguyễn Thị Minh Khai"));
        EXPECT_EQ(table()->item(0, 5)->text(), QStringLiteral("THCS Nguyễn Du"));
        // The school column is missing from this list because a long school name may be cut. The
        // next line then asks only for the usual one to be whole.
        EXPECT_EQ(cut_cells(table(), {1, NAME_COLUMN, 3, 4, 6, 7, 8}), QStringList{});
        EXPECT_FALSE(cut_cells(table(), {5}).contains(QStringLiteral("THCS Nguyễn Du")));
        // At 776 pixels sideways scrolling is accepted, so the stricter check applies to the
        // laptop width alone.
        if (width == 1060) {
            EXPECT_EQ(cut_cells(table(), {NAME_COLUMN}, true), QStringList{});
            EXPECT_FALSE(cut_cells(table(), {5}, true).contains(QStringLiteral("THCS Nguyễn Du")));
        }
    }
    // The layout made the window the page's parent, so the window would delete the page as well.
    // Releasing it here, while the window still exists, takes it out of the window's children and
    // prevents a second deletion in TearDown().
    page.reset();
}

// The counts are chosen to tell the filters apart: 123 students in 2026, two in 2023 and one
// without an admission date.
TEST_F(StudentsViewTest, PagesFollowTheSearchAndTheYears) {
    add_students(QStringLiteral("Học viên"), 123, QStringLiteral("01/09/2026"));
    add_students(QStringLiteral("Khóa cũ"), 2, QStringLiteral("01/09/2023"));
    add_students(QStringLiteral("Chưa ghi ngày"), 1, QString(),
                 Document{{QStringLiteral("admission_date"), QString()}});
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(page->year_from_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(page->year_from_combo()->count(), 16);
    // The list reaches one year past the fixed clock's 2026. Entry 0 stands for all years.
    EXPECT_EQ(page->year_from_combo()->itemText(1), QStringLiteral("2027"));
    EXPECT_EQ(meta(), QStringLiteral("Hiển thị 1–50 / 123 học viên (mới nhất, 50/trang)"));
    EXPECT_FALSE(page->previous_button()->isEnabled());
    // Each click is awaited, because the buttons and the page number are only up to date after the
    // reload.
    await([this] { page->next_button()->click(); });
    await([this] { page->next_button()->click(); });
    // At 50 a page, 123 students fill two pages and leave 23, so the third page begins at 101.
    EXPECT_EQ(meta(), QStringLiteral("Hiển thị 101–123 / 123 học viên (mới nhất, 50/trang)"));
    EXPECT_EQ(pager(), QStringLiteral("Trang 3/3"));
    EXPECT_FALSE(page->next_button()->isEnabled());
    EXPECT_TRUE(page->previous_button()->isEnabled());
    // The oldest student ends the last page.
    EXPECT_EQ(names().last(), QStringLiteral("Học viên 0"));

    // One bound alone is that year; a change goes back to the first page.
    await([this] { page->year_to_combo()->setCurrentIndex(0); });
    // The page index was 2 before the year was changed.
    EXPECT_EQ(page->page_index(), 0);
    EXPECT_EQ(page->total(), 123);
    await([this] { page->year_from_combo()->setCurrentText(QStringLiteral("2023")); });
    // With the upper bound open, 2023 must mean that year alone. Read as "from 2023 on", it would
    // have listed the 2026 students too.
    EXPECT_EQ(names(), (QStringList{"Khóa cũ 1", "Khóa cũ 0"}));
    // Only "Tất cả" on both sides lists a student without an admission date.
    await([this] { page->year_from_combo()->setCurrentIndex(0); });
    // 123 + 2 + 1, the last being the student without a date. That one was created last and
    // therefore comes first in the list.
    EXPECT_EQ(page->total(), 126);
    EXPECT_EQ(names().first(), QStringLiteral("Chưa ghi ngày 0"));

    // Quick typing reads once, after the pause, from the first page.
    await([this] { page->next_button()->click(); });
    const int before = page->reload_count();
    for (const QString& typed :
         {QStringLiteral("H"), QStringLiteral("Học viên 1"), QStringLiteral("Học viên 12")})
        page->search_field()->setText(typed);
    // Still inside the typing pause, so no reload may have happened yet. The longer wait after the
    // reload then shows that the earlier texts do not cause reloads of their own.
    QTest::qWait(200);
    EXPECT_EQ(page->reload_count(), before);
    ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    QTest::qWait(400);
    EXPECT_EQ(page->reload_count(), before + 1);
    EXPECT_EQ(page->page_index(), 0);
    // The search matches part of a name, so "Học viên 12" also finds 120, 121 and 122; the newest
    // comes first.
    EXPECT_EQ(names(), (QStringList{"Học viên 122", "Học viên 121", "Học viên 120", "Học viên 12"}));

    await([this] { page->search_field()->setText(QStringLiteral("không ai")); });
    EXPECT_EQ(meta(), QStringLiteral("Không có học viên"));
    // An empty result has no pages at all, so the label reads 0/0 and both buttons are disabled.
    EXPECT_EQ(pager(), QStringLiteral("Trang 0/0"));
    EXPECT_FALSE(page->previous_button()->isEnabled());
    EXPECT_FALSE(page->next_button()->isEnabled());
}

// Run as the group admin, so it also shows that a view-only user can export. The form is first
// missing and then present, and after that come a cancelled chooser and an empty range.
TEST_F(StudentsViewTest, TheListIsExportedOnTheForm) {
    QDir().mkpath(program_dir() + QStringLiteral("/mau"));
    const QString form = QStringLiteral("/mau/8a. Mẫu danh sách học viên.xlsx");
    add_students(QStringLiteral("Nguyễn Văn An"), 3, QStringLiteral("05/09/2026"));
    add_students(QStringLiteral("Khóa cũ"), 1, QStringLiteral("05/09/2024"));
    open_page(QStringLiteral("tong"));
    const QString path = root() + QStringLiteral("/xuat/danh sach");
    QDir().mkpath(root() + QStringLiteral("/xuat"));

    // Without the form nothing is written and its message is shown alone.
    SaveFileChooserSeam::set_next_answer(path);
    page->export_button()->click();
    EXPECT_TRUE(
        last_shown_text(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không tìm thấy mẫu Excel")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".xlsx")));

    // Puts the real form from the source tree where the program looks for it. The cells checked
    // below depend on its layout.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESMORA_SOURCE_DIR) + form, program_dir() + form));
    SaveFileChooserSeam::set_next_answer(path);
    page->export_button()->click();
    // The failed attempt counts as well: the chooser had been asked before the missing form was
    // reported.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 2u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[1].title, QStringLiteral("Xuất danh sách học viên"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[1].proposed, QStringLiteral("danh_sach_hoc_vien.xlsx"));
    // The 2024 student is left out, because the export follows the years chosen on the page, which
    // start as 2026 to 2026.
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất Excel")),
              QStringLiteral("Đã xuất 3 học viên theo mẫu (năm 2026–2026)."));
    const WorkbookReader reader(path + QStringLiteral(".xlsx"));
    const WorkbookSheet* sheet = reader.active_sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cell("A1").text(), QStringLiteral("Trung tâm Sao Mai"));
    // The name is split: the last word goes to column C and the rest to column B. For "Nguyễn Văn
    // An 2" that gives "Nguyễn Văn An" and "2". Rows 6 to 8 hold the three students newest first,
    // so C8 is "0".
    EXPECT_EQ(sheet->cell("B6").text(), QStringLiteral("Nguyễn Văn An"));
    EXPECT_EQ(sheet->cell("C6").text(), QStringLiteral("2"));
    EXPECT_EQ(sheet->cell("C8").text(), QStringLiteral("0"));
    EXPECT_EQ(sheet->cell("A26").text(), QStringLiteral("Danh sách này có 3 học viên./."));

    // A cancelled chooser writes nothing; an empty range says which range.
    const size_t boxes_before = MessageBoxSeam::shown().size();
    // An empty path stands for a cancelled chooser. The number of boxes must stay the same, so
    // neither success nor an error is reported.
    SaveFileChooserSeam::set_next_answer({});
    page->export_button()->click();
    EXPECT_EQ(MessageBoxSeam::shown().size(), boxes_before);
    await([this] { page->year_from_combo()->setCurrentText(QStringLiteral("2025")); });
    // Opening the upper bound leaves 2025 alone, a year in which nobody was admitted.
    await([this] { page->year_to_combo()->setCurrentIndex(0); });
    page->export_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất Excel")),
              QStringLiteral("Không có học viên ghi danh trong khoảng 2025 – ...."));
    // Two exports and the cancelled one. The empty range was reported without asking for a file.
    EXPECT_EQ(SaveFileChooserSeam::requests().size(), 3u);
}

// Deletes the whole last page, so the run covers ticking, confirmation, progress reports, the
// result box and the page number falling back.
TEST_F(StudentsViewTest, TickedStudentsAreDeletedOnAWorkerWithProgress) {
    add_students(QStringLiteral("Học viên"), 123, QStringLiteral("01/09/2026"));
    open_page(QStringLiteral("chu"));
    page->delete_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Xóa học viên: Hãy chọn ít nhất một học viên."));

    await([this] { page->next_button()->click(); });
    await([this] { page->next_button()->click(); });
    page->header_box()->setChecked(true);
    // Ticking the header box covers the rows of the current page, here 23, and not the 123
    // students of the whole list.
    ASSERT_EQ(page->ticked_ids().size(), 23);
    tick(4)->setChecked(false);
    // The header box follows the rows: one unticked row clears it, and ticking that row again
    // restores it.
    EXPECT_FALSE(page->header_box()->isChecked());
    tick(4)->setChecked(true);
    EXPECT_TRUE(page->header_box()->isChecked());

    std::vector<std::tuple<int, int, QString>> steps;
    QProgressDialog* progress = nullptr;
    QObject::connect(
        page.get(), &StudentsView::delete_started, page.get(), [&](DeleteStudentsWorker* worker) {
            // The progress window must already exist when delete_started is emitted. Only the
            // pointer is kept, to be compared with null later; the window itself may be gone by
            // then.
            progress = page->delete_progress();
            EXPECT_FALSE(page->delete_button()->isEnabled());
            // With the page as receiver, the handler runs in the page's thread even when the
            // worker emits from another one, so the list of steps needs no lock.
            QObject::connect(
                worker, &DeleteStudentsWorker::progress, page.get(),
                [&](int done, int total, const QString& label) { steps.emplace_back(done, total, label); });
        });
    MessageBoxSeam::set_next_answer(CONFIRM_DELETE);
    // The handlers and the answer are set up before this click. The wait ends with the reload that
    // follows the deletion, so the worker's results can be read afterwards.
    await([this] { page->delete_button()->click(); });
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(boxes().contains(QStringLiteral("Kết quả: Đã xóa vĩnh viễn 23 học viên.")));
    // The result box is the last one shown, so the confirmation is the one before it.
    const QString confirmation = MessageBoxSeam::shown()[MessageBoxSeam::shown().size() - 2].text;
    EXPECT_TRUE(confirmation.contains(QStringLiteral("23 học viên đã chọn")));
    // The prompt names the first five students and counts the others: 23 − 5 = 18.
    EXPECT_TRUE(confirmation.contains(
        QStringLiteral("Học viên 22, Học viên 21, Học viên 20, Học viên 19, Học viên 18 (+18 học viên)")));
    ASSERT_FALSE(steps.empty());
    // The total is one more than the 23 students; the last step is the closing message.
    EXPECT_EQ(steps.back(), std::make_tuple(24, 24, QStringLiteral("Hoàn tất xóa học viên.")));
    EXPECT_EQ(page->delete_worker(), nullptr);
    EXPECT_TRUE(page->delete_button()->isEnabled());
    // The third page is gone: the reload lands on the new last page.
    EXPECT_EQ(meta(), QStringLiteral("Hiển thị 51–100 / 100 học viên (mới nhất, 50/trang)"));
    EXPECT_EQ(pager(), QStringLiteral("Trang 2/2"));
    // 123 − 23 = 100, counted in the collection and not on the page.
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 100);
}

TEST_F(StudentsViewTest, APartialDeletionIsNotReportedAsASuccess) {
    const QStringList ids = add_students(QStringLiteral("Học viên"), 3, QStringLiteral("01/09/2026"));
    open_page(QStringLiteral("chu"));
    // Ticked before the outside deletion, so the page goes on to ask for three students of whom
    // two still exist.
    page->header_box()->setChecked(true);
    // Another workstation deletes one of them meanwhile.
    server_collection(STUDENTS)->delete_one(Document{{QStringLiteral("_id"), oid(ids[1])}});

    MessageBoxSeam::set_next_answer(CONFIRM_DELETE);
    await([this] { page->delete_button()->click(); });
    const MessageBoxSeam::Shown& result = last_box();
    // Part of the request failed, so the box has to be a warning and name both numbers.
    EXPECT_EQ(result.kind, MessageBoxSeam::Kind::Warning);
    EXPECT_EQ(result.title + u": " + result.text,
              QStringLiteral("Kết quả: Đã xóa 2/3 học viên. Một số hồ sơ không xóa được."));
    // Nothing is left, as the third student had already been deleted elsewhere. The page reloads
    // after a partial result too, and so shows an empty list.
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 0);
    EXPECT_EQ(meta(), QStringLiteral("Không có học viên"));
}

TEST_F(StudentsViewTest, ToolButtonsAndRowsOpenTheirDialogs) {
    const QStringList ids = add_students(QStringLiteral("Võ An"), 1, QStringLiteral("01/09/2026"));
    ClassroomFields fields;
    // The student is put in the class before it is stored, so that the student's class dialog has
    // a row to act on.
    fields.student_ids = Array{oid(ids[0])};
    Document classroom = build_classroom_doc(center, QStringLiteral("Anh A1"), 9, 2026, fields);
    const QString class_id = ClassroomRepository().insert(classroom);

    for (const bool view_only : {false, true}) {
        open_page(view_only ? QStringLiteral("tong") : QStringLiteral("chu"));
        // Created after open_page(), because each round builds a new page and a spy stays with the
        // object it was made for.
        QSignalSpy entered(page.get(), &StudentsView::enter_class_requested);
        {
            // Handed over before the cell is clicked, since the script has to act while the dialog
            // is open. The cast gives null for another kind of dialog; the checks therefore come
            // after the dialog has been closed.
            DialogScript script({[](QDialog& dialog) {
                auto* classes = qobject_cast<StudentClassesDialog*>(&dialog);
                QWidget* actions = classes ? classes->table()->cellWidget(0, 5) : nullptr;
                if (actions)
                    for (QPushButton* button : actions->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("Xem lớp"))
                            button->click();
                // Closed whatever was found, so a failed check does not leave it open.
                dialog.reject();
                EXPECT_NE(classes, nullptr);
                EXPECT_NE(actions, nullptr) << "the class row has its actions";
            }});
            // Emitting the table's signal stands in for a mouse click on the name, so no cell
            // position has to be worked out.
            emit table()->cellClicked(0, NAME_COLUMN);
            EXPECT_TRUE(script.finished());
        }
        // The arguments are read by index below, so the test must stop here if the signal was not
        // sent exactly once.
        ASSERT_EQ(entered.count(), 1);
        EXPECT_EQ(entered[0][0].toString(), class_id);
        // The view-only state has to travel with the request, so that the class is opened with the
        // same limits.
        EXPECT_EQ(entered[0][1].toBool(), view_only);
    }

    // The tick column and the action column open nothing themselves.
    const size_t before = MessageBoxSeam::shown().size();
    open_page(QStringLiteral("chu"));
    emit table()->cellClicked(0, 0);
    EXPECT_EQ(MessageBoxSeam::shown().size(), before);
    page->import_button()->click();
    // Dialogs opened without a script are recorded in the same list as message boxes, so their
    // titles can be read there. That is also why an unchanged count above means that nothing
    // opened.
    EXPECT_EQ(last_box().title, QStringLiteral("Import học viên từ Excel"));
    page->assign_button()->click();
    EXPECT_EQ(last_box().title, QStringLiteral("Thêm học viên vào lớp"));
    page->create_button()->click();
    EXPECT_EQ(last_box().title, QStringLiteral("Thêm hồ sơ học viên"));
}

}  // namespace
