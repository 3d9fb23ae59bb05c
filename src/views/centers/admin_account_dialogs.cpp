/*
 * Collects the data for a new administrator account in one shared form, with three thin dialogs
 * that differ in their texts and in whether a campus is chosen. Each of them passes its texts, and
 * a campus list or null, to the base constructor, which builds the rows. The submit button accepts
 * without checking anything, and the caller then reads get_data and creates the account itself.
 */
#include "views/centers/admin_account_dialogs.h"

#include "views/centers/center_form_kit.h"
#include "widgets/stylers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Ends with a line break so that the sentence each dialog appends starts on its own line. Both
// values go in with one arg call, so a center name that contains "%2" is not itself filled in.
QString center_line(const QString& center_name, const QString& center_code) {
    return QStringLiteral("Trung tâm: %1 (%2)\n").arg(center_name, center_code);
}

// A campus named "A" with code "01" reads "A (01)"; without a code the empty brackets are left
// out.
QString campus_entry(const Document& campus) {
    const QString name = campus.value(u"name").text();
    const QString code = campus.value(u"code").text();
    return code.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, code);
}

}  // namespace

// Null and an empty list differ: null leaves the campus row out, while an empty list gives a
// drop-down with no entries. The list is read during construction and not kept, so the caller may
// pass a temporary one.
AdminAccountDialog::AdminAccountDialog(const Texts& texts, const std::vector<Document>* campuses,
                                       QWidget* parent)
    : FormDialog(parent) {
    QVBoxLayout* root = start_center_form(this, texts.title, 520);
    auto* intro = new QLabel(texts.intro, this);
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    if (campuses) {
        _campus = new QComboBox(this);
        for (const Document& campus : *campuses)
            _campus->addItem(campus_entry(campus), campus.value(u"_id").text());
        // With a single campus there is nothing to choose, so the drop-down shows it and is
        // locked. Its data can still be read by get_data.
        if (campuses->size() == 1) {
            _campus->setCurrentIndex(0);
            _campus->setEnabled(false);
        }
        form->addRow(QStringLiteral("Cơ sở *"), _campus);
    }
    _name = add_form_text_row(form, texts.name_label);
    _username = add_form_text_row(form, QStringLiteral("Tên đăng nhập *"));
    // The last argument masks the entry; the empty one before it is the starting text.
    _password = add_form_text_row(form, QStringLiteral("Mật khẩu *"), {}, true);
    _email = add_form_text_row(form, QStringLiteral("Email"));
    root->addLayout(form);
    _submit = add_form_footer(root, this, texts.submit);
    watch_unsaved_changes(_submit);
    // Accepts even when required fields are blank, so an accepted dialog does not mean usable
    // data.
    connect(_submit, &QPushButton::clicked, this, &QDialog::accept);
}

AdminAccountData AdminAccountDialog::get_data() const {
    AdminAccountData data{
        {QStringLiteral("full_name"), _name->text().trimmed()},
        {QStringLiteral("username"), _username->text().trimmed()},
        {QStringLiteral("password"), _password->text()},
        {QStringLiteral("email"), _email->text().trimmed()},
    };
    // Without a drop-down the key is absent, not present with an empty value. The value is the
    // campus id kept as item data, not the visible text.
    if (_campus)
        data.insert(QStringLiteral("branch_id"), _campus->currentData().toString());
    return data;
}

// Null for the campuses: this account belongs to the center as a whole, so no campus row appears.
AddCenterAdminDialog::AddCenterAdminDialog(const QString& center_name, const QString& center_code,
                                           QWidget* parent)
    : AdminAccountDialog({QStringLiteral("Thêm Admin trung tâm"),
                          center_line(center_name, center_code) +
                              QStringLiteral("Mỗi trung tâm chỉ có một tài khoản Admin."),
                          QStringLiteral("Họ tên admin *"), QStringLiteral("Tạo Admin")},
                         nullptr, parent) {}

// Also has no campus row, since this role sees all campuses of the center.
AddGroupAdminDialog::AddGroupAdminDialog(const QString& center_name, const QString& center_code,
                                         QWidget* parent)
    : AdminAccountDialog(
          {QStringLiteral("Thêm Quản trị tổng"),
           center_line(center_name, center_code) +
               QStringLiteral("Quản trị tổng xem được toàn bộ hoặc từng cơ sở. Có thể tạo nhiều "
                              "tài khoản Quản trị tổng."),
           QStringLiteral("Họ tên *"), QStringLiteral("Tạo Quản trị tổng")},
          nullptr, parent) {}

// Passing the address of the list is what makes the base form show the campus row.
AddBranchAdminDialog::AddBranchAdminDialog(const QString& center_name, const QString& center_code,
                                           const std::vector<Document>& campuses, QWidget* parent)
    : AdminAccountDialog({QStringLiteral("Thêm Admin cơ sở"),
                          center_line(center_name, center_code) +
                              QStringLiteral("Mỗi cơ sở có một admin cơ sở quản lý dữ liệu của cơ sở đó."),
                          QStringLiteral("Họ tên admin *"), QStringLiteral("Tạo Admin cơ sở")},
                         &campuses, parent) {}
