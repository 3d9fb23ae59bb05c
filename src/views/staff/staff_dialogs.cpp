/*
 * Builds the staff edit form and the read-only staff profile on top of the shared personnel
 * dialogs. The edit constructor creates the inputs section by section and keeps pointers to them,
 * and _form_fields later reads the same inputs back into a Document. Both dialogs take their role
 * label and checklist from the helpers at the top, so the two cannot drift apart.
 */
#include "views/staff/staff_dialogs.h"

#include "models/staff_profile.h"
#include "utils/formatting.h"
#include "widgets/inputs.h"
#include "widgets/profile_shells.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString STAFF_ROLE_LABEL = QStringLiteral("Nhân viên");

PersonnelChecklist staff_checklist() {
    return {STAFF_CHECKLIST_KEYS, STAFF_CHECKLIST_LABELS};
}

PersonnelEditTexts staff_edit_texts() {
    return {.new_title = QStringLiteral("Thêm nhân viên"),
            .edit_title = QStringLiteral("Sửa nhân viên"),
            .role_label = STAFF_ROLE_LABEL,
            .placeholder_name = QStringLiteral("Nhân viên mới"),
            .minimum = {980, 640},
            .opening = {1020, 680},
            .checklist = staff_checklist()};
}

// The position is read once because it is both a row of its own and an input to the pay. The
// amount goes through salary_for_position, the same call the list column makes, so a profile
// without its own salary shows the same figure in both places.
std::vector<std::pair<QString, QString>> staff_view_fields(const Document& profile) {
    const QString position = profile.value(u"position").text();
    return {
        {QStringLiteral("Vị trí"), position},
        {QStringLiteral("Lương"), format_money_vnd(salary_for_position(position, profile.value(u"salary")))},
        {QStringLiteral("SĐT"), profile.value(u"phone").text()},
        {QStringLiteral("Email"), profile.value(u"email").text()},
        {QStringLiteral("Phân công"), join_stored_list(profile.value(u"assignments"))},
    };
}

}  // namespace

StaffDialog::StaffDialog(const std::optional<Document>& profile, QWidget* parent)
    : PersonnelEditDialog(profile, staff_edit_texts(), parent) {
    QLineEdit* name = _make_name_line(QStringLiteral("Trần Thị Bình"));
    // The key passed here is the one _form_fields writes for this input; the two have to stay
    // equal when a field is renamed.
    _position = _text_line(QStringLiteral("position"), QStringLiteral("Kế toán, lễ tân, tư vấn..."));
    _add_section(QStringLiteral("Thông tin cơ bản"),
                 {labeled_field(QStringLiteral("Họ tên"), name, true),
                  labeled_field(QStringLiteral("Vị trí"), _position, true)},
                 2);

    _phone = _text_line(QStringLiteral("phone"), QStringLiteral("0901 234 567"));
    _email = _text_line(QStringLiteral("email"), QStringLiteral("nhanvien@trungtam.edu.vn"));
    _add_section(QStringLiteral("Liên hệ & lương"),
                 {labeled_field(QStringLiteral("Số điện thoại"), _phone),
                  labeled_field(QStringLiteral("Email"), _email)},
                 2);
    // The salary input has to exist before the check that follows. A positive amount in it is left
    // alone, and a new profile skips the fallback because there is no position to derive pay from
    // yet.
    _salary = _salary_line(QStringLiteral("VND / tháng, vd: 8,000,000"));
    // A profile without its own salary is paid by its position, as the list
    // shows it; the form starts from that amount instead of an empty field.
    if (profile && _salary->value() <= 0)
        _salary->set_value(
            salary_for_position(profile->value(u"position").text(), profile->value(u"salary")));
    // The section has no title because the one above already names both contact and pay.
    _add_section({},
                 {labeled_field(QStringLiteral("Lương"), _salary, false,
                                QStringLiteral("Dùng khi tạo phiếu Chi phí → Lương"))},
                 1);

    _assignments =
        _list_line(QStringLiteral("assignments"), QStringLiteral("Phân công, cách nhau bởi dấu phẩy"));
    _add_section(QStringLiteral("Công việc"), {labeled_field(QStringLiteral("Phân công"), _assignments)}, 1);
    // The stretch comes after the last section so that it takes the spare height and the sections
    // stay packed at the top; a section added later belongs before it.
    shell()->form_layout()->addStretch(1);
}

// Text is trimmed, so a name of three blanks comes back as an empty string. The salary is the
// number now in the input, which means that saving a form opened with the amount derived from the
// position hands that amount on as the profile's own salary.
Document StaffDialog::_form_fields() const {
    return {
        {QStringLiteral("full_name"), name_edit()->text().trimmed()},
        {QStringLiteral("position"), _position->text().trimmed()},
        {QStringLiteral("salary"), _salary->value()},
        {QStringLiteral("phone"), _phone->text().trimmed()},
        {QStringLiteral("email"), _email->text().trimmed()},
        {QStringLiteral("assignments"), split_comma_list(_assignments->text())},
    };
}

StaffViewDialog::StaffViewDialog(const Document& profile, QWidget* parent)
    : PersonnelViewDialog(profile,
                          {.role_label = STAFF_ROLE_LABEL,
                           .minimum = {900, 560},
                           .opening = {960, 600},
                           .checklist = staff_checklist()},
                          profile.value(u"position").text().trimmed(), staff_view_fields(profile), parent) {}
