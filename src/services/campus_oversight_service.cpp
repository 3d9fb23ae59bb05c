#include "services/campus_oversight_service.h"

#include "access/permissions.h"
#include "core/center_id.h"
#include "core/document_helpers.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "repositories/user_repository.h"

#include <QHash>

namespace {

constexpr qint64 PROFILE_READ_CAP = 1000;

QString id_text(const Value& value) {
    if (value.is_object_id())
        return value.as_object_id().hex();
    return value.is_null() ? QString() : value.text().trimmed();
}

bool is_inactive(const Document& doc) {
    const Value* active = doc.find(u"is_active");
    return active && active->is_bool() && !active->as_bool();
}

// Active profiles per campus id.
QHash<QString, qint64> active_profiles_by_campus(const BaseRepository& repository, const ObjectId& center) {
    QHash<QString, qint64> counts;
    for (const Document& profile : repository.find_all(center_id_filter(center), 0, PROFILE_READ_CAP))
        if (!is_inactive(profile))
            ++counts[id_text(profile.value(u"branch_id"))];
    return counts;
}

}  // namespace

std::vector<CampusSummary> CampusOversightService::list_campuses(const ActorScope& actor) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return {};
    const std::vector<Document> branches = _branches.list_branches(actor);
    if (branches.empty())
        return {};

    QHash<QString, QStringList> admins;
    for (const Document& user : UserRepository().find_by_center(actor.center_id)) {
        const std::optional<UserRole> role = role_from_field(user.value(u"role"));
        if (is_inactive(user) || (role != UserRole::CENTER_ADMIN && role != UserRole::CENTER_OWNER))
            continue;
        const QString full_name = user.value(u"full_name").text().trimmed();
        admins[id_text(user.value(u"branch_id"))]
            << (full_name.isEmpty() ? user.value(u"username").text().trimmed() : full_name);
    }
    const QHash<QString, qint64> staff = active_profiles_by_campus(StaffProfileRepository(), *center);
    const QHash<QString, qint64> teachers = active_profiles_by_campus(TeacherProfileRepository(), *center);

    const StudentRepository students;
    std::vector<CampusSummary> rows;
    for (const Document& branch : branches) {
        const QString id = id_text(branch.value(u"_id"));
        if (id.isEmpty())
            continue;
        CampusSummary row;
        row.branch_id = id;
        row.name = branch.value(u"name").text().trimmed();
        const QStringList names = admins.value(id);
        row.admin_label = names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral(", "));
        row.staff_count = staff.value(id);
        row.teacher_count = teachers.value(id);
        Document filter = center_id_filter(*center);
        filter.set(QStringLiteral("branch_id"),
                   Document{{QStringLiteral("$in"), Array{branch.value(u"_id"), id}}});
        row.student_count = students.count(filter);
        rows.push_back(row);
    }
    return rows;
}
