/*
 * Checks the center and account dialogs as plain forms: fields are filled, buttons clicked, and
 * get_data() compared with what was typed. Nothing is stored, so the tests need no signed-in user.
 * QuickCreateCenterDialog does the most, turning pasted text into preview fields and checking them
 * before it accepts, whereas CreateCenterDialog accepts whatever it holds. Refusals are read from
 * the recorded message boxes, which have to be reset between cases.
 */
#include "views/centers/center_dialogs.h"
#include "views/centers/admin_account_dialogs.h"
#include "views/centers/campus_dialogs.h"

#include "core/document_helpers.h"
#include "support/automatic_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Covers what the parser has to cope with: a first line without a label is skipped, the unlabelled
// line after the address continues it and is joined with a space, and the email line uses a
// full-width colon instead of the usual one.
const QString PASTE = QStringLiteral(
    "Ghi chú đầu tiên bị bỏ qua\n"
    "Tên trung tâm: Trung tâm Ngoại ngữ Sao Mai\n"
    "Địa chỉ: 12 Lê Lợi\n"
    "phường Bến Thành\n"
    "Email：saomai@example.com\n"
    "SĐT: 0901234567\n"
    "Tên người quản trị: Trần Thị Lan\n"
    "Tài khoản: TranLan\n");

TEST(QuickCreateCenterDialogTest, PasteFillsThePreviewAndThePasswordStaysOne) {
    QuickCreateCenterDialog dialog;
    EXPECT_EQ(dialog.password_label()->text(), QStringLiteral("—"));

    dialog.paste_edit()->setPlainText(PASTE);
    EXPECT_EQ(dialog.fields().name->text(), QStringLiteral("Trung tâm Ngoại ngữ Sao Mai"));
    EXPECT_EQ(dialog.fields().address->text(), QStringLiteral("12 Lê Lợi phường Bến Thành"));
    EXPECT_EQ(dialog.fields().email->text(), QStringLiteral("saomai@example.com"));
    // The code is made from the name, here the first letters without accents: Trung tâm Ngoại ngữ
    // Sao Mai gives TTNNSM. The short name "Hoa Sen" further down is instead used whole, as
    // HOASEN.
    EXPECT_EQ(dialog.fields().code->text(), QStringLiteral("TTNNSM"));
    EXPECT_EQ(dialog.fields().username->text(), QStringLiteral("TranLan"));
    // The label only says that the password is random. It goes back to a dash after the shorter
    // paste, which has no username.
    EXPECT_EQ(dialog.password_label()->text(), QStringLiteral("Tạo ngẫu nhiên"));

    // Nothing recognised: the preview, hand edits included, stays.
    dialog.fields().name->setText(QStringLiteral("Sửa tay"));
    dialog.paste_edit()->setPlainText(QStringLiteral("chỉ là ghi chú"));
    EXPECT_EQ(dialog.fields().name->text(), QStringLiteral("Sửa tay"));
    // A shorter paste empties what it lacks.
    dialog.paste_edit()->setPlainText(QStringLiteral("Tên trung tâm: Hoa Sen"));
    EXPECT_EQ(dialog.fields().name->text(), QStringLiteral("Hoa Sen"));
    EXPECT_EQ(dialog.fields().code->text(), QStringLiteral("HOASEN"));
    EXPECT_TRUE(dialog.fields().email->text().isEmpty());
    EXPECT_TRUE(dialog.fields().username->text().isEmpty());
    EXPECT_EQ(dialog.password_label()->text(), QStringLiteral("—"));

    // get_data() supplies a password even while the label shows a dash. Reading it twice must give
    // the same ten characters; if each call drew a new one, the password passed on to the admin
    // could differ from the one saved.
    const QString password = dialog.get_data().value(QStringLiteral("admin_password"));
    EXPECT_EQ(password.size(), 10);
    EXPECT_EQ(dialog.get_data().value(QStringLiteral("admin_password")), password);
    // The password is generated, never shown in the dialog itself.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(password));
}

TEST(QuickCreateCenterDialogTest, ChecksStopAtTheFirstFailure) {
    struct Case {
        QString paste;
        QString title;
        QString message;
    };
    // The rows follow the order of the checks. Missing required fields come first and share one
    // message, as with the center name and username in the first row. Then come the username
    // length, where "ab" is one character short of 3, the email and the phone number. "Họ tên" is
    // accepted as another label for the admin's name.
    const Case cases[] = {
        {QStringLiteral("Tên người quản trị: Lan"), QStringLiteral("Thiếu thông tin"),
         QStringLiteral("Vui lòng nhập: Tên trung tâm, Tên đăng nhập.")},
        {QStringLiteral("Tên trung tâm: Sao Mai\nTên đăng nhập: lan01"), QStringLiteral("Thiếu thông tin"),
         QStringLiteral("Vui lòng nhập: Tên người quản trị.")},
        {QStringLiteral("Tên trung tâm: Sao Mai\nHọ tên: Lan\nTên đăng nhập: ab"), QStringLiteral("Lỗi"),
         QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự.")},
        {QStringLiteral("Tên trung tâm: Sao Mai\nHọ tên: Lan\nTên đăng nhập: lan01\nEmail: lan@"),
         QStringLiteral("Lỗi"), QStringLiteral("Email không hợp lệ.")},
        {QStringLiteral("Tên trung tâm: Sao Mai\nHọ tên: Lan\nTên đăng nhập: lan01\nSĐT: 12345"),
         QStringLiteral("Lỗi"), QStringLiteral("Số điện thoại không hợp lệ.")},
    };
    for (const Case& c : cases) {
        // Clears the boxes of the previous case; the check for exactly one box depends on it.
        AutomaticDialogs::reset();
        QuickCreateCenterDialog dialog;
        dialog.paste_edit()->setPlainText(c.paste);
        dialog.submit_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.paste.toStdString();
        // Stops the test before [0] is read from an empty list, and also proves that one click
        // reports one problem only.
        ASSERT_EQ(MessageBoxSeam::shown().size(), 1u) << c.paste.toStdString();
        EXPECT_EQ(MessageBoxSeam::shown()[0].title, c.title);
        EXPECT_EQ(MessageBoxSeam::shown()[0].text, c.message);
    }

    AutomaticDialogs::reset();
    QuickCreateCenterDialog dialog;
    // Name, admin and username are enough. Email and phone are checked only when given, since
    // leaving them out raises no warning here.
    dialog.paste_edit()->setPlainText(
        QStringLiteral("Tên trung tâm: Sao Mai\nHọ tên: Lan\nTên đăng nhập: lan01"));
    dialog.submit_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());
}

TEST(CenterFormDialogsTest, FormsTrimTextButKeepPasswordsAsTyped) {
    CreateCenterDialog create;
    create.submit_button()->click();  // accepts with every field empty: the service checks
    EXPECT_EQ(create.result(), QDialog::Accepted);
    create.fields().name->setText(QStringLiteral("  Sao Mai "));
    create.fields().username->setText(QStringLiteral(" Lan01 "));
    // Spaces can be part of a password. Trimming them as in the other fields would save something
    // different from what the user typed.
    create.password_edit()->setText(QStringLiteral(" mat khau "));
    const CenterFormData data = create.get_data();
    EXPECT_EQ(data.value(QStringLiteral("name")), QStringLiteral("Sao Mai"));
    EXPECT_EQ(data.value(QStringLiteral("admin_username")), QStringLiteral("Lan01"));
    EXPECT_EQ(data.value(QStringLiteral("admin_password")), QStringLiteral(" mat khau "));
    EXPECT_EQ(create.password_edit()->echoMode(), QLineEdit::Password);

    AddGroupAdminDialog group(QStringLiteral("Sao Mai"), QStringLiteral("SM"));
    EXPECT_EQ(group.windowTitle(), QStringLiteral("Thêm Quản trị tổng"));
    group.name_edit()->setText(QStringLiteral(" Lan "));
    group.email_edit()->setText(QStringLiteral(" lan@example.com "));
    group.password_edit()->setText(QStringLiteral(" 12345678 "));
    const AdminAccountData admin = group.get_data();
    EXPECT_EQ(admin.value(QStringLiteral("full_name")), QStringLiteral("Lan"));
    EXPECT_EQ(admin.value(QStringLiteral("email")), QStringLiteral("lan@example.com"));
    EXPECT_EQ(admin.value(QStringLiteral("password")), QStringLiteral(" 12345678 "));
    // A group admin belongs to no single campus, so the key is absent altogether, unlike in the
    // branch admin's data below.
    EXPECT_FALSE(admin.contains(QStringLiteral("branch_id")));

    const QString campus_id = new_id().hex();
    AddBranchAdminDialog branch(QStringLiteral("Sao Mai"), QStringLiteral("SM"),
                                {Document{{QStringLiteral("_id"), campus_id},
                                          {QStringLiteral("name"), QStringLiteral("Cơ sở 1")},
                                          {QStringLiteral("code"), QStringLiteral("CS1")}}});
    // With only one campus there is nothing to choose, so the box is locked on it. get_data() must
    // still return its id.
    EXPECT_FALSE(branch.campus_combo()->isEnabled());
    EXPECT_EQ(branch.campus_combo()->currentText(), QStringLiteral("Cơ sở 1 (CS1)"));
    EXPECT_EQ(branch.get_data().value(QStringLiteral("branch_id")), campus_id);

    EditCenterDialog edit(Document{{QStringLiteral("name"), QStringLiteral("Sao Mai")},
                                   {QStringLiteral("code"), QStringLiteral("SM")}});
    EXPECT_EQ(edit.code_label()->text(), QStringLiteral("SM"));
    const Document changes = edit.get_data();
    EXPECT_EQ(changes.value(u"email").text(), QString());
    // The code is shown as a label but left out of the changes, so saving the form cannot alter
    // it.
    EXPECT_EQ(changes.find(u"code"), nullptr);

    // Passing an existing document puts the form into edit mode, where the code is locked and left
    // out of the data.
    CampusFormDialog campus_edit(&changes);
    EXPECT_FALSE(campus_edit.code_edit()->isEnabled());
    EXPECT_EQ(campus_edit.get_data().find(u"code"), nullptr);
}

TEST(DeleteCenterCodeDialogTest, OnlyTheExactCodeConfirms) {
    DeleteCenterCodeDialog dialog(QStringLiteral("SAOMAI"));
    EXPECT_FALSE(dialog.delete_button()->isEnabled());
    // Near misses that must keep the button disabled: wrong letter case, one character short and
    // one too many.
    for (const QString& typed :
         {QStringLiteral("saomai"), QStringLiteral("SAOMA"), QStringLiteral("SAOMAI2")}) {
        dialog.code_edit()->setText(typed);
        EXPECT_FALSE(dialog.delete_button()->isEnabled()) << typed.toStdString();
    }
    // Spaces around the code are ignored, while the code itself has to match exactly.
    dialog.code_edit()->setText(QStringLiteral(" SAOMAI "));
    EXPECT_TRUE(dialog.delete_button()->isEnabled());

    // A center without a code must not be deletable by typing nothing: the empty input equals the
    // empty code, yet the button has to stay disabled.
    DeleteCenterCodeDialog no_code(QString{});
    no_code.code_edit()->setText(QString{});
    EXPECT_FALSE(no_code.delete_button()->isEnabled());
}

}  // namespace
