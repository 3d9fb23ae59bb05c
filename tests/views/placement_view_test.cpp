/*
 * Drives the placement list page and its add and edit form against a seeded test store, then
 * checks table cells, message boxes, stored documents and exported images. The fixture signs a
 * user in, builds the page and reads the table straight after the refresh, so records have to be
 * written before the page opens. Dialogs opened from the page run in their own modal loop, so a
 * DialogScript has to be in place before the click that opens them. The form's own tests skip the
 * page: they build the dialog from a short student list and press its save button directly.
 */
#include "views/placement/placement_view.h"

#include "db/connection.h"
#include "models/placement.h"
#include "models/student.h"
#include "reports/exit_report_image.h"
#include "repositories/placement_repository.h"
#include "views/personnel_view_fixture.h"
#include "views/placement/placement_dialog.h"
#include "widgets/dialog_utils.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>

namespace {

// Seeds one center with an owner, a teacher and two active students. The page is built inside each
// test that needs it, because the signed-in user differs from test to test.
class PlacementViewTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The chooser's prepared answer and its request list are static, so leftovers from another
        // test would upset checks such as the one that expects exactly one request.
        SaveFileChooserSeam::reset();
        center = add_center(QStringLiteral("Trung tâm Hoa Mai"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("gv"), UserRole::TEACHER, center);
        an = student(QStringLiteral("Lê An"));
        binh = student(QStringLiteral("Trần Bình"));
    }
    void TearDown() override {
        // The page was built from the base fixture's auth, so it goes before the base class tears
        // down.
        page.reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // Inserts the document straight into the collection under an id made here, and returns that id
    // as hex, the form in which records and the form's student box refer to a student.
    QString student(const QString& name, bool active = true) {
        StudentFields fields;
        fields.is_active = active;
        Document doc = build_student_doc(center, name, fields);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("students"))->insert_one(doc);
        return id.hex();
    }
    // The student id need not belong to a stored student: tests pass a fresh id to get a record
    // whose student is gone. Fields left out of the braces keep their defaults.
    QString record(const QString& student_id, const QString& type, PlacementFields fields = {}) {
        Document doc = build_placement_doc(center, student_id, type, fields);
        return PlacementRepository().insert(doc);
    }
    // Empty once the record is deleted; callers that dereference the result rely on the record
    // still being there.
    static std::optional<Document> stored(const QString& id) { return PlacementRepository().find_by_id(id); }
    // Counts the whole collection, whatever the center or type, so it matches a test's own records
    // only when the store starts without others.
    static qint64 stored_count() {
        return get_database()->collection(QStringLiteral("placement_records"))->count_documents();
    }

    // Does not wait after the refresh, so the tests rely on the rows being in the table when it
    // returns.
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<PlacementView>(auth);
        page->resize(1300, 800);
        page->refresh();
    }
    // An unknown key gives index -1 and clears the selection. Choosing the type already shown
    // changes no index, so it sends no change signal.
    void select_type(const QString& key) {
        page->type_box()->setCurrentIndex(page->type_box()->findData(key));
    }

    QTableWidget* table() const { return page->table(); }
    QStringList column(int index) const { return table_column(table(), index); }
    QStringList actions(int row) const {
        QStringList texts;
        // Column 6 is the last of the seven headers, the one for actions. A row without a widget
        // or drop-down there gives an empty list.
        if (QWidget* cell = table()->cellWidget(row, 6))
            if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
                for (QAction* action : drop->menu()->actions())
                    texts << action->text();
        return texts;
    }
    // The row must have a drop-down, since nothing here checks for null. Triggering runs the
    // handler at once, including any dialog it opens, so the outcome can be checked as soon as
    // this returns.
    void act(int row, const QString& text) {
        auto* drop = table()->cellWidget(row, 6)->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
        for (QAction* action : drop->menu()->actions())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    QString center;
    QString an;
    QString binh;
    std::unique_ptr<PlacementView> page;
};

// One subject has a score and no note, the other a note and a null score, so both gaps get
// displayed.
Array listening_and_speaking() {
    return Array{Document{{"subject", "Listening"}, {"score", 7.5}, {"note", ""}},
                 Document{{"subject", "Speaking"}, {"score", Value()}, {"note", "Cần luyện thêm"}}};
}

// Serves dialogs that were not opened through a DialogScript. The text must match exactly, and a
// missing button only records a failure, leaving the dialog as it is.
void click_save(QDialog& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == u"Lưu")
            return button->click();
    ADD_FAILURE() << "no Lưu button";
}

}  // namespace

// Entrance rows offer edit and delete, while exit rows also offer the image export between the
// two.
TEST_F(PlacementViewTest, OwnerListsEachTypeWithItsOwnActions) {
    record(an, QStringLiteral("entrance"),
           {.subject_scores = listening_and_speaking(),
            .overall_score = 8.0,
            .level = QStringLiteral("A2"),
            .teacher_comment = QStringLiteral("Tiến bộ tốt"),
            .assessment_date = QStringLiteral("05/03/2026")});
    // An id that no student carries, so the name lookup for this record finds nothing. The record
    // also has only a date, which makes its other cells show the dash.
    const QString gone = new_id().hex();
    record(gone, QStringLiteral("entrance"), {.assessment_date = QStringLiteral("01/03/2026")});
    record(binh, QStringLiteral("exit"),
           {.overall_score = 6.5, .assessment_date = QStringLiteral("20/05/2026")});
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(page->type_box()->currentText(), QStringLiteral("Đầu vào"));
    EXPECT_EQ(table_headers(table()),
              (QStringList{QStringLiteral("Học viên"), QStringLiteral("Ngày"), QStringLiteral("Điểm tổng"),
                           QStringLiteral("Trình độ"), QStringLiteral("Môn"), QStringLiteral("Nhận xét"),
                           QStringLiteral("Thao tác")}));
    EXPECT_EQ(page->add_button()->toolTip(), QStringLiteral("Thêm"));
    // A student no longer listed shows by his id.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("Lê An"), gone}));
    EXPECT_EQ(column(1), (QStringList{QStringLiteral("05/03/2026"), QStringLiteral("01/03/2026")}));
    // A score is shown with one decimal, so 8.0 reads "8.0", and a missing score reads as a dash,
    // not as zero.
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("8.0"), QStringLiteral("—")}));
    EXPECT_EQ(column(3), (QStringList{QStringLiteral("A2"), QStringLiteral("—")}));
    // Subjects are joined as name:score. The null score leaves nothing after "Speaking:", and the
    // notes stay out of the cell.
    EXPECT_EQ(column(4), (QStringList{QStringLiteral("Listening:7.5, Speaking:"), QStringLiteral("—")}));
    EXPECT_EQ(column(5), (QStringList{QStringLiteral("Tiến bộ tốt"), QStringLiteral("—")}));
    EXPECT_EQ(actions(0), (QStringList{QStringLiteral("Sửa"), QStringLiteral("Xóa")}));

    // Changing the type reloads the table with that type's records, so the two entrance rows give
    // way to the single exit row.
    select_type(QStringLiteral("exit"));
    EXPECT_EQ(column(0), QStringList{QStringLiteral("Trần Bình")});
    EXPECT_EQ(column(2), QStringList{QStringLiteral("6.5")});
    EXPECT_EQ(actions(0),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Xuất ảnh"), QStringLiteral("Xóa")}));
}

// A teacher's student list is empty, yet each record still reads its
// student's name; only a student gone from the store leaves the id.
TEST_F(PlacementViewTest, TeacherSeesRecordsByNameAndCannotAdd) {
    record(an, QStringLiteral("entrance"), {.level = QStringLiteral("B1")});
    const QString gone = new_id().hex();
    record(gone, QStringLiteral("entrance"), {.level = QStringLiteral("A2")});
    open_page(QStringLiteral("gv"));
    QStringList students = column(0);
    // Neither record has a date to order it by, so the names are sorted before comparing. An id
    // that starts with a digit sorts ahead of "L".
    students.sort();
    EXPECT_EQ(students, (QStringList{gone, QStringLiteral("Lê An")}));

    page->add_button()->click();
    EXPECT_EQ(boxes_titled(QStringLiteral("Đánh giá")), 1);
    EXPECT_EQ(last_shown_text(QStringLiteral("Đánh giá")), QStringLiteral("Chưa có học viên."));
    // Counts boxes of every title, so the click brought up the notice and no second box.
    EXPECT_EQ(MessageBoxSeam::shown().size(), 1u);
}

TEST_F(PlacementViewTest, CreateEditAndDeleteThroughTheDialogs) {
    // A third, inactive student, who must be missing from the form's choices: the box below counts
    // 2, not 3.
    student(QStringLiteral("Phạm Nghỉ"), false);
    open_page(QStringLiteral("chu"));
    {
        // The script has one step, for the form. The result box that follows the save finds no
        // step left and is rejected, which closes it. The braces end the script before the next
        // one installs its own hook.
        DialogScript script({DialogScript::fill<PlacementDialog>(
            [this](PlacementDialog& form) {
                EXPECT_EQ(form.windowTitle(), QStringLiteral("Thêm — Đầu vào"));
                // The entrance form has no comment field at all, so the accessor gives null; only
                // the exit form may be asked for its text.
                EXPECT_EQ(form.comment_edit(), nullptr);
                // Only active students are offered.
                EXPECT_EQ(form.student_box()->count(), 2);
                form.student_box()->setCurrentIndex(form.student_box()->findData(binh));
                form.date_edit()->setText(QStringLiteral("07/03/2026"));
                form.overall_edit()->setText(QStringLiteral(" 8 "));
                form.level_edit()->setText(QStringLiteral(" A2 "));
                // Exercises the line format subject | score | note. The blank line is skipped,
                // spaces around the parts are trimmed, and the fourth part "x" is dropped. "7,5"
                // with a comma is not read as a number, so Reading is kept with a null score.
                form.subjects_edit()->setPlainText(
                    QStringLiteral("Listening | 7.5\n\n Speaking | 6.0 | Cần luyện thêm | x\nReading | 7,5"));
            },
            QStringLiteral("Lưu"))});
        page->add_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã lưu đánh giá."));
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(column(0), QStringList{QStringLiteral("Trần Bình")});
    EXPECT_EQ(column(4), QStringList{QStringLiteral("Listening:7.5, Speaking:6.0, Reading:")});
    // The store holds one record at this point, so the first one found for the center is the one
    // just created.
    const QString id = PlacementRepository().find_by_center(center).front().value(u"_id").text();
    const Document saved = *stored(id);
    EXPECT_EQ(saved.value(u"assessment_date"), Value("07/03/2026"));
    EXPECT_EQ(saved.value(u"overall_score"), Value(8.0));
    EXPECT_EQ(saved.value(u"level"), Value("A2"));
    EXPECT_EQ(saved.value(u"subject_scores"),
              Value(Array{Document{{"subject", "Listening"}, {"score", 7.5}, {"note", ""}},
                          Document{{"subject", "Speaking"}, {"score", 6.0}, {"note", "Cần luyện thêm"}},
                          Document{{"subject", "Reading"}, {"score", Value()}, {"note", ""}}}));

    // The edit shows the record's own student, locked.
    {
        DialogScript script({DialogScript::fill<PlacementDialog>(
            [this](PlacementDialog& form) {
                EXPECT_EQ(form.windowTitle(), QStringLiteral("Sửa — Đầu vào"));
                EXPECT_FALSE(form.student_box()->isEnabled());
                EXPECT_EQ(form.student_box()->count(), 1);
                EXPECT_EQ(form.student_box()->currentText(), QStringLiteral("Trần Bình"));
                EXPECT_EQ(form.overall_edit()->text(), QStringLiteral("8.0"));
                // The stored subjects are written back as lines the form can read again. An empty
                // note drops its bar, while a null score leaves "Reading | " with nothing after
                // it.
                EXPECT_EQ(form.subjects_edit()->toPlainText(),
                          QStringLiteral("Listening | 7.5\nSpeaking | 6.0 | Cần luyện thêm\nReading | "));
                form.level_edit()->setText(QStringLiteral("B1"));
                // Emptying the score must store null and not zero, which the table then shows as a
                // dash.
                form.overall_edit()->setText(QString());
            },
            QStringLiteral("Lưu"))});
        act(0, QStringLiteral("Sửa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã cập nhật đánh giá."));
    EXPECT_EQ(stored(id)->value(u"level"), Value("B1"));
    EXPECT_TRUE(stored(id)->value(u"overall_score").is_null());
    EXPECT_EQ(stored(id)->value(u"student_id").text(), binh);
    EXPECT_EQ(column(2), QStringList{QStringLiteral("—")});

    {
        // Answering no must leave the record in place, so the count stays 1; the same action
        // answered with yes then brings it to 0.
        DialogScript script({DialogScript::press(QStringLiteral("Không"))});
        act(0, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Xác nhận")), QStringLiteral("Xóa bản ghi đánh giá này?"));
    EXPECT_EQ(stored_count(), 1);
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(0, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã xóa đánh giá."));
    EXPECT_EQ(stored_count(), 0);
    EXPECT_EQ(table()->rowCount(), 0);
}

// An exit assessment cannot be created without a teacher comment. The warning must leave the form
// open with its input, so that filling in the comment is enough to save.
TEST_F(PlacementViewTest, MissingExitCommentWarnsAndKeepsTheForm) {
    const std::vector<Document> students{
        Document{{"_id", *to_object_id(QStringView(an))}, {"full_name", "Lê An"}}};
    PlacementDialog dialog(students, QStringLiteral("exit"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Thêm — Đầu ra"));
    // Shown without exec, so there is no modal loop and the test can look at the form between two
    // clicks.
    dialog.show();
    dialog.level_edit()->setText(QStringLiteral("B2"));
    dialog.subjects_edit()->setPlainText(QStringLiteral("Writing | 6.5"));
    // Spaces alone count as no comment, because the text is trimmed before the check.
    dialog.comment_edit()->setPlainText(QStringLiteral("   "));
    click_save(dialog);
    EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu thông tin")),
              QStringLiteral("Nhập nhận xét giáo viên cho đầu ra."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.level_edit()->text(), QStringLiteral("B2"));
    EXPECT_EQ(dialog.subjects_edit()->toPlainText(), QStringLiteral("Writing | 6.5"));

    dialog.comment_edit()->setPlainText(QStringLiteral(" Viết tốt hơn "));
    click_save(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const Document data = dialog.get_data();
    // No student was picked by hand: with a single one in the list, the form starts on that
    // student.
    EXPECT_EQ(data.value(u"student_id"), Value(an));
    EXPECT_EQ(data.value(u"placement_type"), Value("exit"));
    EXPECT_EQ(data.value(u"teacher_comment"), Value("Viết tốt hơn"));

    // An edit saves without the comment; a student no longer offered is
    // named by his id and stays the record's.
    Document saved = build_placement_doc(center, binh, QStringLiteral("exit"));
    saved.set(QStringLiteral("_id"), new_id());
    // The student list holds only the first student, while the record belongs to the second, so
    // the form has to add an entry for the missing one.
    PlacementDialog edit(students, QStringLiteral("exit"), saved);
    EXPECT_EQ(edit.student_box()->currentText(), binh);
    click_save(edit);
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_EQ(edit.get_data().value(u"student_id"), Value(binh));
    // The record was built without a date, and saving the edit leaves it empty instead of filling
    // one in.
    EXPECT_EQ(edit.get_data().value(u"assessment_date"), Value(""));
    // Still the single warning from the first attempt, so saving the edit raised none.
    EXPECT_EQ(boxes_titled(QStringLiteral("Thiếu thông tin")), 1);
}

// On a 1024×640 screen the exit form fits the screen, and its fields keep
// their own heights one under the other: the body scrolls instead.
TEST_F(PlacementViewTest, TheExitFormsFieldsNeverOverlapOnALowScreen) {
    // Set before the dialog is built, so that its sizing already sees the low screen.
    set_available_screen_area(QRect(0, 0, 1024, 640));
    const std::vector<Document> students{
        Document{{"_id", *to_object_id(QStringView(an))}, {"full_name", "Nguyễn Thị Minh Khai"}}};
    PlacementDialog dialog(students, QStringLiteral("exit"));
    // The application's style sheet affects field heights, so the form is measured with it
    // applied.
    dialog.setStyleSheet(global_style());
    dialog.show();
    // Lets pending layout and resize events run; sizes read before that may not be final.
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.height(), 640);
    QList<QRect> boxes;
    for (QWidget* field : std::initializer_list<QWidget*>{dialog.student_box(), dialog.level_edit(),
                                                          dialog.subjects_edit(), dialog.comment_edit()}) {
        // The fields may sit in different parent widgets, so each is mapped to the dialog's
        // coordinates before they are compared.
        const QRect box(field->mapTo(&dialog, QPoint()), field->size());
        EXPECT_GE(field->height(), field->minimumSizeHint().height()) << field->metaObject()->className();
        // Each field is compared with those before it, so four fields give six pairs.
        for (const QRect& other : boxes)
            EXPECT_FALSE(box.intersects(other)) << field->metaObject()->className();
        boxes << box;
    }
    dialog.close();
    // The screen area outlives the dialog, so it is put back for later tests. The checks above are
    // EXPECTs, which do not leave the test early, so this line is still reached when one fails.
    set_available_screen_area(std::nullopt);
}

TEST_F(PlacementViewTest, ExportProposesAWindowsSafeNameAndWritesTheSheet) {
    // Spaces, quotes, the slash and the question mark each become one underscore in the proposed
    // name, so a space followed by a quote gives two: Lê__Bé__An_B_.
    const QString odd = student(QStringLiteral("Lê \"Bé\" An/B?"));
    record(odd, QStringLiteral("exit"),
           {.subject_scores = listening_and_speaking(),
            .teacher_comment = QStringLiteral("Tốt"),
            .assessment_date = QStringLiteral("02/06/2026")});
    record(new_id().hex(), QStringLiteral("exit"), {.assessment_date = QStringLiteral("01/06/2026")});
    open_page(QStringLiteral("chu"));
    select_type(QStringLiteral("exit"));
    ASSERT_EQ(table()->rowCount(), 2);

    const QDir out(root());
    // The answer ends in .bmp on purpose: the export swaps the extension and writes phiếu.png, and
    // no file is left under the chosen name.
    SaveFileChooserSeam::set_next_answer(out.filePath(QStringLiteral("phiếu.bmp")));
    act(0, QStringLiteral("Xuất ảnh"));
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    const SaveFileChooserSeam::Request& request = SaveFileChooserSeam::requests().front();
    EXPECT_EQ(request.title, QStringLiteral("Xuất ảnh đầu ra"));
    EXPECT_EQ(request.proposed, QStringLiteral("danh_gia_dau_ra_Lê__Bé__An_B_.png"));
    EXPECT_EQ(request.filter, QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")), QStringLiteral("Đã xuất ảnh đánh giá đầu ra."));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("phiếu.bmp"))));
    // Reading the file back shows that it is a real image, since an unreadable one would load as
    // null with an empty size.
    EXPECT_EQ(QImage(out.filePath(QStringLiteral("phiếu.png"))).size(), QSize(900, 1200));

    // A student who can no longer be fetched; a folder that cannot be made.
    QFile blocker(out.filePath(QStringLiteral("chặn")));
    // An ordinary file now holds the name that the next path uses as a folder, so that folder
    // cannot be created and the write must fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = out.filePath(QStringLiteral("chặn/phiếu.png"));
    SaveFileChooserSeam::set_next_answer(blocked);
    // Row 1 is the record whose student does not exist, so the proposed name falls back to "hs".
    // The failure is reported with the full path.
    act(1, QStringLiteral("Xuất ảnh"));
    EXPECT_EQ(SaveFileChooserSeam::requests().back().proposed, QStringLiteral("danh_gia_dau_ra_hs.png"));
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")),
              QStringLiteral("Không thể xuất ảnh: Không ghi được file ảnh: ") + blocked);
    // The count is still 1 from the first export, so the failed one did not also report success.
    EXPECT_EQ(boxes_titled(QStringLiteral("Thành công")), 1);
}
