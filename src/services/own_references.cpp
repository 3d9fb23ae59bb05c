/*
 * Checks ids against the actor's reach by loading the documents they name in one query and testing
 * center and, if asked, campus on what comes back. The single-id check goes through the list
 * version, so both follow the same rules.
 */
#include "services/own_references.h"

#include "core/document_helpers.h"
#include "repositories/base_repository.h"

namespace {

// An ObjectId and its text end up as the same hex form, so comparing campuses does not depend on
// how the id was stored.
QString reference_text(const Value& id) {
    if (const std::optional<ObjectId> oid = to_object_id(id))
        return oid->hex();
    return id.is_null() ? QString() : id.text().trimmed();
}

bool within_reach(const ActorScope& actor, const Document& doc, ReferenceReach reach) {
    if (!assert_same_center(actor, &doc))
        return false;
    if (reach == ReferenceReach::CENTER)
        return true;
    const QString campus = get_scope_branch_id(actor);
    const QString filed = reference_text(doc.value(u"branch_id"));
    // The campus only excludes when both sides have one and they differ.
    return campus.isEmpty() || filed.isEmpty() || filed == campus;
}

}  // namespace

bool names_foreign_document(const ActorScope& actor, const QString& collection, const Value& id,
                            ReferenceReach reach) {
    return names_foreign_documents(actor, collection, {reference_text(id)}, reach);
}

bool names_foreign_documents(const ActorScope& actor, const QString& collection, const QStringList& ids,
                             ReferenceReach reach) {
    Array oids;
    // Malformed ids are skipped and repeated ones are queried once.
    for (const QString& id : ids)
        if (const std::optional<ObjectId> oid = to_object_id(QStringView(id.trimmed()));
            oid && std::find(oids.begin(), oids.end(), Value(*oid)) == oids.end())
            oids.push_back(*oid);
    // Nothing usable was named, so the answer is false without a query.
    if (oids.empty())
        return false;
    const Document filter{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), oids}}}};
    const std::vector<Document> found = BaseRepository(collection).find_all(filter, 0, 0);
    return std::any_of(found.begin(), found.end(),
                       [&](const Document& doc) { return !within_reach(actor, doc, reach); });
}

QStringList reference_ids(const Value& list) {
    QStringList ids;
    for (const Value& entry : list.as_array())
        if (const QString text = reference_text(entry); !text.isEmpty())
            ids << text;
    return ids;
}
