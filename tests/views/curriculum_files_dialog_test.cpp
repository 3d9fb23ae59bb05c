/*
 * Builds CurriculumFilesDialog over records stored through the fixture and reads back its labels,
 * table cells and message boxes. The records come first, because the dialog is already filled when
 * its constructor returns and no test refreshes it. The last constructor argument picks a plan or
 * a class, and the scope argument decides whose data may be shown. Row actions take a row index,
 * and what they refuse is read from the recorded message boxes.
 */
#include "views/curriculum/curriculum_files_dialog.h"

#include "repositories/base_repository.h"
#include "repositories/file_repository.h"
#include "views/curriculum_view_fixture.h"

#include <QLabel>

namespace {

// Both services are members, so they outlive the dialogs, which are locals of the test bodies.
class CurriculumFilesDialogTest : public CurriculumFixture {
protected:
    // The label is dereferenced unchecked, so the key has to name a row the dialog has, such as
    // "scope" or "detail".
    QString info(const CurriculumFilesDialog& dialog, const QString& key) const {
        return dialog.info_value(key)->text();
    }
    QStringList cells(const CurriculumFilesDialog& dialog, int column) const {
        return table_column(dialog.table(), column);
    }

    CurriculumService curriculum;
    FileService files;
};

TEST_F(CurriculumFilesDialogTest, APlanListsOneRowPerFileAndCountsThemPerSession) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    const QString sheet = linked_file(QStringLiteral("bai-tap.docx"));
    const QString gone = linked_file(QStringLiteral("da-xoa.pdf"));
    // The record goes before the plan is made, so the plan stores a well-formed id that no longer
    // leads to a file. Row 2 below shows what becomes of it: the id stands in for the name and the
    // path is empty.
    FileRepository().remove(gone);
    // The sessions hold 2, 0 and 2 files, which gives four table rows. The third names the removed
    // file before the slides, and the rows keep that order.
    const QString plan = make_plan(
        QStringLiteral("Anh văn A1"),
        {session_row(1, QStringLiteral("Chào hỏi"), {slides, sheet}),
         session_row(2, QStringLiteral("Số đếm")), session_row(3, QStringLiteral("Ôn tập"), {gone, slides})},
        {}, QStringLiteral("Giáo trình cơ bản"));
    CurriculumFilesDialog dialog(curriculum, files, owner_scope(), QStringLiteral("Bài giảng — Anh văn A1"),
                                 {.plan_id = plan});

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bài giảng — Anh văn A1"));
    EXPECT_EQ(info(dialog, "scope"), QStringLiteral("Giáo trình mẫu"));
    EXPECT_EQ(info(dialog, "name"), QStringLiteral("Anh văn A1"));
    EXPECT_EQ(info(dialog, "detail"), QStringLiteral("Giáo trình cơ bản"));
    EXPECT_EQ(info(dialog, "sessions"), QStringLiteral("3"));
    EXPECT_EQ(info(dialog, "files"), QStringLiteral("4")) << "a file named by two sessions counts twice";
    // The curriculum and teacher rows describe a class, so a plan hides them.
    EXPECT_FALSE(dialog.info_row_visible("curriculum"));
    EXPECT_FALSE(dialog.info_row_visible("teacher"));
    EXPECT_EQ(table_headers(dialog.table()),
              (QStringList{"Buổi", "Nội dung", "File", "Đường dẫn", "Thao tác"}));
    // Session 2 has no files and gets no row, although the "sessions" fact still counts it.
    EXPECT_EQ(cells(dialog, 0), (QStringList{"Buổi 1", "Buổi 1", "Buổi 3", "Buổi 3"}));
    EXPECT_EQ(cells(dialog, 1), (QStringList{"Chào hỏi", "Chào hỏi", "Ôn tập", "Ôn tập"}));
    EXPECT_EQ(cells(dialog, 2), (QStringList{"slides.pdf", "bai-tap.docx", gone, "slides.pdf"}));
    EXPECT_TRUE(cells(dialog, 3)[0].endsWith(u"/lectures/slides.pdf"));
    EXPECT_EQ(cells(dialog, 3)[2], QString()) << "a deleted record has no path";
    EXPECT_EQ(dialog.table()->item(0, 3)->toolTip(), cells(dialog, 3)[0]);
    EXPECT_EQ(row_actions(dialog.table(), 0), (QStringList{"Mở", "Vị trí", "Xem"}));

    // Row 2 is the removed record. The whole list of boxes is compared, so this also shows that
    // building the dialog raised none.
    dialog.open_file(2);
    EXPECT_EQ(box_texts(), QStringList{"Lỗi: Không tìm thấy file."});
}

TEST_F(CurriculumFilesDialogTest, FilesOfAnotherCenterAreRefused) {
    const QString elsewhere = add_center(QStringLiteral("Cơ sở khác"));
    // The second argument puts the record in the other center; left out, it would belong to the
    // fixture's own.
    const QString foreign = linked_file(QStringLiteral("ngoai.pdf"), elsewhere);
    // No plan can be saved with another center's file any more; a lesson
    // stored with one before is still refused when it is opened.
    const QString plan = make_plan(QStringLiteral("Anh văn A1"), {session_row(1, QStringLiteral("a"))});
    // Writes straight to the collection, past the checks of create_plan, and sets file_ids on
    // every session of the plan. The plan has one session, so the dialog gets one row, row 0.
    BaseRepository(QStringLiteral("class_curriculum_sessions"))
        .update_many(Document{{QStringLiteral("plan_id"), *to_object_id(QStringView(plan))}},
                     Document{{QStringLiteral("file_ids"), Array{*to_object_id(QStringView(foreign))}}});
    CurriculumFilesDialog dialog(curriculum, files, owner_scope(), QStringLiteral("Bài giảng"),
                                 {.plan_id = plan});
    // Each call adds exactly one refusal, in call order. Opening and locating share one wording,
    // while the preview has its own.
    dialog.open_file(0);
    dialog.open_location(0);
    dialog.preview(0);
    EXPECT_EQ(box_texts(), (QStringList{"Lỗi: Không có quyền mở file của trung tâm khác.",
                                        "Lỗi: Không có quyền mở file của trung tâm khác.",
                                        "Lỗi: Không có quyền xem file của trung tâm khác."}))
        << "the refused preview opens nothing more";
}

TEST_F(CurriculumFilesDialogTest, APlanWithoutFilesOrTheActorShowsTheSinglePlaceholderRow) {
    // The one session has no files, so the facts count 1 session and 0 files. Binh owns the plan,
    // which the teacher scope further down depends on.
    const QString plan = make_plan(QStringLiteral("Toán 6"), {session_row(1, QStringLiteral("a"))}, binh);
    CurriculumFilesDialog dialog(curriculum, files, owner_scope(), QStringLiteral("Bài giảng"),
                                 {.plan_id = plan});
    EXPECT_EQ(info(dialog, "name"), QStringLiteral("Toán 6"));
    EXPECT_EQ(info(dialog, "sessions"), QStringLiteral("1"));
    EXPECT_EQ(info(dialog, "files"), QStringLiteral("0"));
    EXPECT_EQ(dialog.table()->rowCount(), 1);
    EXPECT_EQ(dialog.table()->item(0, 0)->text(), QStringLiteral("—"));
    EXPECT_EQ(dialog.table()->item(0, 1)->text(), QStringLiteral("Chưa có file bài giảng."));
    // The dash fills column 0 and the message spans the other four of the five columns.
    EXPECT_EQ(dialog.table()->columnSpan(0, 1), 4);

    // from_user reads the current user, so the sign-in has to come before the scope is built. The
    // owner's scope above could read this same plan.
    sign_in(QStringLiteral("gv.an"));
    CurriculumFilesDialog refused(curriculum, files, ActorScope::from_user(auth.current_user()),
                                  QStringLiteral("Bài giảng"), {.plan_id = plan});
    EXPECT_EQ(info(refused, "name"), QStringLiteral("—")) << "another teacher's private plan";
    EXPECT_EQ(info(refused, "sessions"), QStringLiteral("0"));

    // With no plan and no class given, the dialog is still built and its facts fall back to dashes
    // and zeros.
    CurriculumFilesDialog nothing(curriculum, files, owner_scope(), QStringLiteral("Bài giảng"));
    EXPECT_EQ(info(nothing, "scope"), QStringLiteral("—"));
    EXPECT_EQ(info(nothing, "sessions"), QStringLiteral("0"));
}

TEST_F(CurriculumFilesDialogTest, AClassGetsItsCopiesOnFirstOpenAndShowsItsFacts) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    const QString plan =
        make_plan(QStringLiteral("Anh văn A1"), {session_row(1, QStringLiteral("Chào hỏi"), {slides})});
    // The empty school year leaves the semester alone in the "detail" fact, with no separator
    // before it.
    const QString class_id =
        add_class(QStringLiteral("Tiếng Anh 6A"), {{QStringLiteral("curriculum_plan_id"), oid(plan)},
                                                   {QStringLiteral("teacher_id"), oid(an)},
                                                   {QStringLiteral("school_year"), QString()},
                                                   {QStringLiteral("semester"), QStringLiteral("Học kỳ 1")}});
    // Proves that adding the class made no sessions, so the one found after the constructor was
    // copied by the dialog.
    ASSERT_TRUE(CurriculumSessionRepository().find_by_class(class_id).empty());

    CurriculumFilesDialog dialog(curriculum, files, owner_scope(), QStringLiteral("Bài giảng — Tiếng Anh 6A"),
                                 {.class_id = class_id});
    // The plan has one session, hence one copy for the class.
    EXPECT_EQ(CurriculumSessionRepository().find_by_class(class_id).size(), 1u);
    EXPECT_EQ(info(dialog, "scope"), QStringLiteral("Lớp học"));
    EXPECT_EQ(info(dialog, "name"), QStringLiteral("Tiếng Anh 6A"));
    EXPECT_EQ(info(dialog, "detail"), QStringLiteral("Học kỳ 1"));
    EXPECT_EQ(info(dialog, "curriculum"), QStringLiteral("Anh văn A1"));
    EXPECT_EQ(info(dialog, "teacher"), QStringLiteral("Nguyễn Văn An"));
    EXPECT_EQ(info(dialog, "files"), QStringLiteral("1"));
    EXPECT_TRUE(dialog.info_row_visible("teacher"));

    // A class with no plan, teacher, year or semester. The missing plan gets its own wording, the
    // other facts a dash.
    const QString bare = add_class(QStringLiteral("Toán 6B"), {{QStringLiteral("school_year"), QString()},
                                                               {QStringLiteral("semester"), QString()}});
    CurriculumFilesDialog without(curriculum, files, owner_scope(), QStringLiteral("Bài giảng"),
                                  {.class_id = bare});
    EXPECT_EQ(info(without, "detail"), QStringLiteral("—"));
    EXPECT_EQ(info(without, "curriculum"), QStringLiteral("Chưa gắn giáo trình"));
    EXPECT_EQ(info(without, "teacher"), QStringLiteral("—"));
    EXPECT_EQ(info(without, "sessions"), QStringLiteral("0"));
    EXPECT_EQ(without.table()->item(0, 1)->text(), QStringLiteral("Chưa có file bài giảng."));
}

}  // namespace
