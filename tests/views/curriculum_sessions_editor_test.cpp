/*
 * Exercises CurriculumSessionsEditor by itself, outside the plan dialog. Rows are changed by
 * loading, typing, importing and clicking, then read back from the first table column and from
 * collect_rows(), which returns one document per row with its number, content, hours and file ids.
 * Rows are addressed by position, so an index means another session once an earlier row is
 * removed. Chosen files are stored as records at once, while the rows themselves are only held by
 * the editor.
 */
#include "views/curriculum/curriculum_sessions_editor.h"

#include "core/center_id.h"
#include "repositories/file_repository.h"
#include "views/curriculum_view_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

class SessionsEditorTest : public CurriculumFixture {
protected:
    // The sign-in comes before the editor is built, since the editor is given auth and links files
    // for that user's center.
    void SetUp() override {
        CurriculumFixture::SetUp();
        sign_in(QStringLiteral("chu"));
        editor = std::make_unique<CurriculumSessionsEditor>(files, auth);
        editor->resize(1000, 600);
    }
    // Frees the widgets while the base fixture is still set up, as the editor would otherwise live
    // on until after TearDown.
    void TearDown() override {
        editor.reset();
        CurriculumFixture::TearDown();
    }

    // Reads what the table shows, so the visible numbering can be checked apart from the collected
    // one.
    QStringList labels() const {
        QStringList texts;
        for (int row = 0; row < editor->table()->rowCount(); ++row)
            texts << editor->table()->item(row, 0)->text();
        return texts;
    }
    // Turns one field of each collected row into text: a session number gives "1", while hours,
    // being a double, give "0.0".
    QStringList collected(QStringView field) {
        QStringList texts;
        for (const Document& row : editor->collect_rows())
            texts << row.value(field).text();
        return texts;
    }

    FileService files;
    std::unique_ptr<CurriculumSessionsEditor> editor;
};

TEST_F(SessionsEditorTest, StartsWithTwoEmptyRowsAndLoadingNothingLeavesOne) {
    EXPECT_EQ(labels(), (QStringList{"Buổi 1", "Buổi 2"}));
    EXPECT_EQ(editor->count_label()->text(), QStringLiteral("2 buổi"));
    // An empty list still leaves one blank row, in line with the rule that the last row cannot be
    // removed.
    editor->load_sessions({});
    EXPECT_EQ(labels(), (QStringList{"Buổi 1"}));
    EXPECT_EQ(editor->count_label()->text(), QStringLiteral("1 buổi"));
}

TEST_F(SessionsEditorTest, RemovingAMiddleRowRenumbersTheRowsAndTheFilesMoveWithThem) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    const QString sheet = linked_file(QStringLiteral("bai-tap.docx"));
    // The middle session has no files. If files stayed at their old index, row 1 would come out
    // empty after the removal instead of holding the third session's sheet.
    editor->load_sessions({session_row(1, QStringLiteral("Chào hỏi"), {slides}),
                           session_row(2, QStringLiteral("Gia đình")),
                           session_row(3, QStringLiteral("Ôn tập"), {sheet}, 1.5)});
    // Typed after loading, so it exists only in the widget when the row below is removed.
    editor->content_edit(0)->setPlainText(QStringLiteral("Chào hỏi và giới thiệu"));

    // Index 1 is "Buổi 2". The old third session moves up to index 1 and is renumbered from 3 to
    // 2.
    editor->remove_row_button(1)->click();

    EXPECT_EQ(labels(), (QStringList{"Buổi 1", "Buổi 2"}));
    EXPECT_EQ(collected(u"session_number"), (QStringList{"1", "2"}));
    EXPECT_EQ(collected(u"content"), (QStringList{"Chào hỏi và giới thiệu", "Ôn tập"}))
        << "what was typed before the removal stays";
    EXPECT_EQ(editor->file_names(0), QStringList{"slides.pdf"});
    EXPECT_EQ(editor->file_names(1), QStringList{"bai-tap.docx"})
        << "the third row's file now belongs to row 2";
    const std::vector<Document> rows = editor->collect_rows();
    EXPECT_EQ(rows[1].value(u"file_ids").as_array(), Array{sheet});
    EXPECT_DOUBLE_EQ(rows[1].value(u"hours").as_double(), 1.5);
    EXPECT_EQ(editor->count_label()->text(), QStringLiteral("2 buổi"));

    // Two rows are left: the first click removes one, the second is refused and only shows the
    // error. The button is looked up again because the first click takes row 0 away.
    editor->remove_row_button(0)->click();
    editor->remove_row_button(0)->click();
    EXPECT_EQ(editor->row_count(), 1);
    EXPECT_EQ(box_texts().last(), QStringLiteral("Lỗi: Giáo trình cần ít nhất một buổi học."));
}

// A row with files has two kinds of "Xóa": each says what it removes, and a
// file's stands before the file's name, away from the session's own.
TEST_F(SessionsEditorTest, EachRemoveButtonSaysWhatItRemoves) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    const QString sheet = linked_file(QStringLiteral("Phiếu bài tập buổi 1.docx"));
    editor->load_sessions({session_row(1, QStringLiteral("Chào hỏi"), {slides, sheet})});
    // Positions are compared below, and the layout gives the widgets their places only once the
    // editor is shown and its events have run.
    editor->show();
    QCoreApplication::processEvents();

    QPushButton* session = editor->remove_row_button(0);
    EXPECT_EQ(session->toolTip(), QStringLiteral("Xóa Buổi 1"));
    EXPECT_EQ(session->accessibleName(), session->toolTip());
    // The buttons come in the order of the files, so index i matches names[i].
    const QList<QPushButton*> file_buttons = editor->remove_file_buttons(0);
    ASSERT_EQ(file_buttons.size(), 2);
    const QStringList names{QStringLiteral("slides.pdf"), QStringLiteral("Phiếu bài tập buổi 1.docx")};
    for (int i = 0; i < 2; ++i) {
        QPushButton* button = file_buttons[i];
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(button->toolTip(), QStringLiteral("Xóa file ") + names[i]);
        EXPECT_EQ(button->accessibleName(), button->toolTip());
        // The label is sought under the button's own parent, since geometry() and x() are both
        // relative to a parent and compare only within the same one.
        QLabel* name = nullptr;
        for (QLabel* label : button->parentWidget()->findChildren<QLabel*>())
            if (label->text() == names[i])
                name = label;
        ASSERT_NE(name, nullptr);
        EXPECT_LT(button->geometry().right(), name->x()) << "before the name";
        // The two buttons sit in different parents, so both edges are mapped to the editor first.
        // The gap runs from the right edge of the file's button to the left edge of the session's,
        // and must be at least one session button wide.
        const int gap = session->mapTo(editor.get(), QPoint()).x() -
                        button->mapTo(editor.get(), QPoint(button->width(), 0)).x();
        EXPECT_GE(gap, session->width()) << "not beside the session's button";
    }
}

TEST_F(SessionsEditorTest, HoursReadADecimalCommaAndUnreadableTextAsZero) {
    // What is typed, the hours collected from it, and the text left in the field once editing
    // ends. Readable text stays as typed, even " 2 ", while words, negative numbers and infinity
    // are replaced by "0". An empty field counts as 0 but stays empty.
    struct Case {
        QString typed;
        double stored;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("1,5"), 1.5, QStringLiteral("1,5")},
        {QStringLiteral(" 2 "), 2, QStringLiteral(" 2 ")},
        {QStringLiteral("0.75"), 0.75, QStringLiteral("0.75")},
        {QString(), 0, QString()},
        {QStringLiteral("hai"), 0, QStringLiteral("0")},
        {QStringLiteral("-2"), 0, QStringLiteral("0")},
        {QStringLiteral("inf"), 0, QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        QLineEdit* hours = editor->hours_edit(0);
        hours->setText(c.typed);
        // setText() does not emit this signal, so the test sends it to stand for leaving the
        // field.
        emit hours->editingFinished();
        EXPECT_EQ(hours->text(), c.shown) << c.typed.toStdString();
        editor->content_edit(0)->setPlainText(QStringLiteral("Nghe"));
        EXPECT_DOUBLE_EQ(editor->collect_rows()[0].value(u"hours").as_double(), c.stored)
            << c.typed.toStdString();
    }

    // Typed and not yet confirmed: collecting reads it too.
    editor->hours_edit(1)->setText(QStringLiteral("3,25"));
    EXPECT_DOUBLE_EQ(editor->collect_rows()[1].value(u"hours").as_double(), 3.25);

    // The second row takes the default of 0 hours, which is shown as an empty field. Loaded
    // fractions use a point, so 1.5 gives "1.5" and not "1,5".
    editor->load_sessions({session_row(1, QStringLiteral("a"), {}, 2.0), session_row(2, QStringLiteral("b")),
                           session_row(3, QStringLiteral("c"), {}, 1.5)});
    EXPECT_EQ(editor->hours_edit(0)->text(), QStringLiteral("2"));
    EXPECT_EQ(editor->hours_edit(1)->text(), QString());
    EXPECT_EQ(editor->hours_edit(2)->text(), QStringLiteral("1.5"));
}

TEST_F(SessionsEditorTest, ImportReplacesEveryRowAndBlankTextOnlyWarns) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    editor->load_sessions({session_row(1, QStringLiteral("Cũ"), {slides}, 2)});
    // Only spaces and line breaks: no line can be read, so the loaded row has to survive.
    editor->import_box()->setPlainText(QStringLiteral("  \n \n"));
    editor->apply_button()->click();
    EXPECT_EQ(box_texts().last(),
              QStringLiteral("Lỗi: Không đọc được dòng giáo trình. Dùng định dạng Buổi 1. ..."));
    EXPECT_EQ(collected(u"content"), QStringList{"Cũ"});

    // One line in the plain form, one in capitals with no space or full stop, and one with no
    // number. The last takes its position, 3, and does not count on from 7.
    editor->import_box()->setPlainText(QStringLiteral("Buổi 1. Chào hỏi\nBUỔI7 Ôn tập\nViết"));
    editor->apply_button()->click();
    EXPECT_EQ(labels(), (QStringList{"Buổi 1", "Buổi 7", "Buổi 3"}));
    EXPECT_EQ(collected(u"content"), (QStringList{"Chào hỏi", "Ôn tập", "Viết"}));
    // Imported lines carry no hours, so the 2 hours of the replaced row are gone, and so is its
    // file.
    EXPECT_EQ(collected(u"hours"), (QStringList{"0.0", "0.0", "0.0"}));
    EXPECT_TRUE(editor->file_names(0).isEmpty());
    // The pasted text is kept after a successful import.
    EXPECT_FALSE(editor->import_box()->toPlainText().isEmpty());

    editor->add_row_button()->click();
    // The new number is the row's position, 3 + 1 = 4, not one more than the highest label, which
    // would be 8.
    EXPECT_EQ(labels().last(), QStringLiteral("Buổi 4"));
}

TEST_F(SessionsEditorTest, ChosenFilesAreLinkedThroughTheFileServiceAndRefusalsDoNotStopTheRest) {
    // These files exist on disk only, so each record counted below was made by the editor.
    const QString slides = lecture_file(QStringLiteral("slides.pdf"));
    const QString program = lecture_file(QStringLiteral("cai-dat.exe"));
    // The refused program stands between the two accepted paths, which shows that the loop goes on
    // after an error. The answers are set before the click because the chooser is asked during it.
    FileChooserSeam::set_next_answers({slides, program, slides});
    editor->add_file_button(0)->click();

    // One click asks once, however many files are chosen.
    ASSERT_EQ(FileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(FileChooserSeam::requests()[0].title, QStringLiteral("Chọn file bài giảng trên máy"));
    EXPECT_EQ(box_texts(), QStringList{"Lỗi: Định dạng file '.exe' không được hỗ trợ."});
    EXPECT_EQ(editor->file_names(0), (QStringList{"slides.pdf", "slides.pdf"}))
        << "the same path chosen twice is two records";
    const std::vector<Document> records = FileRepository().find_all({});
    ASSERT_EQ(records.size(), 2u);
    for (const Document& record : records) {
        EXPECT_EQ(record.value(u"module").text(), QStringLiteral("class"));
        EXPECT_TRUE(record.value(u"related_id").is_null()) << "a draft plan has no record to relate to";
        EXPECT_EQ(document_center_id(record), center);
    }

    const QString related = new_id().hex();
    // Set before the next click, because the related id is written into the record when the file
    // is linked.
    editor->set_related_id(related);
    FileChooserSeam::set_next_answers({slides});
    editor->add_file_button(1)->click();
    // Looks the record up by the id the row collected, which ties the row to the stored file and
    // not just to its name.
    const std::optional<Document> third =
        FileRepository().find_by_id(editor->collect_rows()[1].value(u"file_ids").as_array().at(0).text());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value(u"related_id").text(), related);

    editor->remove_file_buttons(0).front()->click();
    EXPECT_EQ(editor->file_names(0), QStringList{"slides.pdf"});
    // Two records from the first click and one from the second. The removal took only the row's
    // reference.
    EXPECT_EQ(FileRepository().count({}), 3) << "removing a file from a row keeps its record";

    FileChooserSeam::set_next_answers({});
    editor->add_file_button(0)->click();
    EXPECT_EQ(editor->file_names(0).size(), 1) << "a cancelled chooser changes nothing";
}

}  // namespace
