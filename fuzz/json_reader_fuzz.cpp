// Any bytes given to the JSON reader give a value or nothing; a value read
// is written again and reads back.
#include "core/json_codec.h"
#include "fuzz/fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

TESMORA_FUZZ_TARGET(json_reader) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Value> value = parse_json_value(text);
    if (!value)
        return 0;
    const QByteArray written = dump_json_value(*value);
    if (!parse_json_value(written))
        std::abort();  // what the writer writes, the reader must read
    return 0;
}
