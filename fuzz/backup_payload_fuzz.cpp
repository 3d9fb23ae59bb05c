// A center snapshot as the gateway sends it (JSON): every payload key finds
// its collection or none, every list's documents serialise as the local copy
// stores them, and the payload stores into a fresh local copy, whose rows
// all read back.
#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "core/store_codec.h"
#include "db/local/sqlite_store.h"
#include "fuzz/fuzz_target.h"
#include "services/sqlite_sync_service.h"
#include "sync/backup_payload.h"

#include <cstdlib>

namespace {

// One copy in memory for the whole run, emptied before each input: a store
// opened for every input costs more than all the rest of the target. Storing
// a payload reads only the rows of the copy, never its meta.
SqliteStore& fuzz_empty_store() {
    static SqliteStore store(QStringLiteral(":memory:"));
    for (const QString& collection : store.collection_names())
        store.replace_collection(collection, {});
    return store;
}

}  // namespace

TESMORA_FUZZ_TARGET(backup_payload) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Document> payload = parse_json_document(input);
    if (!payload)
        return 0;
    for (const auto& [key, value] : *payload) {
        const QString collection = collection_for_backup_key(key);
        if (!collection.isEmpty() && backup_key_for_collection(collection) != key)
            std::abort();  // the map goes both ways
        if (!value.is_array())
            continue;
        for (const Value& item : value.as_array()) {
            if (!item.is_document())
                continue;
            (void)store_codec::_load(store_codec::_dump(serialize_doc(item.as_document())));
        }
    }
    (void)serialize_doc(payload->value(u"center").as_document());

    SqliteStore& store = fuzz_empty_store();
    StorePayloadOptions options;
    options.yield_between = false;
    if (!SqliteSyncService::store_backup_payload(store, *payload, options).ok)
        return 0;
    for (const QString& collection : store.collection_names()) {
        for (const Document& doc : *store.documents(collection)) {
            if (doc.empty())
                std::abort();  // a row the copy cannot read back
        }
    }
    return 0;
}
