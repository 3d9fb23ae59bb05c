// Any file given to the center import is read into rows or refused with a
// message; nothing escapes the parser, and each valid row gives its payload.
#include "fuzz/fuzz_target.h"
#include "reports/center_import_excel.h"

#include <cstdlib>

TESMORA_FUZZ_TARGET(center_import) {
    const QString path = fuzz_input_file("centers.xlsx", data, size);
    const CenterImportParseResult result = parse_center_import_excel(path);
    if (result.fatal.isEmpty() == result.rows.isEmpty())
        std::abort();  // either rows or the message, never both nor neither
    for (const CenterImportRow& row : result.rows) {
        if (row.ok())
            (void)row_to_create_payload(row);
    }
    return 0;
}
