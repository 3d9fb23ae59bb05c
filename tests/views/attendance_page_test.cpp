/*
 * Covers taking attendance from the single session dialog up to the page that lists classes and
 * exports their history. The dialog tests set a day, a lesson and statuses, save, and then read
 * the stored sessions back, because most rules show in what is or is not written: enrolment by
 * join day, no future days, and sessions closed by a comment. The page tests sign in, build the
 * page and wait for its reload before reading the tables. Exports run through seams that answer
 * the message boxes and the file chooser, so these answers must be set before the export is
 * called.
 */
#include "config/source_dir.h"
#include "views/attendance/attendance_history_dialog.h"
#include "views/attendance/attendance_report_dialog.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/attendance/attendance_view.h"

#include "reports/workbook_reader.h"
#include "services/attendance_service.h"
#include "support/automatic_dialogs.h"
#include "support/wait.h"
#include "views/lesson_fixture.h"
#include "views/personnel/save_file_chooser.h"
#include "views/personnel_view_fixture.h"
#include "widgets/table_kit.h"
#include "widgets/term_combos.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// A cell without an item gives an empty string, so positions in the list stay equal to row
// numbers; row_of depends on that.
QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Callers pass the number of text columns, which leaves out the last column where buttons sit in
// cell widgets.
QStringList row_texts(const QTableWidget* table, int row, int count) {
    QStringList texts;
    for (int column = 0; column < count; ++column)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Gives -1 when the first column does not hold the name, and the first match when it holds it
// twice.
int row_of(const QTableWidget* table, const QString& name) {
    return int(column_texts(table, 0).indexOf(name));
}

QString status_of(const Document& session, const QString& student) {
    // Kept in a named value so that the array being walked lives until the loop ends.
    const Value records = session.value(u"records");
    for (const Value& entry : records.as_array())
        if (entry.as_document().value(u"student_id").text() == student)
            return entry.as_document().value(u"status").text();
    // Tells a student without a record apart from one whose record has an empty status.
    return QStringLiteral("<none>");
}

class AttendanceSessionDialogTest : public LessonFixture {
protected:
    void SetUp() override {
        LessonFixture::SetUp();
        // Set here because open() hands this scope to the dialog. Tests that need another viewer
        // build their dialog themselves.
        actor = actor_of(QStringLiteral("chu"));
    }
    // The arguments choose the mode: no id starts a new session, an id edits a stored one, and an
    // id with read_only shows it for viewing.
    std::unique_ptr<AttendanceSessionDialog> open(const std::optional<QString>& session_id = {},
                                                  bool read_only = false) {
        return std::make_unique<AttendanceSessionDialog>(service, actor, cls, QStringLiteral("Tiếng Anh A1"),
                                                         session_id, nullptr,
                                                         AttendanceSessionOptions{.read_only = read_only});
    }
    AttendanceService service;
    ActorScope actor;
};

TEST_F(AttendanceSessionDialogTest, NewSessionSuggestsTheNextLessonAndLeavesOutStudentsNotYetJoined) {
    // Lan joins on 18/06, three days after TODAY, so she is in the class but not yet enrolled on
    // the day the dialog proposes.
    ClassroomRepository().update(oid(cls), Document{{QStringLiteral("student_joined_at"),
                                                     Document{{lan, QStringLiteral("18/06/2026")}}}});
    const QString first = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    add_curriculum(cls, 2, QStringLiteral("Gia đình"));
    // Lesson 1 is already taught, which is why the dialog below proposes lesson 2.
    add_taught(cls, {.day = QDate(2026, 6, 8), .label = QStringLiteral("Buổi 1"), .curriculum_id = first});

    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Điểm danh — Tiếng Anh A1"));
    EXPECT_EQ(dialog->date_field()->date(), TODAY);
    EXPECT_EQ(dialog->curriculum_combo()->currentText(), QStringLiteral("Buổi 2. Gia đình"));
    EXPECT_EQ(dialog->hint_label()->text(), QStringLiteral("Giáo trình: Buổi 2. Gia đình"));
    const QTableWidget* table = dialog->table();
    // Lan is among the three rows: a student who has not joined yet is shown shaded and is not
    // dropped from the table.
    ASSERT_EQ(table->rowCount(), 3) << "active students only";
    const int late = row_of(table, QStringLiteral("Vũ Ngọc Lan"));
    ASSERT_GE(late, 0);
    EXPECT_FALSE(dialog->is_row_enrolled(late));
    // A row outside its enrolment has no status combo at all, so code walking the rows must check
    // is_row_enrolled() or expect null.
    EXPECT_EQ(dialog->status_combo(late), nullptr);
    for (const int column : {0, 1, 2})
        EXPECT_TRUE(table->cellWidget(late, column)->styleSheet().contains(QStringLiteral("#FEF3C7")))
            << column;
    EXPECT_TRUE(dialog->note_edit(late)->isReadOnly());
    // The shaded row is explained under the table.
    EXPECT_FALSE(dialog->late_legend()->isHidden());
    EXPECT_TRUE(dialog->late_legend()->text().contains(QStringLiteral("vào lớp sau")));

    const int first_row = row_of(table, QStringLiteral("Phạm Thu Hoa"));
    // The status is picked by its stored value, so the test depends neither on the visible wording
    // nor on the order of the entries.
    dialog->status_combo(first_row)->setCurrentIndex(dialog->status_combo(first_row)->findData("absent"));
    // The blanks around the note are there to be trimmed; the record further down holds the bare
    // word.
    dialog->note_edit(first_row)->setText(QStringLiteral("  ốm  "));
    dialog->save();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")), QStringLiteral("Lưu điểm danh thành công."));

    std::vector<Document> stored = sessions_of(cls);
    ASSERT_EQ(stored.size(), 2u);
    // The new session of 15/06 comes before the one of 08/06 that was stored earlier.
    const Document& saved = stored[0];
    EXPECT_EQ(saved.value(u"session_label").text(), QStringLiteral("Buổi 2"));
    const Value records = saved.value(u"records");
    EXPECT_EQ(records.as_array().size(), 2u) << "no record before the join day";
    EXPECT_EQ(status_of(saved, hoa), QStringLiteral("absent"));
    // The shaded row is left out of the records altogether; it is not saved as an absence.
    EXPECT_EQ(status_of(saved, lan), QStringLiteral("<none>"));
    EXPECT_EQ(records.as_array()[0].as_document().value(u"note").text(), QStringLiteral("ốm"));

    // On his join day the late student takes part.
    auto later = open();
    // This day is itself after TODAY. Choosing it is allowed and updates the rows at once, since
    // the rule against future days acts when saving.
    later->date_field()->setDate(QDate(2026, 6, 18));
    // Looked up after the change of date, because that change is what gives the row its combo.
    const int joined = row_of(later->table(), QStringLiteral("Vũ Ngọc Lan"));
    EXPECT_TRUE(later->is_row_enrolled(joined));
    ASSERT_NE(later->status_combo(joined), nullptr);
    EXPECT_EQ(later->status_combo(joined)->currentData().toString(), QStringLiteral("present"));
    EXPECT_TRUE(later->late_legend()->isHidden()) << "no shaded row, nothing to explain";
}

TEST_F(AttendanceSessionDialogTest, ADayAfterTodayIsRefusedAndNothingIsSaved) {
    add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    // Compared as a difference, so sessions that already exist would not disturb the check.
    const qint64 before = qint64(sessions_of(cls).size());
    auto dialog = open();
    dialog->date_field()->setDate(TODAY.addDays(1));
    dialog->save();
    // The refusal happens in save(): the dialog is not accepted, and the box names both the chosen
    // day and today.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(last_shown_text(QStringLiteral("Ngày chưa tới")),
              QStringLiteral("Ngày 16/06/2026 chưa tới: chỉ điểm danh buổi học đã diễn ra (đến hôm nay "
                             "15/06/2026)."));
    EXPECT_EQ(qint64(sessions_of(cls).size()), before);

    // The refused dialog remains usable: once the day is corrected, the same object saves.
    dialog->date_field()->setDate(TODAY);
    dialog->save();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(AttendanceSessionDialogTest, ANewDialogOnAStoredOpenSessionKeepsItsAbsences) {
    const QString lesson = add_curriculum(cls, 1);
    add_curriculum(cls, 2);
    // Minh's status is stored in the short form p. The dialog has to read it as excused and writes
    // the long form back on saving.
    add_taught(cls, {.day = TODAY,
                     .label = QStringLiteral("Buổi 1"),
                     .curriculum_id = lesson,
                     .records = {record(hoa, QStringLiteral("absent"), QStringLiteral("ốm")),
                                 record(minh, QStringLiteral("p")), record(lan, QStringLiteral("present"))}});

    // Buổi 1 is taken, so Buổi 2 is proposed and starts all present.
    auto dialog = open();
    const QTableWidget* table = dialog->table();
    const int hoa_row = row_of(table, QStringLiteral("Phạm Thu Hoa"));
    // No session is stored today for lesson 2, so Hoa's absence from lesson 1 must not leak into
    // this proposal.
    EXPECT_EQ(dialog->status_combo(hoa_row)->currentData().toString(), QStringLiteral("present"));

    // Choosing the stored lesson of the day brings back its records.
    dialog->curriculum_combo()->setCurrentIndex(0);
    EXPECT_EQ(dialog->status_combo(hoa_row)->currentData().toString(), QStringLiteral("absent"));
    EXPECT_EQ(dialog->note_edit(hoa_row)->text(), QStringLiteral("ốm"));
    // Proves that the short form finds its entry in the combo, whose values are the long words.
    EXPECT_EQ(dialog->status_combo(row_of(table, QStringLiteral("Đỗ Văn Minh")))->currentData().toString(),
              QStringLiteral("excused"));
    // A change of the lesson that finds the same stored session keeps the user's edits.
    dialog->status_combo(hoa_row)->setCurrentIndex(dialog->status_combo(hoa_row)->findData("trial"));
    dialog->date_field()->setDate(TODAY);
    EXPECT_EQ(dialog->status_combo(hoa_row)->currentData().toString(), QStringLiteral("trial"));

    // Put back to absent so that the stored result can be compared with the original record.
    dialog->status_combo(hoa_row)->setCurrentIndex(dialog->status_combo(hoa_row)->findData("absent"));
    dialog->save();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const std::vector<Document> stored = sessions_of(cls);
    // Day and lesson lead to the existing session although the dialog was opened without an id.
    ASSERT_EQ(stored.size(), 1u) << "the stored session is updated, not doubled";
    EXPECT_EQ(status_of(stored[0], hoa), QStringLiteral("absent"));
    // Minh was not touched by the user, so this checks that loading and saving alone keep his
    // status.
    EXPECT_EQ(status_of(stored[0], minh), QStringLiteral("excused"));
}

TEST_F(AttendanceSessionDialogTest, ACommentClosesTheSessionForLaterEdits) {
    // Students admitted today took part in the class since June 1.
    const QString joined = QStringLiteral("01/06/2026");
    // The session below is on 10/06. A join day after it would leave these rows without a status
    // combo, and the look-ups that follow would get null.
    ClassroomRepository().update(oid(cls),
                                 Document{{QStringLiteral("student_joined_at"),
                                           Document{{hoa, joined}, {minh, joined}, {lan, joined}}}});
    const QString lesson = add_curriculum(cls, 1);
    const QString id = add_taught(
        cls, {.day = QDate(2026, 6, 10),
              .label = QStringLiteral("Buổi 1"),
              .curriculum_id = lesson,
              .records = {record(hoa, QStringLiteral("present")), record(minh, QStringLiteral("absent"))}});

    auto edit = open(id);
    EXPECT_EQ(edit->windowTitle(), QStringLiteral("Sửa điểm danh — Tiếng Anh A1"));
    // With an id the day and lesson come from the stored session, not from TODAY or the next free
    // lesson.
    EXPECT_EQ(edit->date_field()->date(), QDate(2026, 6, 10));
    EXPECT_EQ(edit->curriculum_combo()->currentData().toString(), lesson);
    EXPECT_EQ(
        edit->status_combo(row_of(edit->table(), QStringLiteral("Đỗ Văn Minh")))->currentData().toString(),
        QStringLiteral("absent"));
    // A student without a record starts present.
    EXPECT_EQ(
        edit->status_combo(row_of(edit->table(), QStringLiteral("Vũ Ngọc Lan")))->currentData().toString(),
        QStringLiteral("present"));
    // Turns Minh's stored absence into present, which the check after the save confirms.
    edit->mark_all_present();
    // The comment is trimmed on saving. This save still goes through because the stored session
    // had no comment until now.
    edit->comment_box()->setPlainText(QStringLiteral("  Lớp học tốt. "));
    edit->save();
    EXPECT_EQ(edit->result(), QDialog::Accepted);
    ASSERT_EQ(sessions_of(cls).size(), 1u);
    EXPECT_EQ(sessions_of(cls)[0].value(u"notes").text(), QStringLiteral("Lớp học tốt."));
    EXPECT_EQ(status_of(sessions_of(cls)[0], minh), QStringLiteral("present"));

    auto again = open(id);
    EXPECT_EQ(again->comment_box()->toPlainText(), QStringLiteral("Lớp học tốt."));
    // The closing rule is applied on saving: the dialog opens and shows the closed session as
    // usual, and save() then refuses.
    again->save();
    EXPECT_NE(again->result(), QDialog::Accepted);
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")),
              QStringLiteral("Buổi học đã kết thúc, không thể sửa điểm danh."));

    auto view = open(id, true);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Xem điểm danh — Tiếng Anh A1"));
    // In read-only mode this accessor gives null, while the mark-all button exists and is hidden,
    // so callers have to check the save button before using it.
    EXPECT_EQ(view->save_button(), nullptr);
    EXPECT_TRUE(view->mark_all_button()->isHidden());
    EXPECT_FALSE(view->date_field()->isEnabled());
    EXPECT_FALSE(view->curriculum_combo()->isEnabled());
    EXPECT_TRUE(view->comment_box()->isReadOnly());
    EXPECT_FALSE(view->status_combo(0)->isEnabled());
}

TEST_F(AttendanceSessionDialogTest, CannotSaveWithoutCurriculumOrAStoredSession) {
    auto bare = open();
    // The single entry is a placeholder, so a count of 1 does not mean that a lesson can be
    // chosen.
    ASSERT_EQ(bare->curriculum_combo()->count(), 1);
    EXPECT_EQ(bare->curriculum_combo()->currentText(), QStringLiteral("— Chưa có giáo trình —"));
    EXPECT_EQ(
        bare->hint_label()->text(),
        QStringLiteral("Lớp chưa có giáo trình. Soạn tại Giáo trình, sau đó Lớp học → Gắn giáo trình."));
    // Without a lesson the save stops before anything is written, as the empty list of sessions
    // below shows.
    bare->save();
    EXPECT_NE(bare->result(), QDialog::Accepted);
    EXPECT_EQ(
        last_shown_text(QStringLiteral("Lỗi")),
        QStringLiteral("Chọn buổi học từ giáo trình. Nếu chưa có, soạn tại Giáo trình rồi gắn vào lớp."));
    EXPECT_TRUE(sessions_of(cls).empty());

    // A lesson is added first so that the missing session, and not the missing curriculum, is what
    // stops the next save.
    add_curriculum(cls, 1);
    // The id has the length and digits of a valid one but names no stored session. Opening with it
    // works, and the error comes from save().
    auto missing = open(QStringLiteral("0123456789abcdef01234567"));
    missing->save();
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Không tìm thấy buổi điểm danh."));
    EXPECT_TRUE(sessions_of(cls).empty());
}

TEST_F(AttendanceSessionDialogTest, EditingASessionNoLessonNamesKeepsItsLabelAndLink) {
    const QString joined = QStringLiteral("01/06/2026");
    // Joined on 01/06, the students are enrolled on the session's day and their rows can be
    // edited.
    ClassroomRepository().update(oid(cls),
                                 Document{{QStringLiteral("student_joined_at"),
                                           Document{{hoa, joined}, {minh, joined}, {lan, joined}}}});
    // A class without curriculum: the session labelled by its day can still be corrected.
    const QString dated = add_taught(cls, {.day = QDate(2026, 6, 15),
                                           .label = QStringLiteral("Buổi 15/06/2026"),
                                           .records = {record(hoa, QStringLiteral("present"))}});
    auto bare = open(dated);
    // With no lesson to offer, the combo carries the session's own label as an entry, so saving
    // has something to keep and is not refused as in a new session.
    EXPECT_EQ(bare->curriculum_combo()->currentText(), QStringLiteral("Buổi 15/06/2026"));
    // The index is looked up in the combo of row 0 and used in Hoa's row, which relies on the rows
    // offering the same entries in the same order.
    bare->status_combo(row_of(bare->table(), QStringLiteral("Phạm Thu Hoa")))
        ->setCurrentIndex(bare->status_combo(0)->findData("absent"));
    bare->save();
    EXPECT_EQ(bare->result(), QDialog::Accepted);
    std::vector<Document> stored = sessions_of(cls);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(u"session_label").text(), QStringLiteral("Buổi 15/06/2026"));
    // Keeping the label must not invent a link: the lesson id stays null.
    EXPECT_TRUE(stored[0].value(u"curriculum_session_id").is_null());
    EXPECT_EQ(status_of(stored[0], hoa), QStringLiteral("absent"));

    // Lessons attached later: the session stays as it was, not "Buổi 1" of the first lesson.
    const QString first = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    add_curriculum(cls, 2, QStringLiteral("Gia đình"));
    auto edit = open(dated);
    // Two lessons and the session's own label make three entries, with the label selected.
    EXPECT_EQ(edit->curriculum_combo()->count(), 3);
    EXPECT_EQ(edit->curriculum_combo()->currentText(), QStringLiteral("Buổi 15/06/2026"));
    // The hint names the chosen lesson; here none is chosen, so it is empty.
    EXPECT_EQ(edit->hint_label()->text(), QString());
    edit->save();
    EXPECT_EQ(edit->result(), QDialog::Accepted);
    stored = sessions_of(cls);
    // Saving unchanged updates the same session, even though lessons are now available to link it
    // to.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(u"session_label").text(), QStringLiteral("Buổi 15/06/2026"));
    EXPECT_TRUE(stored[0].value(u"curriculum_session_id").is_null());

    // Picking a lesson still moves the session onto it.
    auto moved = open(dated);
    moved->curriculum_combo()->setCurrentIndex(0);
    // Index 0 is lesson 1, as the saved link shows, so the extra entry for the old label does not
    // stand in front of the lessons.
    moved->save();
    EXPECT_EQ(moved->result(), QDialog::Accepted);
    stored = sessions_of(cls);
    ASSERT_EQ(stored.size(), 1u);
    // Label and link change together: Buổi 15/06/2026 becomes Buổi 1 and the null id becomes that
    // of the first lesson, still within one session.
    EXPECT_EQ(stored[0].value(u"session_label").text(), QStringLiteral("Buổi 1"));
    EXPECT_EQ(stored[0].value(u"curriculum_session_id").text(), first);
}

TEST_F(AttendanceSessionDialogTest, HistoryListsTheClassSessionsNewestFirst) {
    const QString lesson = add_curriculum(cls, 1);
    // One record each of present, trial in its short form t, and absent, so that each count column
    // has its own source.
    add_taught(cls, {.day = QDate(2026, 6, 1),
                     .label = QStringLiteral("Buổi 1"),
                     .curriculum_id = lesson,
                     .notes = QStringLiteral("Tốt"),
                     .records = {record(hoa, QStringLiteral("present")), record(minh, QStringLiteral("t")),
                                 record(lan, QStringLiteral("absent"))}});
    add_taught(cls, {.day = QDate(2026, 6, 8),
                     .label = QStringLiteral("Buổi 2"),
                     .records = {record(hoa, QStringLiteral("excused"))}});

    AttendanceHistoryDialog history(service, actor, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(history.windowTitle(), QStringLiteral("Lịch sử điểm danh — Tiếng Anh A1"));
    const QTableWidget* table = history.table();
    ASSERT_EQ(table->rowCount(), 2);
    // After day, label and note come the number of records, then present, excused, trial and
    // absent. The excused record gives 1, 0, 1, 0, 0 here, and the three of 01/06 give 3, 1, 0, 1,
    // 1.
    EXPECT_EQ(row_texts(table, 0, 8), QStringList({"08/06/2026", "Buổi 2", "", "1", "0", "1", "0", "0"}));
    EXPECT_EQ(row_texts(table, 1, 8), QStringList({"01/06/2026", "Buổi 1", "Tốt", "3", "1", "0", "1", "1"}));
    EXPECT_EQ(table->cellWidget(0, 8)->findChild<QPushButton*>()->text(), QStringLiteral("Xem / Sửa"));

    const ActorScope viewer = actor_of(QStringLiteral("tong"));
    // The same sessions under another scope: the button offers viewing alone, so its wording
    // follows the actor given to the dialog.
    AttendanceHistoryDialog looking(service, viewer, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(looking.table()->cellWidget(0, 8)->findChild<QPushButton*>()->text(), QStringLiteral("Xem"));
}

// ---- the page ----------------------------------------------------------------------

class AttendanceViewTest : public LessonFixture {
protected:
    void TearDown() override {
        // The page goes first because it was built from the fixture's auth. The chooser's answers
        // and requests are static and would otherwise reach the next test.
        page.reset();
        SaveFileChooserSeam::reset();
        LessonFixture::TearDown();
    }
    void open_page(const QString& username) {
        // Called for its effect on auth, from which the page takes its user; the returned scope is
        // not needed.
        actor_of(username);
        page = std::make_unique<AttendanceView>(auth);
        page->resize(1300, 900);
        reload();
    }
    void reload() {
        // Taken before refresh(), so a reload that finishes at once is not missed by the wait.
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    // Answers the month-range dialog with the range, then dismisses the box that follows.
    void answer_months(int from_month, int from_year, int to_month, int to_year) {
        // Must be called before the export, which opens the dialog and does not return until it
        // has been answered.
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([=](QDialog& box) {
            // The hook is called for other boxes too; those fail the cast and are left alone.
            auto* dialog = qobject_cast<AttendanceReportExportDialog*>(&box);
            if (!dialog)
                return;
            // A zero timer lets the hook return and the dialog start its event loop before it is
            // filled in. With the dialog as context, the timer does nothing if the dialog is gone.
            QTimer::singleShot(0, dialog, [=] {
                // A value the combo lacks is added first, since findData() would give -1 and
                // setting that index would clear the selection.
                const auto pick = [](QComboBox* combo, int value) {
                    if (combo->findData(value) < 0)
                        combo->addItem(QString::number(value), value);
                    combo->setCurrentIndex(combo->findData(value));
                };
                pick(dialog->from_month_combo(), from_month);
                pick(dialog->from_year_combo(), from_year);
                pick(dialog->to_month_combo(), to_month);
                pick(dialog->to_year_combo(), to_year);
                // Set before the click, because the click leads straight on to the box that this
                // answer is for.
                MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
                dialog->export_button()->click();
            });
        });
    }
    std::unique_ptr<AttendanceView> page;
};

TEST_F(AttendanceViewTest, OpensOnTheCurrentMonthAndListsClassesWithTheirTeacher) {
    // This class belongs to September 2025, so the proposed filter leaves it out and the filter
    // for everything brings it back at the end.
    add_class(QStringLiteral("Toán 5"), Document{{QStringLiteral("student_ids"), ids({hoa})},
                                                 {QStringLiteral("school_year"), QStringLiteral("2025")},
                                                 {QStringLiteral("semester"), QStringLiteral("Tháng 09")}});
    add_class(QStringLiteral("Không GV"));
    // A profile of another center is not listed for this one's owner.
    Document foreign =
        build_teacher_profile_doc(add_center(QStringLiteral("Cơ sở khác")), QStringLiteral("Người Ngoài"));
    // The teacher exists but belongs to another center, so the class must show a dash for him,
    // just like the class without a teacher.
    const QString hidden = TeacherProfileRepository().insert(foreign);
    add_class(QStringLiteral("GV ẩn"), Document{{QStringLiteral("teacher_id"), oid(hidden)}});
    add_taught(cls,
               {.day = QDate(2026, 6, 10),
                .label = QStringLiteral("Buổi 1"),
                .records = {record(hoa, QStringLiteral("present")), record(minh, QStringLiteral("absent"))}});

    open_page(QStringLiteral("chu"));
    // Both filters follow TODAY, 15/06/2026.
    EXPECT_EQ(page->year_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(page->semester_combo()->currentText(), QStringLiteral("Tháng 06"));
    EXPECT_EQ(page->year_combo()->itemText(0), QStringLiteral("Tất cả"));
    // The last entry adds a new year and is not a filter, so code that picks entries by position
    // has to leave it out.
    EXPECT_EQ(page->year_combo()->itemText(page->year_combo()->count() - 1), ADD_NEW_LABEL);
    const QTableWidget* table = page->class_table();
    ASSERT_EQ(table->rowCount(), 3) << "the class of September 2025 is not listed";
    const int a1 = row_of(table, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(row_texts(table, a1, 5),
              QStringList({"Tiếng Anh A1", "2026", "Tháng 06", "3", QStringLiteral("Nguyễn Văn An")}));
    EXPECT_EQ(table->item(row_of(table, QStringLiteral("Không GV")), 4)->text(), QStringLiteral("—"));
    EXPECT_EQ(table->item(row_of(table, QStringLiteral("GV ẩn")), 4)->text(), QStringLiteral("—"));
    // The three listed classes and the entry for all of them.
    EXPECT_EQ(page->history_class_combo()->count(), 4);
    EXPECT_EQ(page->history_class_combo()->itemText(0), QStringLiteral("Tất cả lớp"));
    ASSERT_EQ(page->history_table()->rowCount(), 1);
    // Two records, of which one is present, none excused, none trial and one absent; the class
    // name stands in front because this list covers several classes.
    EXPECT_EQ(row_texts(page->history_table(), 0, 8),
              QStringList({"Tiếng Anh A1", "10/06/2026", "Buổi 1", "2", "1", "0", "0", "1"}));

    // "Tất cả" in both lists every active class.
    page->year_combo()->setCurrentIndex(0);
    // Each change of a combo may start its own reload, so the wait is for the final 4 rows and not
    // for a reload count.
    page->semester_combo()->setCurrentIndex(0);
    ASSERT_TRUE(wait_until([&] { return page->class_table()->rowCount() == 4; }));
}

TEST_F(AttendanceViewTest, TheGroupAdministratorOnlyLooksAndExports) {
    open_page(QStringLiteral("tong"));
    EXPECT_EQ(page->subtitle_label()->text(),
              QStringLiteral("Xem điểm danh của toàn bộ hoặc từng cơ sở — chỉ xem lịch sử và xuất báo cáo."));
    // -1 means the entry is absent: this user can filter by year and month but is not offered to
    // add any.
    EXPECT_EQ(page->year_combo()->findText(ADD_NEW_LABEL), -1);
    EXPECT_EQ(page->semester_combo()->findText(ADD_NEW_LABEL), -1);
    QStringList actions;
    // The row's actions are buttons inside the cell widget of column 5, so they are collected by
    // text.
    for (const QPushButton* button : page->class_table()->cellWidget(0, 5)->findChildren<QPushButton*>())
        actions << button->text();
    EXPECT_FALSE(actions.contains(QStringLiteral("Điểm danh")));
    EXPECT_TRUE(actions.contains(QStringLiteral("Lịch sử")));
    EXPECT_TRUE(actions.contains(QStringLiteral("Báo cáo")));
}

TEST_F(AttendanceViewTest, ExportsTheHistoryOfTheChosenClass) {
    add_taught(cls, {.day = QDate(2026, 6, 10),
                     .label = QStringLiteral("Buổi 1"),
                     .records = {record(hoa, QStringLiteral("present"))}});
    add_taught(cls, {.day = QDate(2026, 6, 12),
                     .label = QStringLiteral("Buổi 2"),
                     .records = {record(hoa, QStringLiteral("absent"))}});
    const QString other = add_class(QStringLiteral("Lớp trống"));
    open_page(QStringLiteral("chu"));

    // Chosen by class id, so the position and wording of the entries do not matter.
    page->history_class_combo()->setCurrentIndex(page->history_class_combo()->findData(other));
    page->export_history();
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất Excel")),
              QStringLiteral("Không có dữ liệu điểm danh để xuất."));
    // The check for data comes before the question for a file name, so nobody picks a path for an
    // empty export.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());

    page->history_class_combo()->setCurrentIndex(page->history_class_combo()->findData(cls));
    SaveFileChooserSeam::set_next_answer(QString());
    page->export_history();
    // The first request of this test: the earlier export without data added none.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất lịch sử điểm danh"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("lich_su_diem_danh.xlsx"));

    // The path has no extension. The workbook is read back with .xlsx added, so the export must
    // have appended it.
    const QString path = root() + QStringLiteral("/lich su");
    SaveFileChooserSeam::set_next_answer(path);
    page->export_history();
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất Excel")), QStringLiteral("Đã xuất 2 buổi điểm danh."));
    const WorkbookReader book(path + QStringLiteral(".xlsx"));
    // Reads a day back from the file itself, not just the message: it is the day of the session
    // stored second.
    EXPECT_EQ(book.sheets()[0].cell(4, 2).text(), QStringLiteral("12/06/2026"));

    // A folder in the way of the file.
    QDir().mkpath(root() + QStringLiteral("/thu_muc.xlsx"));
    SaveFileChooserSeam::set_next_answer(root() + QStringLiteral("/thu_muc.xlsx"));
    page->export_history();
    // Only the beginning is compared, since the rest of the message is the reason for the failure.
    EXPECT_TRUE(last_shown_text(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không thể xuất file: ")));
}

TEST_F(AttendanceViewTest, ReportsAMonthRangeOfTheClass) {
    const QString lesson = add_curriculum(cls, 1);
    add_taught(cls,
               {.day = QDate(2026, 4, 10),
                .label = QStringLiteral("Buổi 1"),
                .curriculum_id = lesson,
                .records = {record(hoa, QStringLiteral("present")), record(minh, QStringLiteral("absent"))}});
    add_taught(cls, {.day = QDate(2026, 4, 17),
                     .label = QStringLiteral("Buổi 2"),
                     .records = {record(hoa, QStringLiteral("absent"))}});
    // The slash and the space in this name matter later: neither may appear in the proposed file
    // name.
    ClassroomRepository().update(oid(cls), Document{{QStringLiteral("name"), QStringLiteral("6A/1 Tối")}});
    open_page(QStringLiteral("chu"));
    const int row = row_of(page->class_table(), QStringLiteral("6A/1 Tối"));
    ASSERT_GE(row, 0);

    // A range without sessions, entered in reverse, is named as chosen.
    answer_months(8, 2026, 6, 2026);
    // Both sessions are in April, so the range from 8 to 6 misses them in either direction, and
    // the message keeps the order as entered.
    page->export_report(row);
    EXPECT_EQ(
        last_shown_text(QStringLiteral("Xuất báo cáo")),
        QStringLiteral("Lớp \"6A/1 Tối\" không có buổi điểm danh trong khoảng tháng 08/2026 – 06/2026."));
    // As with the history, an empty range ends before a file is asked for.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());

    // Without the form in the mau folder its own message is shown.
    const QString path = root() + QStringLiteral("/bao cao.xlsx");
    answer_months(3, 2026, 5, 2026);
    SaveFileChooserSeam::set_next_answer(path);
    page->export_report(row);
    // The file is asked for before the form is looked up, so a request is recorded although this
    // export fails.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất báo cáo điểm danh"));
    // 6A/1 Tối becomes 6A_1_Tối: slash and space turn into underscores, accented letters stay, and
    // both ends of the range are appended.
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed,
              QStringLiteral("diem_danh_6A_1_Tối_03_2026_den_05_2026.xlsx"));
    EXPECT_TRUE(
        last_shown_text(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không tìm thấy mẫu Excel '")));

    const QString form = QStringLiteral("/mau/8b. Mẫu điểm danh học viên.xlsx");
    // QFile::copy() does not create folders, so the target folder has to exist first. The copy
    // goes into the program's folder, and the same export then succeeds.
    QDir().mkpath(program_dir() + QStringLiteral("/mau"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESMORA_SOURCE_DIR) + form, program_dir() + form));
    answer_months(3, 2026, 5, 2026);
    SaveFileChooserSeam::set_next_answer(path);
    page->export_report(row);
    // Three sheets for March, April and May, and the class's 3 students. The total of 2 sessions
    // comes from April alone.
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất báo cáo")),
              QStringLiteral("Đã xuất 3 học viên, 3 sheet (03/2026 – 05/2026), tổng 2 buổi."));
    const WorkbookReader book(path);
    // March and May have no sessions but still get a sheet, so the workbook has one for each month
    // of the range.
    EXPECT_EQ(book.sheet_names(), QStringList({"T03_2026", "T04_2026", "T05_2026"}));

    // Equal ends make a single month: the file name then carries one month, and the message drops
    // the number of sheets.
    answer_months(4, 2026, 4, 2026);
    SaveFileChooserSeam::set_next_answer(path);
    page->export_report(row);
    // Requests pile up over the exports of this test, so the newest one is taken.
    EXPECT_EQ(SaveFileChooserSeam::requests().back().proposed,
              QStringLiteral("diem_danh_6A_1_Tối_04_2026.xlsx"));
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất báo cáo")),
              QStringLiteral("Đã xuất 3 học viên, 2 buổi (tháng 04/2026)."));
}

}  // namespace

namespace {

// On a laptop's short screen the page gives its two lists the height: the
// hint goes, and the saved sessions, text alone, take lower rows.
TEST_F(AttendanceViewTest, AShortPageGivesItsListsMoreRows) {
    open_page(QStringLiteral("chu"));
    // isVisible() is false for children of a page that is not shown, so without this the hint
    // could not be checked.
    page->show();
    // Lets the pending show and resize events run, so the page has adapted before it is examined;
    // the same holds after each resize below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->subtitle_label()->isVisible());
    page->resize(760, 540);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->subtitle_label()->isVisible());
    // The default section size is the height given to rows, so this checks the rule even though no
    // session is stored.
    EXPECT_EQ(page->history_table()->verticalHeader()->defaultSectionSize(), table_kit::TEXT_ROW_HEIGHT);
    // Growing back must restore the hint, so the compact form may not be a one-way change.
    page->resize(1300, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->subtitle_label()->isVisible());
}

}  // namespace
