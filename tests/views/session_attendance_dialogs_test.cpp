/*
 * Exercises the dialogs that take attendance and end a lesson, with a real service and stored
 * sessions behind them. On construction a dialog looks for a stored session matching the class and
 * lesson context, and fills itself from it or from defaults. Its save or end button then updates
 * that session or creates one. Because the lookup happens at construction, a test that wants a
 * dialog to see earlier work must save that work first. Results are read back from storage with
 * sessions_of as well as from the dialog.
 */
#include "views/lessons/session_attendance_dialogs.h"

#include "repositories/classroom_repository.h"
#include "views/lesson_fixture.h"
#include "views/personnel_view_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Works as the class's teacher, with one curriculum item to hold lessons for.
class SessionAttendanceDialogsTest : public LessonFixture {
protected:
    void SetUp() override {
        LessonFixture::SetUp();
        c1 = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
        actor = actor_of(QStringLiteral("gv.an"));
    }

    // Two dialogs given the same day refer to the same session, and a different day makes it
    // another one although the curriculum item is unchanged.
    SessionContext lesson(const QDate& day = TODAY) const {
        return {day, c1, QStringLiteral("Buổi 1"), QStringLiteral("Buổi 1. Chào hỏi")};
    }

    // Looks the row up by name so that tests do not rely on the roster's order. A name that is not
    // listed gives -1, which is no usable row.
    static int row_of(const SessionRollDialog& dialog, const QString& name) {
        return int(table_column(dialog.table(), 0).indexOf(name));
    }
    // Selects by the stored key and not by the displayed text. The key must be one the combo box
    // offers, as otherwise the index becomes -1 and nothing is selected.
    static void set_status(SessionRollDialog& dialog, int row, const QString& key) {
        QComboBox* combo = dialog.status_combo(row);
        combo->setCurrentIndex(combo->findData(key));
    }
    static QStringList statuses(const SessionRollDialog& dialog) {
        QStringList out;
        for (int row = 0; row < dialog.table()->rowCount(); ++row)
            out << dialog.status_combo(row)->currentText();
        return out;
    }
    static QString status_of(const Document& session, const QString& student) {
        for (const Value& entry : session[u"records"].as_array())
            if (entry.as_document().value(u"student_id").text() == student)
                return entry.as_document().value(u"status").text();
        return QStringLiteral("<none>");
    }

    AttendanceService service;
    ActorScope actor;
    QString c1;
};

TEST_F(SessionAttendanceDialogsTest, SecondOpeningLoadsTheStoredSessionAndSavesIntoIt) {
    {
        // The block destroys this dialog before the next one is built, so whatever the second
        // shows has come from storage.
        ClassAttendanceDialog first(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
        EXPECT_EQ(first.table()->rowCount(), 3);
        EXPECT_EQ(statuses(first), QStringList(3, QStringLiteral("Đi học (X)")));
        // No id means that nothing is stored yet for this lesson, and the rows show the default,
        // present.
        EXPECT_FALSE(first.session_id());
        set_status(first, row_of(first, QStringLiteral("Đỗ Văn Minh")), ATTENDANCE_ABSENT);
        // The spaces around the note are dropped on the way to storage: the second dialog shows
        // "ốm".
        first.note_edit(row_of(first, QStringLiteral("Đỗ Văn Minh")))->setText(QStringLiteral("  ốm  "));
        first.save_button()->click();
        EXPECT_EQ(first.result(), QDialog::Accepted);
        EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")), QStringLiteral("Lưu điểm danh thành công."));
    }
    ASSERT_EQ(sessions_of(cls).size(), 1u);
    const QString id = sessions_of(cls)[0].value(u"_id").text();

    ClassAttendanceDialog second(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    EXPECT_EQ(second.session_id(), std::optional<QString>(id));
    const int minh_row = row_of(second, QStringLiteral("Đỗ Văn Minh"));
    EXPECT_EQ(second.status_combo(minh_row)->currentText(), QStringLiteral("Nghỉ không phép"));
    EXPECT_EQ(second.note_edit(minh_row)->text(), QStringLiteral("ốm"));
    // Only one student is changed in this second round. Saving must still keep the absence
    // recorded in the first, so the loaded rows have to be written back along with the new one.
    set_status(second, row_of(second, QStringLiteral("Vũ Ngọc Lan")), ATTENDANCE_EXCUSED);
    second.save_button()->click();
    // Still a single session: the save went into the stored one instead of adding another.
    ASSERT_EQ(sessions_of(cls).size(), 1u);
    const Document stored = sessions_of(cls)[0];
    EXPECT_EQ(status_of(stored, minh), ATTENDANCE_ABSENT);
    EXPECT_EQ(status_of(stored, lan), ATTENDANCE_EXCUSED);
    EXPECT_EQ(stored.value(u"curriculum_session_id").text(), c1);

    // Another day of the same curriculum session is a session of its own (an
    // earlier one: the students joined on the first of the month).
    ClassroomRepository().update(oid(cls), Document{{QStringLiteral("student_joined_at"),
                                                     Document{{hoa, QStringLiteral("01/06/2026")},
                                                              {minh, QStringLiteral("01/06/2026")},
                                                              {lan, QStringLiteral("01/06/2026")}}}});
    ClassAttendanceDialog next_day(service, actor, cls, QStringLiteral("Tiếng Anh A1"),
                                   lesson(TODAY.addDays(-2)));
    // The absence and the excuse from the other day are not carried over, so all three start as
    // present again.
    EXPECT_EQ(statuses(next_day), QStringList(3, QStringLiteral("Đi học (X)")));
    next_day.save_button()->click();
    EXPECT_EQ(sessions_of(cls).size(), 2u);
}

// Covers stored records that do not match the roster one to one: an empty status, a lower-case
// key, a student who has left, and a current student with no record.
TEST_F(SessionAttendanceDialogsTest, StoredRecordsLoadAndALeftStudentIsDropped) {
    add_taught(
        cls, {TODAY,
              QStringLiteral("Buổi 1"),
              c1,
              {},
              false,
              {record(hoa, QString()), record(minh, QStringLiteral("t")), record(gone, ATTENDANCE_PRESENT)}});
    ClassAttendanceDialog dialog(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    // A record with an empty status loads as an unexcused absence, unlike a missing record, which
    // loads as present further down.
    EXPECT_EQ(dialog.status_combo(row_of(dialog, QStringLiteral("Phạm Thu Hoa")))->currentText(),
              QStringLiteral("Nghỉ không phép"));
    // The stored "t" is matched to the trial status regardless of case.
    EXPECT_EQ(dialog.status_combo(row_of(dialog, QStringLiteral("Đỗ Văn Minh")))->currentText(),
              QStringLiteral("Học thử (T)"));
    EXPECT_EQ(dialog.status_combo(row_of(dialog, QStringLiteral("Vũ Ngọc Lan")))->currentText(),
              QStringLiteral("Đi học (X)"));

    // Marking everyone present resets the statuses but must leave the notes already typed.
    dialog.note_edit(0)->setText(QStringLiteral("giữ"));
    dialog.mark_all_present();
    EXPECT_EQ(statuses(dialog), QStringList(3, QStringLiteral("Đi học (X)")));
    EXPECT_EQ(dialog.note_edit(0)->text(), QStringLiteral("giữ"));
    dialog.save_button()->click();
    const Document stored = sessions_of(cls).at(0);
    // Three stored and three saved, but not the same ones: the student who left is dropped and Vũ
    // Ngọc Lan, who had no record, is added.
    EXPECT_EQ(stored[u"records"].as_array().size(), 3u);
    EXPECT_EQ(status_of(stored, gone), QStringLiteral("<none>"));
}

TEST_F(SessionAttendanceDialogsTest, EndingNeedsANoteAndClosesTheSession) {
    EndSessionDialog blank(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    // Spaces and a line break alone count as no note, so ending is refused and nothing is stored.
    blank.note_box()->setPlainText(QStringLiteral("  \n "));
    blank.end_button()->click();
    // Rejected is also a dialog's initial result, so this says that it was not accepted.
    EXPECT_EQ(blank.result(), QDialog::Rejected);
    EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu nhận xét")),
              QStringLiteral("Vui lòng nhập nhận xét giáo viên trước khi kết thúc buổi học."));
    EXPECT_TRUE(sessions_of(cls).empty());

    // Never saved before: the session is created already ended.
    EndSessionDialog fresh(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    fresh.note_box()->setPlainText(QStringLiteral("  Lớp nắm bài tốt. "));
    fresh.end_button()->click();
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    ASSERT_EQ(sessions_of(cls).size(), 1u);
    const Document ended = sessions_of(cls)[0];
    // Compared with a boolean value, so the flag has to be stored as one and not as text.
    EXPECT_EQ(ended.value(u"is_ended"), Value(true));
    EXPECT_EQ(ended.value(u"notes").text(), QStringLiteral("Lớp nắm bài tốt."));
    // The stored document also has to satisfy the service's own test for a closed session.
    EXPECT_TRUE(AttendanceService::is_session_closed(ended));
}

// Attendance is saved first, so the ending dialog finds that session when it is built and must
// close the same document under the same id.
TEST_F(SessionAttendanceDialogsTest, EndingASavedSessionKeepsItsDocument) {
    ClassAttendanceDialog taken(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    taken.save_button()->click();
    const QString id = sessions_of(cls).at(0).value(u"_id").text();

    EndSessionDialog end(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    // Already set before anything is clicked, which shows that the session was found at
    // construction.
    EXPECT_EQ(end.session_id(), std::optional<QString>(id));
    end.note_box()->setPlainText(QStringLiteral("Xong bài 1"));
    end.end_button()->click();
    ASSERT_EQ(sessions_of(cls).size(), 1u);
    EXPECT_EQ(sessions_of(cls)[0].value(u"_id").text(), id);
    EXPECT_EQ(sessions_of(cls)[0].value(u"is_ended"), Value(true));

    // Plain attendance for it is refused now, and the dialog stays open.
    ClassAttendanceDialog again(service, actor, cls, QStringLiteral("Tiếng Anh A1"), lesson());
    // The dialog can still be opened on an ended session. The refusal comes at saving, with a
    // message and without accepting.
    again.save_button()->click();
    EXPECT_EQ(again.result(), QDialog::Rejected);
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")),
              QStringLiteral("Buổi học đã kết thúc, không thể sửa điểm danh."));
}

// A class without students gives an empty table, and saving it is refused.
TEST_F(SessionAttendanceDialogsTest, EmptyRosterSavesNothing) {
    const QString empty =
        add_class(QStringLiteral("Lớp trống"), Document{{QStringLiteral("teacher_id"), oid(an)}});
    // The context has no curriculum id, only a label made from the date, as for a class with no
    // curriculum item to name.
    ClassAttendanceDialog dialog(service, actor, empty, QStringLiteral("Lớp trống"),
                                 {TODAY, {}, QStringLiteral("Buổi 15/06/2026"), {}});
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    dialog.save_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Lớp chưa có học viên để điểm danh."));
    // The refusal comes before anything is written, so no session without records is left behind.
    EXPECT_TRUE(sessions_of(empty).empty());
}

}  // namespace
