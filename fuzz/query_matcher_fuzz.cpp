// A filter and a document, each as JSON, split at the first line break: the
// matcher compiles the filter under both rules or refuses it with a
// QueryError, and then answers for the document.
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/query_engine.h"
#include "db/local/update_engine.h"
#include "fuzz/fuzz_target.h"

#include <cstddef>
#include <cstdint>

TESMORA_FUZZ_TARGET(query_matcher) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    const auto filter = parse_json_document(split < 0 ? input : input.left(split));
    const auto doc = parse_json_document(split < 0 ? QByteArray("{}") : input.mid(split + 1));
    if (!filter || !doc)
        return 0;
    for (const auto rules : {query_engine::MatchRules::Local, query_engine::MatchRules::Server}) {
        try {
            const query_engine::Matcher matcher(*filter, rules);
            (void)matcher.matches(*doc);
        } catch (const QueryError&) {
        }
    }
    try {
        (void)query_engine::apply_update(*doc, *filter);
    } catch (const DatabaseError&) {
    }
    return 0;
}
