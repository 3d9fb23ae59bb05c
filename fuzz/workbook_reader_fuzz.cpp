// Any file opened as a workbook reads or is refused with a ValidationError
// or a FileError; a sheet that reads gives its grid or refuses it.
#include "core/errors.h"
#include "fuzz/fuzz_target.h"
#include "reports/workbook_reader.h"

TESMORA_FUZZ_TARGET(workbook_reader) {
    const QString path = fuzz_input_file("workbook.xlsx", data, size);
    try {
        const WorkbookReader reader(path);
        for (const WorkbookSheet& sheet : reader.sheets()) {
            try {
                (void)sheet.rows();
            } catch (const ValidationError&) {
            }
        }
    } catch (const ValidationError&) {
    } catch (const FileError&) {
    }
    return 0;
}
