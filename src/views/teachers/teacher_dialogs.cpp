/*
 * Builds the form that adds or edits a teacher and the read-only summary of one, both on top of
 * shared personnel dialogs. The editing constructor creates its inputs under the profile's field
 * keys and lays them out in titled sections; _form_fields later reads the same inputs back into a
 * document, so a key has to be spelled alike in both places. The viewing dialog adds no widgets
 * here: it hands its base class label and text pairs worked out from the profile.
 */
#include "views/teachers/teacher_dialogs.h"

#include "models/teacher_profile.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "widgets/inputs.h"
#include "widgets/profile_shells.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

const QString TEACHER_ROLE_LABEL = QStringLiteral("Giáo viên");
const QString SALARY_HINT = QStringLiteral("Dùng khi tạo phiếu Chi phí → Lương");

// Both dialogs take the checklist from here, so they show the same keys under the same labels.
PersonnelChecklist teacher_checklist() {
    return {TEACHER_CHECKLIST_KEYS, TEACHER_CHECKLIST_LABELS};
}

// Designated initialisers must follow the order in which the struct declares its members, so a
// text added here has to go in its declared place.
PersonnelEditTexts teacher_edit_texts() {
    return {.new_title = QStringLiteral("Thêm giáo viên"),
            .edit_title = QStringLiteral("Sửa giáo viên"),
            .role_label = TEACHER_ROLE_LABEL,
            .placeholder_name = QStringLiteral("Giáo viên mới"),
            .minimum = {980, 680},
            .opening = {1020, 720},
            .checklist = teacher_checklist()};
}

std::vector<std::pair<QString, QString>> teacher_view_fields(const Document& profile) {
    // Parsed once for both the test and the formatted text. A salary of zero or less gives an
    // empty text, so an unset one does not read as a sum of 0.
    const qint64 salary = parse_money(profile.value(u"salary"));
    return {
        {QStringLiteral("Mã giáo viên"), profile.value(u"teacher_code").text()},
        {QStringLiteral("SĐT"), profile.value(u"phone").text()},
        {QStringLiteral("Email"), profile.value(u"email").text()},
        {QStringLiteral("Chuyên môn"), profile.value(u"specialty").text()},
        {QStringLiteral("Đơn vị công tác"), profile.value(u"work_unit").text()},
        {QStringLiteral("Lương"), salary > 0 ? format_money_vnd(salary) : QString()},
        {QStringLiteral("Bằng cấp"), join_stored_list(profile.value(u"qualifications"))},
        {QStringLiteral("Chứng chỉ"), join_stored_list(profile.value(u"certificates"))},
        {QStringLiteral("Ghi chú"), profile.value(u"professional_notes").text()},
    };
}

}  // namespace

TeacherDialog::TeacherDialog(const std::optional<Document>& profile, QWidget* parent)
    : PersonnelEditDialog(profile, teacher_edit_texts(), parent) {
    // Kept only as a local, because _form_fields reaches this input through the inherited
    // name_edit().
    QLineEdit* name = _make_name_line(QStringLiteral("Nguyễn Văn An"));
    _code = _text_line(QStringLiteral("teacher_code"), QStringLiteral("VD: GV001 (không bắt buộc)"));
    _add_section(QStringLiteral("Thông tin cơ bản"),
                 {labeled_field(QStringLiteral("Họ tên"), name, true),
                  labeled_field(QStringLiteral("Mã giáo viên"), _code)},
                 1);

    _phone = _text_line(QStringLiteral("phone"), QStringLiteral("0901 234 567"));
    _email = _text_line(QStringLiteral("email"), QStringLiteral("giaovien@trungtam.edu.vn"));
    _add_section(QStringLiteral("Liên hệ"),
                 {labeled_field(QStringLiteral("Số điện thoại"), _phone),
                  labeled_field(QStringLiteral("Email"), _email)},
                 2);

    _specialty = _text_line(QStringLiteral("specialty"), QStringLiteral("IELTS, giao tiếp, ngữ pháp..."));
    _work_unit = _text_line(QStringLiteral("work_unit"), QStringLiteral("Phòng GD Anh ngữ"));
    _add_section(QStringLiteral("Công tác & lương"),
                 {labeled_field(QStringLiteral("Chuyên môn"), _specialty),
                  labeled_field(QStringLiteral("Đơn vị công tác"), _work_unit)},
                 2);
    _salary = _salary_line(QStringLiteral("VND / tháng, vd: 12,000,000"));
    // A separate call with an empty title: the salary stays under the heading above but takes a
    // different last argument from the two fields there.
    _add_section({}, {labeled_field(QStringLiteral("Lương"), _salary, false, SALARY_HINT)}, 1);

    _qualifications = _list_line(QStringLiteral("qualifications"),
                                 QStringLiteral("Cử nhân, thạc sĩ... (cách nhau bởi dấu phẩy)"));
    _certificates = _list_line(QStringLiteral("certificates"),
                               QStringLiteral("TESOL, CELTA... (cách nhau bởi dấu phẩy)"));
    // Built by hand and therefore filled from the profile here. The text is taken as plain text,
    // so markup typed into the notes shows literally.
    _notes = new QPlainTextEdit(_profile().value(u"professional_notes").text());
    _notes->setPlaceholderText(QStringLiteral("Ghi chú chuyên môn, kinh nghiệm giảng dạy..."));
    // Wrapped ahead of the section call, so that the heights can be set between the two.
    QWidget* notes = labeled_field(QStringLiteral("Ghi chú"), _notes);
    // After labeled_field, which gives every input its one-line height.
    _notes->setMinimumHeight(88);
    // Together with the minimum this holds the box between 88 and 120 pixels; longer notes scroll
    // inside it.
    _notes->setMaximumHeight(120);
    _add_section(QStringLiteral("Hồ sơ nghề nghiệp"),
                 {labeled_field(QStringLiteral("Bằng cấp"), _qualifications),
                  labeled_field(QStringLiteral("Chứng chỉ"), _certificates), notes},
                 1);
    // Has to follow the last section: the stretch takes the spare height at the bottom and keeps
    // the sections together at the top.
    shell()->form_layout()->addStretch(1);
}

// Texts are trimmed, so an input of blanks is returned as empty and " GV001 " as "GV001". The
// salary comes from the money input's own value, and the two comma-separated inputs are split into
// lists, which teacher_view_fields joins again for display.
Document TeacherDialog::_form_fields() const {
    return {
        {QStringLiteral("full_name"), name_edit()->text().trimmed()},
        {QStringLiteral("teacher_code"), _code->text().trimmed()},
        {QStringLiteral("phone"), _phone->text().trimmed()},
        {QStringLiteral("email"), _email->text().trimmed()},
        {QStringLiteral("specialty"), _specialty->text().trimmed()},
        {QStringLiteral("work_unit"), _work_unit->text().trimmed()},
        {QStringLiteral("salary"), _salary->value()},
        {QStringLiteral("qualifications"), split_comma_list(_qualifications->text())},
        {QStringLiteral("certificates"), split_comma_list(_certificates->text())},
        {QStringLiteral("professional_notes"), _notes->toPlainText().trimmed()},
    };
}

// The texts are worked out once, while the base is constructed, so a later change to the profile
// does not show in an open dialog. The specialty is passed twice: on its own, trimmed, and as one
// of the listed fields.
TeacherViewDialog::TeacherViewDialog(const Document& profile, QWidget* parent)
    : PersonnelViewDialog(profile,
                          {.role_label = TEACHER_ROLE_LABEL,
                           .minimum = {900, 580},
                           .opening = {960, 620},
                           .checklist = teacher_checklist()},
                          profile.value(u"specialty").text().trimmed(), teacher_view_fields(profile),
                          parent) {}
