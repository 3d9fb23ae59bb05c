/*
 * Sets up the shared personnel page for staff. staff_config supplies the texts, the required and
 * searched fields, and the callbacks that list profiles and open the dialogs. _load_extras fills
 * two lookup maps, campus names and checklist summaries, and the cell functions built by _columns
 * read them whenever a cell is produced. The maps therefore have to be loaded before the rows are
 * drawn, or those cells show their fallback texts.
 */
#include "views/staff/staff_view.h"

#include "models/staff_profile.h"
#include "services/auth_service.h"
#include "services/branch_service.h"
#include "services/staff_profile_service.h"
#include "utils/formatting.h"
#include "views/staff/staff_dialogs.h"

namespace {

// The list callback captures its own copy of the shared pointer, so the service lives at least as
// long as the callback. The message for missing fields names the required ones in words, so a
// change to required_fields needs a matching change there.
PersonnelPageConfig staff_config(const std::shared_ptr<StaffProfileService>& service) {
    return {
        .object_name = QStringLiteral("staffView"),
        .texts = {QStringLiteral("Quản lý nhân sự"),
                  QStringLiteral("Hồ sơ nhân viên, checklist giấy tờ và tài khoản đăng nhập liên kết."),
                  QStringLiteral("Nhân sự")},
        .panel_caption = QStringLiteral("Danh sách nhân viên"),
        .noun = QStringLiteral("nhân viên"),
        .search_placeholder = QStringLiteral("Tìm theo tên, vị trí, SĐT..."),
        .search_min_width = 240,
        .create_tooltip = QStringLiteral("Thêm nhân viên"),
        .required_fields = {QStringLiteral("full_name"), QStringLiteral("position")},
        .missing_fields_message = QStringLiteral("Nhập họ tên và vị trí."),
        .search_fields = {QStringLiteral("full_name"), QStringLiteral("position"), QStringLiteral("phone"),
                          QStringLiteral("email")},
        .account_role = UserRole::STAFF,
        .service = service,
        .list = [service](const ActorScope& actor) { return service->list_staff(actor); },
        .edit_dialog = make_edit_dialog<StaffDialog>,
        .view_dialog = make_view_dialog<StaffViewDialog>,
    };
}

}  // namespace

StaffView::StaffView(AuthService& auth, QWidget* parent)
    : StaffView(auth, std::make_shared<StaffProfileService>(), parent) {}

// The base is initialized before _service, so staff_config copies the pointer before the move
// empties the parameter. The page configuration and _service end up sharing one service object.
StaffView::StaffView(AuthService& auth, std::shared_ptr<StaffProfileService> service, QWidget* parent)
    : PersonnelPage(auth, staff_config(service), parent), _service(std::move(service)) {}

void StaffView::_load_extras(const ActorScope& actor) {
    // Both maps are emptied before loading so that names and summaries from an earlier load cannot
    // linger. For an actor without a center the campus map stays empty.
    _branch_names.clear();
    if (!actor.center_id.isEmpty())
        for (const Document& branch : BranchService().list_branches(actor))
            _branch_names[branch.value(u"_id").text()] = branch.value(u"name").text();
    _summaries.clear();
    // The move empties the summary only when the assignment runs, after its id has already
    // selected the map entry. If two summaries had the same id, the later one would win.
    for (ChecklistSummary& summary : _service->checklist_summary(actor))
        _summaries[summary.id] = std::move(summary);
}

// The order of the vector is the column order. Some cell functions capture this and run after the
// method has returned, so they must not outlive the page.
std::vector<PersonnelColumn> StaffView::_columns() const {
    std::vector<PersonnelColumn> columns{
        {QStringLiteral("Họ tên"), QHeaderView::Stretch, {}, [](const Document& profile) {
             return profile.value(u"full_name").text();
         }}};
    // Only a group administrator of a multi-campus center gets the campus column; for everyone
    // else the position follows the name directly.
    if (is_group_admin(_auth.get_role()) && _auth.is_multi_campus()) {
        columns.push_back(
            {QStringLiteral("Cơ sở"), QHeaderView::Stretch, {}, [this](const Document& profile) {
                 // Three outcomes are kept apart: no campus id on the profile gives the "not
                 // assigned" text, an id missing from the loaded names gives a dash, and a known
                 // id gives its name.
                 const QString branch = profile.value(u"branch_id").text();
                 if (branch.isEmpty())
                     return QStringLiteral("Chưa gán cơ sở");
                 const auto it = _branch_names.find(branch);
                 return it == _branch_names.end() ? QStringLiteral("—") : it->second;
             }});
    }
    columns.push_back({QStringLiteral("Vị trí"), QHeaderView::Stretch, {}, [](const Document& profile) {
                           return profile.value(u"position").text();
                       }});
    columns.push_back({QStringLiteral("Lương"), QHeaderView::Fixed, 120, [](const Document& profile) {
                           return format_money_vnd(salary_for_position(profile.value(u"position").text(),
                                                                       profile.value(u"salary")));
                       }});
    columns.push_back({QStringLiteral("SĐT"), QHeaderView::Fixed, 120,
                       [](const Document& profile) { return profile.value(u"phone").text(); }});
    columns.push_back(
        {QStringLiteral("Hồ sơ"), QHeaderView::Fixed, 90, [this](const Document& profile) -> QString {
             // A profile without a summary shows "0/0". With 3 of 5 papers done the cell reads
             // "3/5"; the tick is added on the summary's own complete flag, not by comparing the
             // two numbers here.
             const auto it = _summaries.find(profile_id(profile));
             if (it == _summaries.end())
                 return QStringLiteral("0/0");
             const ChecklistSummary& summary = it->second;
             return QStringLiteral("%1/%2").arg(summary.done).arg(summary.total) +
                    (summary.complete ? QStringLiteral(" ✓") : QString());
         }});
    columns.push_back({QStringLiteral("Tài khoản"), QHeaderView::Fixed, 140,
                       [this](const Document& profile) -> QString {
                           // The pointer is null when the profile has no linked account, so it is
                           // tested before use. An active account gets a tick before its username,
                           // an inactive one a lock.
                           const LinkedAccount* account = _account_of(profile);
                           if (!account)
                               return QStringLiteral("— Chưa có —");
                           return (account->active ? QStringLiteral("✓ ") : QStringLiteral("🔒 ")) +
                                  account->username;
                       },
                       true});
    return columns;
}
