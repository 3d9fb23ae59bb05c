/*
 * Builds one summary row per campus of a center. `list_campuses` checks the caller's right, reads
 * the center's administrators, staff and teachers once each, drops the inactive ones and then
 * deals them out to the campuses in memory; only the student count asks the store again for each
 * campus. `get_campus` picks its row from that same list, so it follows the same access rule.
 */
#include "services/campus_oversight_service.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "core/object_id.h"

#include <QStringList>

namespace {

// Profiles are many more than the accounts; the oversight reads this many.
constexpr qint64 PROFILE_LIMIT = 1000;

// A missing or null flag counts as active, so records that never had the field still show up; only
// a stored false value hides one.
bool is_active(const Document& doc) {
    const Value* flag = doc.find(u"is_active");
    return !flag || flag->is_null() || flag->truthy();
}

std::vector<Document> active_only(std::vector<Document> docs) {
    std::erase_if(docs, [](const Document& doc) { return !is_active(doc); });
    return docs;
}

// Matches by the text of `branch_id`. Records without a campus have empty text and are skipped
// explicitly, so they cannot land under a campus whose own id text is empty.
std::vector<Document> of_campus(const std::vector<Document>& docs, const QString& campus_id) {
    std::vector<Document> picked;
    for (const Document& doc : docs) {
        const QString branch = doc.value(u"branch_id").text();
        if (!branch.isEmpty() && branch == campus_id)
            picked.push_back(doc);
    }
    return picked;
}

// Falls back from the full name to the username and then to a dash, so the joined label in
// `list_campuses` never has a blank name in it.
QString account_display_name(const Document& account) {
    const QString full_name = account.value(u"full_name").text().trimmed();
    if (!full_name.isEmpty())
        return full_name;
    const QString username = account.value(u"username").text().trimmed();
    return username.isEmpty() ? QStringLiteral("—") : username;
}

// Ids are compared in parsed form, not as text. An actor whose own center id cannot be parsed
// oversees nothing, unless the role is `SUPER_ADMIN`.
bool may_oversee(const ActorScope& actor, const ObjectId& center) {
    if (actor.role == UserRole::SUPER_ADMIN)
        return true;
    const std::optional<ObjectId> own = to_object_id(QStringView(actor.center_id));
    return own && *own == center;
}

}  // namespace

std::vector<CampusSummary> CampusOversightService::list_campuses(const ActorScope& actor,
                                                                 const QString& center_id) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    // A malformed center id and a center the actor may not see give the same empty answer, so the
    // caller cannot tell them apart.
    if (!center || !may_oversee(actor, *center))
        return {};
    const std::vector<Document> campuses = _branches.find_by_center(center_id);
    if (campuses.empty())
        return {};

    const Document of_center = center_id_filter(*center);
    const SortSpec by_full_name{{QStringLiteral("full_name"), 1}};
    const std::vector<Document> admins = active_only(_users.find_branch_admins(center_id));
    // The limit applies to the read, before inactive profiles are dropped, so those count towards
    // the 1000 as well.
    const std::vector<Document> staff =
        active_only(_staff.find_all(of_center, 0, PROFILE_LIMIT, by_full_name));
    const std::vector<Document> teachers =
        active_only(_teachers.find_all(of_center, 0, PROFILE_LIMIT, by_full_name));

    std::vector<CampusSummary> rows;
    rows.reserve(campuses.size());
    for (const Document& campus : campuses) {
        CampusSummary row;
        row.branch = campus;
        row.branch_id = campus.value(u"_id").text();
        row.name = campus.value(u"name").text();
        row.code = campus.value(u"code").text();
        row.address = campus.value(u"address").text();
        row.phone = campus.value(u"phone").text();
        row.admins = of_campus(admins, row.branch_id);
        row.staff = of_campus(staff, row.branch_id);
        row.teachers = of_campus(teachers, row.branch_id);
        QStringList names;
        for (const Document& admin : row.admins)
            names << account_display_name(admin);
        row.admin_label = names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral(", "));
        row.admin_count = qint64(row.admins.size());
        row.staff_count = qint64(row.staff.size());
        row.teacher_count = qint64(row.teachers.size());

        // Students carry their campus as an id or its text.
        Document students = of_center;
        Array forms{Value(row.branch_id)};
        // The object id is added only when the text parses as one; otherwise the count looks for
        // the text form alone.
        if (const std::optional<ObjectId> campus_oid = to_object_id(QStringView(row.branch_id)))
            forms.push_back(Value(*campus_oid));
        students.set(QStringLiteral("branch_id"), Document{{QStringLiteral("$in"), forms}});
        row.student_count = _students.count(students);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Builds every row of the center and moves one out, so it costs as much as the full list. A campus
// of another center is simply not found.
std::optional<CampusSummary> CampusOversightService::get_campus(const ActorScope& actor,
                                                                const QString& center_id,
                                                                const QString& campus_id) const {
    for (CampusSummary& row : list_campuses(actor, center_id))
        if (row.branch_id == campus_id)
            return std::move(row);
    return std::nullopt;
}

// A stored value that names a role gives that role's label, a null gives an empty string, and
// anything else is shown as stored.
QString CampusOversightService::user_role_label(const Document& account) {
    const Value& stored = account.value(u"role");
    if (const std::optional<UserRole> role = role_from_field(stored))
        return role_label(*role);
    return stored.is_null() ? QString() : stored.text();
}
