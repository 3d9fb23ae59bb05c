/*
 * Checks the parts profile dialogs are built from: the helpers for initials and field rows, the
 * edit shell, the read-only view shell and the closing footer. The edit shell is filled step by
 * step after construction, while the view shell takes everything from one ProfileViewOptions. Many
 * checks find child labels and buttons by object name, so renaming those objects breaks the tests.
 * Picking and opening files is driven by simulated clicks, with FileChooserSeam or a recording
 * callback at the other end.
 */
#include "widgets/profile_shells.h"

#include "widgets/file_picker.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The search covers all descendants, and a null name, passed as {}, matches labels of any name.
// Texts come in the order of the widget tree, which is what lets callers compare whole lists.
QStringList label_texts(const QWidget& root, const QString& object_name) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>(object_name))
        texts << label->text();
    return texts;
}

TEST(ProfileShellsTest, InitialsOfNames) {
    struct Case {
        const char* name;
        const char* initials;
    };
    // A single word gives its first two letters; several words give the first letters of the first
    // and the last, so "Nguyễn Văn An" becomes NA. Extra spaces make no empty words, and a blank
    // name gives a question mark.
    const Case cases[] = {{"", "?"},
                          {"   ", "?"},
                          {"an", "AN"},
                          {"Đức", "ĐỨ"},
                          {"Nguyễn Văn An", "NA"},
                          {"  lê   thị  ", "LT"}};
    for (const Case& c : cases)
        EXPECT_EQ(profile_shells::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials))
            << c.name;
}

TEST(ProfileShellsTest, WideFieldsTakeARowAlone) {
    using Rows = std::vector<std::vector<int>>;
    struct Case {
        QStringList keys;
        Rows rows;
    };
    // Each inner list is one row of indexes into keys. Narrow fields pair up two to a row, and a
    // wide one ends a half-filled row: in the second case "Mã" stays alone because "Email"
    // follows, and "SĐT" starts a third row. " ĐỊA CHỈ " counts as wide despite its spaces and
    // capitals.
    const Case cases[] = {
        {{"Mã", "SĐT", "Email"}, {{0, 1}, {2}}},
        {{"Mã", "Email", "SĐT"}, {{0}, {1}, {2}}},
        {{"A", "B", "C"}, {{0, 1}, {2}}},
        {{"A", " ĐỊA CHỈ ", "B", "C", "ghi chú"}, {{0}, {1}, {2, 3}, {4}}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile_shells::field_rows(c.keys), c.rows) << c.keys.join(u',').toStdString();
}

TEST(ProfileShellsTest, EditShellShowsTheNameOrThePlaceholder) {
    ProfileEditShell shell(QStringLiteral("Sửa giáo viên"), QStringLiteral("Giáo viên"), true,
                           QStringLiteral("Giáo viên mới"));
    EXPECT_EQ(shell.objectName(), QStringLiteral("profileEditShell"));
    // Before a name is set the avatar shows a question mark, not the initials of the placeholder,
    // which would be GM.
    EXPECT_EQ(shell.avatar_label()->text(), QStringLiteral("?"));
    EXPECT_EQ(shell.name_label()->text(), QStringLiteral("Giáo viên mới"));
    EXPECT_TRUE(label_texts(shell, {}).contains(QStringLiteral("Cập nhật hồ sơ")));

    // Outer spaces are trimmed, but the double space inside the name is kept; the initials skip
    // it. A blank name brings back both the placeholder and the question mark.
    shell.set_person_name(QStringLiteral("  Trần  Thị Mai "));
    EXPECT_EQ(shell.name_label()->text(), QStringLiteral("Trần  Thị Mai"));
    EXPECT_EQ(shell.avatar_label()->text(), QStringLiteral("TM"));
    shell.set_person_name(QStringLiteral("   "));
    EXPECT_EQ(shell.name_label()->text(), QStringLiteral("Giáo viên mới"));
    EXPECT_EQ(shell.avatar_label()->text(), QStringLiteral("?"));
    EXPECT_EQ(shell.cancel_btn()->text(), QStringLiteral("Hủy"));
    EXPECT_EQ(shell.save_btn()->text(), QStringLiteral("Lưu hồ sơ"));

    // The third argument picks the heading: true says an existing profile is updated, false that a
    // new one is created.
    ProfileEditShell creating({}, {}, false, QStringLiteral("Nhân viên mới"));
    EXPECT_TRUE(label_texts(creating, {}).contains(QStringLiteral("Tạo hồ sơ mới")));
}

TEST(ProfileShellsTest, EditShellFormAndDocumentRows) {
    ProfileEditShell shell(QStringLiteral("T"), QStringLiteral("R"), false, QStringLiteral("P"));
    // The widgets are created without a parent; a Qt layout reparents what it is given, so they
    // belong to the widgets around them once placed.
    auto* name = new QLineEdit;
    auto* notes = new QTextEdit;
    QWidget* name_field =
        labeled_field(QStringLiteral("Họ tên"), name, true, QStringLiteral("Như trên CCCD"));
    QWidget* notes_field = labeled_field(QStringLiteral("Ghi chú"), notes);
    // Fields fill two columns row by row, so the third item, the section title, starts row 1.
    QGridLayout* grid =
        shell.add_form_grid({name_field, notes_field, section_title(QStringLiteral("Liên hệ"))});
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), notes_field);
    // itemAtPosition() yields a plain QWidget, so the title is read through its text property;
    // section_title() has upper-cased it.
    EXPECT_EQ(grid->itemAtPosition(1, 0)->widget()->property("text").toString(), QStringLiteral("LIÊN HỆ"));
    // The required flag appends " *" to the caption, and the hint gets a label of its own.
    EXPECT_TRUE(label_texts(*name_field, {}).contains(QStringLiteral("Họ tên *")));
    EXPECT_TRUE(label_texts(*name_field, {}).contains(QStringLiteral("Như trên CCCD")));
    // A one-line edit keeps a fixed height of at least 38 pixels, whereas a QTextEdit may grow
    // with the form.
    EXPECT_EQ(name->minimumHeight(), 38);
    EXPECT_EQ(name->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(notes->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // Each call returns the row's checkbox and picker so the caller can read them later. With the
    // defaults the box is unchecked and the path empty, and the status label says so.
    const auto with_file =
        shell.add_document_row(QStringLiteral("CCCD"), true, QStringLiteral("/docs/cccd.pdf"));
    const auto without = shell.add_document_row(QStringLiteral("Bằng cấp"));
    EXPECT_TRUE(with_file.checkbox->isChecked());
    EXPECT_EQ(with_file.picker->file_path(), QStringLiteral("/docs/cccd.pdf"));
    EXPECT_EQ(with_file.picker->pick_button()->text(), QStringLiteral("Tải lên"));
    EXPECT_FALSE(without.checkbox->isChecked());
    EXPECT_TRUE(without.picker->file_path().isEmpty());
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileDocStatus")),
              (QStringList{QStringLiteral("Đã có file"), QStringLiteral("Chưa tải")}));

    // The document rows narrow the chooser to the document kinds.
    FileChooserSeam::reset();
    // This answer takes the place of the user's pick, so a single click records a request with its
    // filter and also sets the picker's path.
    FileChooserSeam::set_next_answer(QStringLiteral("/docs/bang.docx"));
    QTest::mouseClick(without.picker->pick_button(), Qt::LeftButton);
    EXPECT_EQ(FileChooserSeam::requests().back().filter, profile_shells::DOC_FILTER);
    EXPECT_EQ(without.picker->file_path(), QStringLiteral("/docs/bang.docx"));
    FileChooserSeam::reset();
}

TEST(ProfileShellsTest, ViewShellFieldsAndDocuments) {
    QStringList opened;
    ProfileViewOptions options;
    options.full_name = QStringLiteral("Phạm Quốc Bảo");
    options.role_label = QStringLiteral("Giáo viên");
    options.fields = {{QStringLiteral("Mã"), QStringLiteral(" GV01 ")},
                      {QStringLiteral("SĐT"), QString()},
                      {QStringLiteral("Email"), QStringLiteral("bao@example.com")}};
    // The three entries cover a path without the done flag, the flag without a path, and neither.
    // Either one makes a document present, hence the summary 2/3, two ok marks and one "Thiếu".
    options.documents =
        std::vector<ProfileDocument>{{QStringLiteral("CCCD"), QStringLiteral("/docs/cccd.pdf"), false},
                                     {QStringLiteral("Bằng cấp"), QString(), true},
                                     {QStringLiteral("Lý lịch"), QString(), false}};
    options.on_open_file = [&opened](const QString& path) { opened << path; };
    ProfileViewShell shell(options);

    // Keys are shown in upper case and values trimmed; a missing value becomes a dash, so each key
    // still has its value label.
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileFieldKey")),
              (QStringList{QStringLiteral("MÃ"), QStringLiteral("SĐT"), QStringLiteral("EMAIL")}));
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileFieldVal")),
              (QStringList{QStringLiteral("GV01"), QStringLiteral("—"), QStringLiteral("bao@example.com")}));
    EXPECT_TRUE(label_texts(shell, {}).contains(QStringLiteral("PB")));
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileDocSummary")), QStringList{QStringLiteral("2/3")});
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileStatusOk")).size(), 2);
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileStatusMiss")), QStringList{QStringLiteral("Thiếu")});
    // This line follows the path alone: it shows the file name without its folder, and a document
    // marked done but lacking a path still reads "Chưa có file".
    EXPECT_EQ(label_texts(shell, QStringLiteral("profileDocMeta")),
              (QStringList{QStringLiteral("cccd.pdf"), QStringLiteral("Chưa có file"),
                           QStringLiteral("Chưa có file")}));
    EXPECT_TRUE(label_texts(shell, QStringLiteral("profileDocHint")).isEmpty());

    // Only a document with a path gets an open button, so there is one here, and it passes the
    // full path to the callback.
    const auto buttons = shell.findChildren<QPushButton*>(QStringLiteral("profileOpenFile"));
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/docs/cccd.pdf")});
}

TEST(ProfileShellsTest, ViewShellDocumentsPanelOnlyWhenGiven) {
    // documents left unset means no panel at all, which differs from the empty list below: that
    // one shows the panel with 0/0 and the hint.
    ProfileViewOptions none;
    ProfileViewShell without(none);
    EXPECT_TRUE(label_texts(without, QStringLiteral("profileDocSummary")).isEmpty());
    EXPECT_TRUE(label_texts(without, {}).contains(QStringLiteral("—")));

    ProfileViewOptions empty;
    empty.documents = std::vector<ProfileDocument>{};
    ProfileViewShell with_empty(empty);
    EXPECT_EQ(label_texts(with_empty, QStringLiteral("profileDocSummary")),
              QStringList{QStringLiteral("0/0")});
    EXPECT_EQ(label_texts(with_empty, QStringLiteral("profileDocHint")).size(), 1);

    // Marked done without a path: present, yet the hint still shows; and
    // "Mở file" has nothing to call.
    ProfileViewOptions done;
    done.documents = std::vector<ProfileDocument>{{QStringLiteral("CCCD"), QString(), true},
                                                  {QStringLiteral("Ảnh"), QStringLiteral("/a.png"), false}};
    ProfileViewShell no_handler(done);
    // The path of "Ảnh" is enough to keep the hint away, although that entry is not marked done.
    EXPECT_EQ(label_texts(no_handler, QStringLiteral("profileDocHint")).size(), 0);
    // on_open_file was left unset, so this click has to pass without a call.
    QTest::mouseClick(no_handler.findChild<QPushButton*>(QStringLiteral("profileOpenFile")), Qt::LeftButton);

    // With "Ảnh" gone no entry has a path, so the hint comes back even though the remaining
    // document counts as present.
    done.documents->pop_back();
    ProfileViewShell only_done(done);
    EXPECT_EQ(label_texts(only_done, QStringLiteral("profileStatusOk")),
              QStringList{QStringLiteral("Đã có")});
    EXPECT_EQ(label_texts(only_done, QStringLiteral("profileDocHint")).size(), 1);
}

TEST(ProfileShellsTest, FooterCloses) {
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    int closed = 0;
    // The footer goes into the dialog's own layout, so its button becomes a child of the dialog
    // and can be found there.
    attach_profile_footer(layout, [&closed] { ++closed; });
    auto* close = dialog.findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Đóng"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

}  // namespace
