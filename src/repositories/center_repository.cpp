#include "repositories/center_repository.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "diagnostics/logging.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_center_repository, "tesmora.repositories")

CenterRepository::CenterRepository() : BaseRepository(QStringLiteral("centers")) {}

std::optional<Document> CenterRepository::find_by_id(const Value& id) const {
    const std::optional<ObjectId> oid = to_object_id(id);
    if (!oid)
        return std::nullopt;
    if (is_local_mode())
        return BaseRepository::find_by_id(*oid);

    if (std::optional<Document> doc = _find_on_server(*oid))
        return doc;
    if (std::optional<Document> doc = BaseRepository::find_by_id(*oid))
        return doc;
    return _find_on_server(*oid);
}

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
    if (doc)
        _mirror_sqlite(*doc);
    return doc;
}
