/*
 * Reads centers and changes their lock. Lookup by id tries several sources in turn, with
 * _find_on_server as the direct path that also refreshes the local copy, while the other queries
 * go straight to the base class. Codes are normalized before they are compared.
 */
#include "repositories/center_repository.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "diagnostics/logging.h"
#include "models/center.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_center_repository, "tesmora.repositories")

CenterRepository::CenterRepository() : BaseRepository(QStringLiteral("centers")) {}

std::optional<Document> CenterRepository::find_by_id(const Value& id) const {
    const std::optional<ObjectId> oid = to_object_id(id);
    if (!oid)
        return std::nullopt;
    // Local mode returns here, so the direct server reads below are never tried.
    if (is_local_mode())
        return BaseRepository::find_by_id(*oid);

    if (std::optional<Document> doc = _find_on_server(*oid))
        return doc;
    if (std::optional<Document> doc = BaseRepository::find_by_id(*oid))
        return doc;
    // The first direct read gives nothing both for a missing center and for a failed read, so a
    // second try can still find a center after a brief failure.
    return _find_on_server(*oid);
}

std::optional<Document> CenterRepository::find_by_code(const QString& code) const {
    const QString normalized = normalize_center_code(code);
    // Without this check a blank code would be sent as a query for a center whose code is empty.
    if (normalized.isEmpty())
        return std::nullopt;
    return find_one(Document{{QStringLiteral("code"), normalized}});
}

bool CenterRepository::code_exists(const QString& code, const QString& exclude_id) const {
    Document filter{{QStringLiteral("code"), normalize_center_code(code)}};
    if (const std::optional<ObjectId> excluded = to_object_id(QStringView(exclude_id)))
        filter.set(QStringLiteral("_id"), Document{{QStringLiteral("$ne"), *excluded}});
    return count(filter) > 0;
}

std::vector<Document> CenterRepository::find_active() const {
    return find_all(Document{{QStringLiteral("is_locked"), Document{{QStringLiteral("$ne"), true}}}}, 0, 500,
                    {{QStringLiteral("name"), 1}});
}

bool CenterRepository::lock_center(const Value& id, bool locked) {
    return update(id, Document{{QStringLiteral("is_locked"), locked}});
}

// Failure and absence look alike to the caller, which lets find_by_id carry on to its next source
// in either case.
std::optional<Document> CenterRepository::_find_on_server(const ObjectId& id) const {
    std::optional<Document> doc;
    try {
        doc = get_mongo_database()
                  ->collection(collection_name())
                  ->find_one(Document{{QStringLiteral("_id"), id}});
    } catch (const std::exception& e) {
        qCDebug(lc_center_repository, "Center read from Mongo failed: %s", e.what());
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    // Only a center that was found is mirrored; a miss leaves the local copy as it is.
    if (doc)
        _mirror_sqlite(*doc);
    return doc;
}
