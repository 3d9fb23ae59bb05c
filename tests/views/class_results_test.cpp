/*
 * Follows the export of class results as images and the editing of a student's remark, from the
 * caller's arguments to files, dialogs and stored data. Folder choice and message boxes are
 * answered by test hooks, so the export runs without a user and its texts can be read back. One
 * test inspects the jobs built for the images, and the remark test passes a class row that the
 * call updates in step with the database. The folder chooser is global to the tests and is cleared
 * after each one.
 */
#include "views/lessons/class_results.h"

#include "repositories/classroom_repository.h"
#include "services/grade_service.h"
#include "views/data_folder_dialog.h"
#include "views/lesson_tools_fixture.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class ClassResultsTest : public LessonToolsTest {
protected:
    // Clears the chooser before the base class cleans up. A chooser set in a test may capture
    // locals by reference, and those no longer exist once the test body has returned.
    void TearDown() override {
        set_folder_chooser({});
        LessonToolsTest::TearDown();
    }
    // Reads the class afresh from the repository on each call. The id must exist, as the result is
    // dereferenced unchecked.
    Document class_row(const QString& id) const { return *ClassroomRepository().find_by_id(id); }
    GradeService grades;
};

TEST_F(ClassResultsTest, FifteenStudentsGiveFifteenNumberedFilesAndTheMessageListsTwelve) {
    QStringList roster;
    // The first two students share one name, so their files can be told apart by the leading
    // number alone.
    for (int i = 1; i <= 15; ++i)
        roster << student(i <= 2 ? QStringLiteral("Học viên A") : QStringLiteral("Học viên %1").arg(i));
    // A sixteenth student, added with false, is on the roster but must not be exported: the texts
    // and files below count 15.
    roster << add_student(QStringLiteral("Đã nghỉ"), false);
    const QString id = add_class(QStringLiteral("Tiếng Anh 3!"), {{"student_ids", ids(roster)}});
    const QString folder = root() + QStringLiteral("/anh");
    QStringList titles;
    set_folder_chooser([&](QWidget*, const QString& title, const QString&) {
        titles << title;
        return folder;
    });

    // "Không" at the confirmation stops before anything is written.
    EXPECT_TRUE(export_class_result_images(nullptr, actor, id, QStringLiteral("Tiếng Anh 3!"), class_row(id),
                                           QStringLiteral("—"))
                    .isEmpty());
    EXPECT_EQ(
        last_shown_text(QStringLiteral("Xuất ảnh kết quả")),
        QStringLiteral("Sẽ xuất 15 ảnh PNG (mỗi học viên 1 ảnh),\ngồm: bảng điểm · điểm danh · nhận xét giáo "
                       "viên.\n\nThư mục:\n") +
            folder + QStringLiteral("\n\nTiếp tục?"));
    // The chosen folder did not exist beforehand, so its absence shows that it is created only
    // after the confirmation.
    EXPECT_FALSE(QDir(folder).exists());

    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    const QStringList written = export_class_result_images(nullptr, actor, id, QStringLiteral("Tiếng Anh 3!"),
                                                           class_row(id), QStringLiteral("—"));
    EXPECT_EQ(titles.first(), QStringLiteral("Chọn thư mục lưu ảnh kết quả học viên"));
    ASSERT_EQ(written.size(), 15);
    // The numbers are padded to two digits, so sorting by name gives the files in their numbered
    // order, with 10 after 09 and not after 01.
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 15);
    // The spaces and the "!" of the class name each become an underscore. One more separates it
    // from the student's name, hence the double underscore after the 3.
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(
            files[i].startsWith(QStringLiteral("%1_Tiếng_Anh_3__").arg(i + 1, 2, 10, QLatin1Char('0'))))
            << files[i].toStdString();
    EXPECT_EQ(files[0], QStringLiteral("01_Tiếng_Anh_3__Học_viên_A.png"));
    EXPECT_EQ(files[1], QStringLiteral("02_Tiếng_Anh_3__Học_viên_A.png"));

    const QStringList lines = last_shown_text(QStringLiteral("Xuất ảnh thành công")).split(u'\n');
    // One heading, twelve files and a closing "…" make 14 lines. The twelfth file is therefore at
    // index 12, and the other three are not listed.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.first(), QStringLiteral("Đã lưu 15/15 ảnh (mỗi học viên 1 file):"));
    EXPECT_EQ(lines[1], QStringLiteral("• 01_Tiếng_Anh_3__Học_viên_A.png"));
    EXPECT_TRUE(lines[12].startsWith(QStringLiteral("• 12_")));
    EXPECT_EQ(lines.last(), QStringLiteral("…"));
}

TEST_F(ClassResultsTest, SheetsTakeTheGuardiansPhoneTheClassRemarkAndTheJoinDay) {
    StudentFields with_guardian;
    // The spaces around the phone number, like those around the remark below, are there to be
    // trimmed on the sheet; the spaces inside the number stay.
    with_guardian.guardians = Array{Document{{"full_name", "Mẹ"}, {"phone", " 0912 000 111 "}}};
    with_guardian.school_name = QStringLiteral("THCS Nguyễn Du");
    const QString an = student(QStringLiteral("Nguyễn An"), with_guardian);
    const QString nameless = student(QStringLiteral("  "));
    const QString id = add_class(QString(), {{"student_ids", ids({an, nameless})},
                                             {"student_joined_at", Document{{an, "10/03/2026"}}},
                                             {"grade_report_remarks", Document{{an, " Chăm chỉ "}}}});
    const std::vector<Document> members = classes.get_class_students(actor, id, true);
    ASSERT_EQ(members.size(), 2u);

    const std::vector<ResultImageJob> jobs =
        build_result_image_jobs(actor, id, QString(), class_row(id), QStringLiteral("—"), members, root());
    ASSERT_EQ(jobs.size(), 2u);
    // The order of the jobs is not taken for granted, so the two are told apart by student id.
    const ResultImageJob& first = jobs[0].options.student_id == an ? jobs[0] : jobs[1];
    const ResultImageJob& second = jobs[0].options.student_id == an ? jobs[1] : jobs[0];
    EXPECT_EQ(first.options.center_name, QStringLiteral("Hoa Mai"));
    // The "—" passed to the call must not reach the sheet as a teacher's name.
    EXPECT_TRUE(first.options.teacher_name.isEmpty());
    EXPECT_EQ(first.options.contact_phone, QStringLiteral("0912 000 111"));
    EXPECT_EQ(first.options.remark, QStringLiteral("Chăm chỉ"));
    EXPECT_EQ(first.options.enrolled_from, Value("10/03/2026"));
    EXPECT_EQ(first.options.school_name, QStringLiteral("THCS Nguyễn Du"));
    // A blank class name gives "hoc_sinh"; a student without a name is "HS_{position}".
    EXPECT_TRUE(QFileInfo(first.path).fileName().contains(QStringLiteral("_hoc_sinh_Nguyễn_An.png")));
    // Only the prefix is checked, because the number depends on the student's position in the
    // list.
    EXPECT_TRUE(second.student_name.startsWith(QStringLiteral("HS_")));
    EXPECT_TRUE(QFileInfo(second.path)
                    .fileName()
                    .endsWith(QStringLiteral("_hoc_sinh_") + second.student_name + QStringLiteral(".png")));
}

TEST_F(ClassResultsTest, RemarkIsSavedOnlyAfterAnEditAndReportedBackForTheCache) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString id =
        add_class(QStringLiteral("Toán 6"),
                  {{"student_ids", ids({an})}, {"grade_report_remarks", Document{{an, "Ngoan"}}}});
    // This copy stands for the row a caller keeps in its cache. open_student_remark() receives it
    // and changes it after a successful save.
    Document row = class_row(id);

    {
        StudentRemarkDialog read_only(QStringLiteral("Nguyễn An"), QStringLiteral("Ngoan"), true);
        EXPECT_EQ(read_only.windowTitle(), QStringLiteral("Nhận xét — Nguyễn An"));
        EXPECT_TRUE(read_only.edit_button()->isHidden());
        EXPECT_TRUE(read_only.save_button()->isHidden());
        EXPECT_TRUE(read_only.remark_box()->isReadOnly());
    }
    // "Đóng" without an edit: nothing saved, nothing reported.
    MessageBoxSeam::set_next_answer(QStringLiteral("Đóng"));
    EXPECT_FALSE(open_student_remark(nullptr, grades, actor, id, row, an, QStringLiteral("Nguyễn An"),
                                     QStringLiteral("Ngoan"), false));
    EXPECT_EQ(boxes_titled(QStringLiteral("Nhận xét")), 0);

    // Builds one step for a dialog script: press edit, perhaps replace the text, press save. The
    // text is captured by value because the step runs after edit_to() has returned. A failed
    // ASSERT leaves just the step, not the whole test.
    const auto edit_to = [](const QString& text) {
        return [text](QDialog& shown) {
            auto* dialog = qobject_cast<StudentRemarkDialog*>(&shown);
            ASSERT_NE(dialog, nullptr);
            dialog->edit_button()->click();
            EXPECT_FALSE(dialog->remark_box()->isReadOnly());
            EXPECT_FALSE(dialog->save_button()->isHidden());
            // A null string means "leave the text as it is". The test is isNull() and not
            // isEmpty(), so that an empty text could still be entered.
            if (!text.isNull())
                dialog->remark_box()->setPlainText(text);
            dialog->save_button()->click();
        };
    };
    {
        // Unchanged text is saved again.
        DialogScript script({edit_to(QString())});
        EXPECT_EQ(open_student_remark(nullptr, grades, actor, id, row, an, QStringLiteral("Nguyễn An"),
                                      QStringLiteral("Ngoan"), false),
                  std::optional<QString>(QStringLiteral("Ngoan")));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Nhận xét")), QStringLiteral("Đã lưu nhận xét."));
    {
        // A remark of blanks is trimmed to nothing and still counts as saved: the result holds an
        // empty string, which differs from the empty optional returned when nothing was saved.
        DialogScript script({edit_to(QStringLiteral("   "))});
        EXPECT_EQ(open_student_remark(nullptr, grades, actor, id, row, an, QString(), QStringLiteral("Ngoan"),
                                      false),
                  std::optional<QString>(QString()));
    }
    // The clearing must show in both places, in the caller's row and in the stored class.
    EXPECT_EQ(row["grade_report_remarks"].as_document()[an].text(), QString());
    EXPECT_TRUE(class_row(id)["grade_report_remarks"].as_document().contains(an)) << "kept as an empty entry";

    // A class that is gone refuses: the warning shows, the row keeps its remark.
    const Document before = row;
    {
        DialogScript script({edit_to(QStringLiteral("Mới"))});
        EXPECT_FALSE(open_student_remark(nullptr, grades, actor, QStringLiteral("0123456789abcdef01234567"),
                                         row, an, QStringLiteral("Nguyễn An"), QString(), false));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Nhận xét")),
              QStringLiteral("Không có quyền lưu nhận xét lớp này."));
    // Compares the whole row, so a refused save may not change any other field of the cached copy
    // either.
    EXPECT_EQ(row, before);
}

}  // namespace
