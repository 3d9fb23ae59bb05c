/*
 * Sets up the teachers page by configuring a shared personnel page instead of building one. The
 * configuration supplies texts, search fields, the service and the two dialogs; _columns says how
 * a profile becomes a table row, and _on_export writes the rows now shown to a workbook. The
 * export takes the center and the user's name from the session, so the file can say where it comes
 * from.
 */
#include "views/teachers/teachers_view.h"

#include "reports/teacher_list_excel.h"
#include "services/auth_service.h"
#include "services/center_service.h"
#include "services/teacher_profile_service.h"
#include "views/personnel/save_file_chooser.h"
#include "views/teachers/teacher_dialogs.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"
#include "widgets/tours/tour_targets.h"

#include <exception>

namespace {

// The full name is the one required field. Search looks at six stored fields, more than the three
// the placeholder mentions.
PersonnelPageConfig teachers_config() {
    // Shared between the configuration and the list function. The function captures the pointer by
    // value, so the service stays alive after this call returns.
    auto service = std::make_shared<TeacherProfileService>();
    return {
        .object_name = QStringLiteral("teachersView"),
        .texts = {QStringLiteral("Quản lý giáo viên"),
                  QStringLiteral("Hồ sơ giảng dạy, chuyên môn và trạng thái hoạt động của giáo viên."),
                  QStringLiteral("Giảng dạy")},
        .read_only_mode = true,
        .read_only_title = QStringLiteral("Danh sách giáo viên"),
        .read_only_subtitle = QStringLiteral("Xem giáo viên của toàn bộ hoặc từng cơ sở — chỉ xem."),
        .panel_caption = QStringLiteral("Danh sách giáo viên"),
        .noun = QStringLiteral("giáo viên"),
        .search_placeholder = QStringLiteral("Tìm theo tên, SĐT, chuyên môn..."),
        .search_min_width = 280,
        .create_tooltip = QStringLiteral("Thêm giáo viên"),
        .create_object_name = tour_targets::CREATE_TEACHER,
        .export_tooltip = EXPORT_TITLE,
        .required_fields = {QStringLiteral("full_name")},
        .missing_fields_message = QStringLiteral("Nhập họ tên."),
        .search_fields = {QStringLiteral("teacher_code"), QStringLiteral("full_name"),
                          QStringLiteral("specialty"), QStringLiteral("phone"), QStringLiteral("email"),
                          QStringLiteral("work_unit")},
        .account_role = UserRole::TEACHER,
        .service = service,
        .list = [service](const ActorScope& actor) { return service->list_teachers(actor); },
        .edit_dialog = make_edit_dialog<TeacherDialog>,
        .view_dialog = make_view_dialog<TeacherViewDialog>,
    };
}

}  // namespace

TeachersView::TeachersView(AuthService& auth, QWidget* parent)
    : PersonnelPage(auth, teachers_config(), parent) {}

// The full name has no dash for an empty value, unlike the other text columns; it is the field the
// configuration requires.
std::vector<PersonnelColumn> TeachersView::_columns() const {
    const auto text_or_dash = [](const QString& key) {
        // The key is captured by value because the returned function is called long after
        // text_or_dash has ended; a reference would dangle.
        return [key](const Document& profile) { return dash_if_empty(profile.value(key).text()); };
    };
    // The fixed columns take 90 + 140 + 110 = 340 pixels, and the name and specialty columns
    // stretch over what is left.
    return {
        {QStringLiteral("Mã GV"), QHeaderView::Fixed, 90, text_or_dash(QStringLiteral("teacher_code"))},
        {QStringLiteral("Họ tên"),
         QHeaderView::Stretch,
         {},
         [](const Document& profile) { return profile.value(u"full_name").text(); }},
        {QStringLiteral("Chuyên môn"), QHeaderView::Stretch, {}, text_or_dash(QStringLiteral("specialty"))},
        {QStringLiteral("Số điện thoại"), QHeaderView::Fixed, 140, text_or_dash(QStringLiteral("phone"))},
        {QStringLiteral("Trạng thái"), QHeaderView::Fixed, 110,
         [](const Document& profile) { return active_status_label(profile_active(profile)); }},
    };
}

void TeachersView::_on_export() {
    // Taken before the file chooser opens, so the workbook and the number in the message come from
    // the same set of rows.
    const std::vector<Document> rows = shown_rows();
    if (rows.empty()) {
        show_warning(this, EXPORT_TITLE, QStringLiteral("Không có giáo viên để xuất."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất danh sách giáo viên"),
                                               QStringLiteral("danh_sach_giao_vien.xlsx"));
    // Without a path the export ends quietly; nothing has been written yet.
    if (path.isEmpty())
        return;

    TeacherListOptions options;
    const QString center_id = _auth.get_center_id();
    // The center is optional: with no center id, or an id that finds no center, its name and
    // address keep their defaults and the export goes on.
    if (!center_id.isEmpty()) {
        if (const std::optional<Document> center = CenterService().get_center(center_id)) {
            options.center_name = center->value(u"name").text().trimmed();
            options.center_address = center->value(u"address").text().trimmed();
        }
    }
    options.exported_by = _user_full_name().trimmed();
    // The success message is inside the try as well, so it appears only after the export has
    // returned without throwing. It names the path the export returned, not the one that was
    // chosen.
    try {
        const QString written = export_teacher_list(path, rows, options);
        show_info(this, EXPORT_TITLE,
                  u"Đã xuất " + QString::number(rows.size()) + u" giáo viên ra file:\n" + written);
    } catch (const std::exception& error) {
        show_warning(this, QStringLiteral("Lỗi"), u"Không thể xuất file: " + QString::fromUtf8(error.what()));
    }
}
