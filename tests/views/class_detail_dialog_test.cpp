/*
 * Opens the class detail dialog as different users and checks its tools, captions, student rows
 * and the refusal of lessons that have ended. The fixture reads the class from the repository and
 * hands that row to the dialog, so a test that needs other class data writes it before calling
 * open(). Some tools are replaced by lambdas passed in the options; the others run as they are and
 * leave their titles in MessageBoxSeam, where the tests read them back. The expected labels rely
 * on TODAY being 15/06/2026.
 */
#include "views/lessons/class_detail_dialog.h"

#include "repositories/classroom_repository.h"
#include "views/lesson_fixture.h"
#include "views/personnel_view_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

class ClassDetailDialogTest : public LessonFixture {
protected:
    // The class is read again on each call, so a dialog opened after an update starts from the new
    // values. The options come in by value and are moved on, which leaves a test's own variable
    // untouched. The class has to exist, because the lookup result is dereferenced directly.
    std::unique_ptr<ClassDetailDialog> open(const QString& username, ClassDetailOptions options = {}) {
        const ActorScope actor = actor_of(username);
        const Document row = *ClassroomRepository().find_by_id(cls);
        return std::make_unique<ClassDetailDialog>(auth, actor, cls, row, std::move(options));
    }

    static QStringList texts(const QList<QPushButton*>& buttons) {
        QStringList out;
        for (const QPushButton* button : buttons)
            out << button->text();
        return out;
    }

    // An id that is not in the combo makes findData return -1, and setting that index clears the
    // selection. An empty id picks the entry for the lesson named after the day.
    static void choose_session(ClassDetailDialog& dialog, const QString& id) {
        dialog.session_combo()->setCurrentIndex(dialog.session_combo()->findData(id));
    }

    // Column 5 is "Nhận xét". Its button is looked up as a child of the cell's widget, and a row
    // without one gives an empty string, which differs from both captions the tests expect.
    static QString remark_button_text(const ClassDetailDialog& dialog, int row) {
        QWidget* cell = dialog.student_table()->cellWidget(row, 5);
        const QPushButton* button = cell ? cell->findChild<QPushButton*>() : nullptr;
        return button ? button->text() : QString();
    }

    // The titles of the boxes and dialogs shown so far.
    static QStringList titles() {
        QStringList out;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            out << shown.title;
        return out;
    }
};

TEST_F(ClassDetailDialogTest, ToolsFollowTheRole) {
    struct Case {
        QString username;
        QStringList tools;
        bool read_only;
        bool read_only_students;
    };
    // Each user has fewer tools than the one before. "gv.an" loses "Quản lý HV" and may not change
    // the students; "tong" also loses grades, image export, attendance and ending a lesson, and
    // the whole dialog is read-only.
    const std::vector<Case> cases{
        {QStringLiteral("chu"),
         {QStringLiteral("Quản lý HV"), QStringLiteral("Bài giảng"), QStringLiteral("Lịch học"),
          QStringLiteral("Điểm số"), QStringLiteral("Xuất ảnh KQ"), QStringLiteral("Điểm danh"),
          QStringLiteral("Lịch sử ĐD"), QStringLiteral("Kết thúc buổi")},
         false,
         false},
        {QStringLiteral("gv.an"),
         {QStringLiteral("Bài giảng"), QStringLiteral("Lịch học"), QStringLiteral("Điểm số"),
          QStringLiteral("Xuất ảnh KQ"), QStringLiteral("Điểm danh"), QStringLiteral("Lịch sử ĐD"),
          QStringLiteral("Kết thúc buổi")},
         false,
         true},
        {QStringLiteral("tong"),
         {QStringLiteral("Bài giảng"), QStringLiteral("Lịch học"), QStringLiteral("Lịch sử ĐD")},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username.toStdString());
        // The callers' flags are left unset: the role alone decides here.
        const auto dialog = open(c.username);
        // The lists are compared with their order, so moving a tool in the dialog fails here as
        // well as adding or dropping one.
        EXPECT_EQ(texts(dialog->tool_buttons()), c.tools);
        EXPECT_EQ(dialog->is_read_only(), c.read_only);
        EXPECT_EQ(dialog->is_read_only_students(), c.read_only_students);
    }
}

// Maximized on a 1024×640 screen the eight tools were one squeezed row
// ("ʒuản lý H", "Kết thúc buổ"); they wrap now, each as wide as its text.
TEST_F(ClassDetailDialogTest, ToolsWrapWholeOnALaptopScreen) {
    const auto dialog = open(QStringLiteral("chu"));
    ASSERT_EQ(dialog->tool_buttons().size(), 8);
    // The widths go from a line with plenty of room down to one that has to wrap. The same dialog
    // is resized each time, so going from one arrangement to the next is covered too.
    for (const int width : {1366, 1024, 720}) {
        SCOPED_TRACE(width);
        dialog->resize(width, 600);
        dialog->show();
        // Layouts are applied by posted events; without this the buttons could still have the
        // geometry of the previous width.
        QCoreApplication::processEvents();
        QList<QRect> boxes;
        for (const QPushButton* button : dialog->tool_buttons()) {
            // Buttons may have different parents, so each box is moved into the dialog's
            // coordinates before boxes are compared.
            const QRect box(button->mapTo(dialog.get(), QPoint()), button->size());
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            EXPECT_TRUE(dialog->rect().contains(box)) << button->text().toStdString();
            // Each box is tested against those already collected, which covers every pair once.
            for (const QRect& other : boxes)
                EXPECT_FALSE(box.intersects(other)) << button->text().toStdString();
            boxes << box;
        }
        // The session's tools keep to the right end when they share the line.
        const QPushButton* first = dialog->tool_buttons().front();
        const QPushButton* last = dialog->tool_buttons().back();
        // Equal tops mean that the first and the last tool share a line. When the tools have
        // wrapped, the right end is not checked.
        if (first->mapTo(dialog.get(), QPoint()).y() == last->mapTo(dialog.get(), QPoint()).y()) {
            // The last button's right edge must lie within 40 px of the dialog's right edge, which
            // leaves room for margins.
            EXPECT_GT(last->mapTo(dialog.get(), QPoint(last->width(), 0)).x(), dialog->width() - 40);
        }
    }
}

TEST_F(ClassDetailDialogTest, HeaderNamesTheTeachersAndTitleKeepsTheCallersLabel) {
    const QString c1 = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    // Buổi 2 gets no title, so its caption is the number alone, without the ". Chào hỏi" part that
    // Buổi 1 has.
    const QString c2 = add_curriculum(cls, 2);
    const auto dialog =
        open(QStringLiteral("chu"),
             {.curriculum_session_id = c1, .session_label = QStringLiteral("Buổi 1"), .session_day = TODAY});
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Lớp Tiếng Anh A1 — Buổi 1"));
    EXPECT_EQ(dialog->header_line()->text(),
              QStringLiteral("Tháng 06/2026 · GV: Nguyễn Văn An · TG: Trần Thị Bình"));
    EXPECT_EQ(dialog->session_combo()->currentText(), QStringLiteral("Buổi 1. Chào hỏi"));
    EXPECT_EQ(dialog->session_hint()->text(), QStringLiteral("Buổi hiện tại: Buổi 1. Chào hỏi"));

    // Choosing another lesson changes the hint below, while the window title keeps the label that
    // the caller passed in.
    choose_session(*dialog, c2);
    EXPECT_EQ(dialog->session_hint()->text(), QStringLiteral("Buổi hiện tại: Buổi 2"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Lớp Tiếng Anh A1 — Buổi 1"));
    // Entry 0 is the lesson named after the day. Its context has an empty curriculum id and a
    // label made from the date, here "Buổi 15/06/2026".
    dialog->session_combo()->setCurrentIndex(0);
    EXPECT_EQ(dialog->session_hint()->text(),
              QStringLiteral("Điểm danh theo ngày 15/06/2026 (không cần khung chương trình)."));
    const SessionContext context = dialog->session_context();
    EXPECT_TRUE(context.curriculum_session_id.isEmpty());
    EXPECT_EQ(context.label, QStringLiteral("Buổi 15/06/2026"));

    // An assistant outside the actor's profiles is left out.
    ClassroomRepository().update(cls, Document{{QStringLiteral("teacher_ids"), ids({an, new_id().hex()})}});
    // A second dialog is needed to see the new teachers, since the first one was built from the
    // row read before the update. With the assistant unknown, the whole "TG:" part goes, not just
    // the name.
    const auto again = open(QStringLiteral("chu"));
    EXPECT_EQ(again->header_line()->text(), QStringLiteral("Tháng 06/2026 · GV: Nguyễn Văn An"));
    EXPECT_EQ(again->plan_line()->text(), QStringLiteral("Chưa gắn khung chương trình dạy học."));
}

TEST_F(ClassDetailDialogTest, TheCaptionAndADayTitleFollowTheDayField) {
    const QString c1 = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    const auto by_day = open(QStringLiteral("chu"),
                             {.session_label = QStringLiteral("Buổi 15/06/2026"), .session_day = TODAY});
    // The caller's label names the same date as session_day, and that is the case in which the
    // title moves along with the field.
    by_day->day_field()->setDate(QDate(2026, 6, 12));
    EXPECT_EQ(by_day->windowTitle(), QStringLiteral("Lớp Tiếng Anh A1 — Buổi 12/06/2026"));
    EXPECT_EQ(by_day->session_hint()->text(),
              QStringLiteral("Điểm danh theo ngày 12/06/2026 (không cần khung chương trình)."));
    EXPECT_EQ(by_day->session_context().label, QStringLiteral("Buổi 12/06/2026"));

    // A lesson of the curriculum names no day: its title stays.
    const auto lesson =
        open(QStringLiteral("chu"),
             {.curriculum_session_id = c1, .session_label = QStringLiteral("Buổi 1"), .session_day = TODAY});
    // The day changes here too, but "Buổi 1" holds no date, so neither the title nor the hint may
    // move.
    lesson->day_field()->setDate(QDate(2026, 6, 12));
    EXPECT_EQ(lesson->windowTitle(), QStringLiteral("Lớp Tiếng Anh A1 — Buổi 1"));
    EXPECT_EQ(lesson->session_hint()->text(), QStringLiteral("Buổi hiện tại: Buổi 1. Chào hỏi"));
}

TEST_F(ClassDetailDialogTest, EndedCurriculumSessionIsRefusedOnEveryDayAndADateSessionOnItsDayOnly) {
    const QString c1 = add_curriculum(cls, 1);
    const QString c2 = add_curriculum(cls, 2);
    const QString c3 = add_curriculum(cls, 3);
    // Buổi 1 ended by id on 01/06 under another label, Buổi 2 by its label
    // only, and the lesson of 10/06 outside the curriculum.
    add_taught(cls, {QDate(2026, 6, 1), QStringLiteral("Buổi học bù"), c1, {}, true});
    // This record has no curriculum id, so Buổi 2 can be matched by its label alone. It also holds
    // a text and false where the other two hold no text and true; all three must count as ended.
    add_taught(cls, {QDate(2026, 6, 3), QStringLiteral("Buổi 2"), {}, QStringLiteral("Tốt"), false});
    add_taught(cls, {QDate(2026, 6, 10), QStringLiteral("Buổi 10/06/2026"), {}, {}, true});

    struct Case {
        QString session;  // empty: the lesson named after the day
        QDate day;
        bool refused;
    };
    // Curriculum lessons are refused on other days too: c1 was taught on 01/06 and is still
    // refused on 15/06, and c2, taught on 03/06, on 01/07. The day lesson of 10/06 blocks that day
    // but not 11/06.
    const std::vector<Case> cases{
        {c1, QDate(2026, 6, 1), true},   {c1, TODAY, true},  {c2, TODAY, true},
        {c2, QDate(2026, 7, 1), true},   {c3, TODAY, false}, {{}, QDate(2026, 6, 10), true},
        {{}, QDate(2026, 6, 11), false}, {{}, TODAY, false},
    };
    const auto dialog = open(QStringLiteral("chu"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.session + u' ' + c.day.toString(Qt::ISODate)).toStdString());
        choose_session(*dialog, c.session);
        // The day is set for each case, because one dialog serves them all and would otherwise
        // keep the day of the case before.
        dialog->day_field()->setDate(c.day);
        // Clearing the record per case makes entry 0 the box from take_attendance() and entry 1
        // the one from end_session().
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        dialog->take_attendance();
        dialog->end_session();
        if (c.refused) {
            // Both refusals share a title, so the texts below tell which action was refused.
            EXPECT_EQ(titles(),
                      (QStringList{QStringLiteral("Buổi đã kết thúc"), QStringLiteral("Buổi đã kết thúc")}));
            EXPECT_EQ(MessageBoxSeam::shown().at(0).text,
                      QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể điểm danh lại."));
            EXPECT_EQ(MessageBoxSeam::shown().at(1).text,
                      QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể kết thúc lại."));
        } else {
            EXPECT_EQ(titles(), (QStringList{QStringLiteral("Điểm danh — Tiếng Anh A1"),
                                             QStringLiteral("Kết thúc buổi học — Tiếng Anh A1")}));
        }
    }
}

TEST_F(ClassDetailDialogTest, StudentListShowsActiveStudentsWithRemarksAndProfiles) {
    // Written before open(), as the dialog takes remarks and joining dates from the row it is
    // given. The blanks around the remark check that it is trimmed.
    ClassroomRepository().update(
        cls,
        Document{{QStringLiteral("grade_report_remarks"), Document{{minh, QStringLiteral("  Chăm chỉ  ")}}},
                 {QStringLiteral("student_joined_at"), Document{{hoa, QStringLiteral("02/06/2026")}}}});
    // The lambdas below hold references to these two variables, so they are declared before the
    // dialog and outlive it.
    std::vector<RemarkRequest> asked;
    int manage_calls = 0;
    ClassDetailOptions options;
    // Returning a text means that a remark was saved; the dialog then has to store it and change
    // the button without reading it from the user itself.
    options.tools.remark = [&](const ClassToolContext& context, const RemarkRequest& request) {
        asked.push_back(request);
        EXPECT_EQ(context.class_id, cls);
        return std::optional<QString>(QStringLiteral("Tiến bộ"));
    };
    // Returning true reports a change. The tool has cut the class to two students by then, so the
    // new count proves that the dialog loaded the class again.
    options.tools.manage_students = [&](const ClassToolContext&) {
        ++manage_calls;
        ClassroomRepository().update(cls, Document{{QStringLiteral("student_ids"), ids({hoa, minh})}});
        return true;
    };
    const auto dialog = open(QStringLiteral("chu"), options);
    QTableWidget* table = dialog->student_table();
    EXPECT_EQ(
        table_headers(table),
        (QStringList{QStringLiteral("STT"), QStringLiteral("Họ tên"), QStringLiteral("SĐT"),
                     QStringLiteral("Trường"), QStringLiteral("Ngày nhập học"), QStringLiteral("Nhận xét")}));
    EXPECT_EQ(dialog->count_label()->text(), QStringLiteral("3 học viên"));
    EXPECT_EQ(table_column(table, 1).size(), 3);
    // The student who has left is checked by name, because a count of three alone could hide a
    // wrong student.
    EXPECT_FALSE(table_column(table, 1).contains(QStringLiteral("Ngô Đã Nghỉ")));
    // Rows are found by name, so the test does not depend on how the list is sorted.
    const int hoa_row = int(table_column(table, 1).indexOf(QStringLiteral("Phạm Thu Hoa")));
    const int minh_row = int(table_column(table, 1).indexOf(QStringLiteral("Đỗ Văn Minh")));
    EXPECT_EQ(table->item(hoa_row, 4)->text(), QStringLiteral("02/06/2026"));
    EXPECT_EQ(remark_button_text(*dialog, minh_row), QStringLiteral("Xem nhận xét"));
    EXPECT_EQ(remark_button_text(*dialog, hoa_row), QStringLiteral("Nhận xét"));
    EXPECT_EQ(dialog->remarks().value(minh), QStringLiteral("Chăm chỉ"));

    dialog->open_remark(hoa_row);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].student_id, hoa);
    // A student without a remark is passed on as an empty text, and QString compares null and
    // empty as equal.
    EXPECT_EQ(asked[0].remark, QString());
    EXPECT_FALSE(asked[0].read_only);
    EXPECT_EQ(remark_button_text(*dialog, hoa_row), QStringLiteral("Xem nhận xét"));
    EXPECT_EQ(dialog->class_row()[u"grade_report_remarks"].as_document().value(hoa).text(),
              QStringLiteral("Tiến bộ"));

    dialog->open_student_profile(hoa_row);
    EXPECT_EQ(titles().last(), QStringLiteral("Hồ sơ — Phạm Thu Hoa"));

    // click() runs the connected slot before it returns, so the count and the label can be checked
    // straight away. The tool comes last because it changes the rows that hoa_row refers to.
    dialog->tool_button(QStringLiteral("Quản lý HV"))->click();
    EXPECT_EQ(manage_calls, 1);
    EXPECT_EQ(dialog->count_label()->text(), QStringLiteral("2 học viên"));
}

TEST_F(ClassDetailDialogTest, TeachersReadRemarksOnly) {
    std::vector<RemarkRequest> asked;
    ClassDetailOptions options;
    options.tools.remark = [&](const ClassToolContext&, const RemarkRequest& request) {
        asked.push_back(request);
        return std::optional<QString>();
    };
    const auto dialog = open(QStringLiteral("gv.an"), options);
    // Any row would do, since this test stores no remarks. The request still reaches the tool for
    // a teacher, but marked read-only.
    dialog->open_remark(0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].read_only);
    // Nothing saved: the button stays as it was.
    EXPECT_EQ(remark_button_text(*dialog, 0), QStringLiteral("Nhận xét"));
}

}  // namespace
