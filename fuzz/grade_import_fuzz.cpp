// Any file given to the grade import is read in its layout or refused with a
// message; nothing escapes the reading.
#include "fuzz/fuzz_target.h"
#include "reports/grade_templates.h"

#include <cstdlib>

TESMORA_FUZZ_TARGET(grade_import) {
    const QString path = fuzz_input_file("grades.xlsx", data, size);
    for (const bool multi_only : {false, true}) {
        const GradeUpload upload = read_grade_upload(path, multi_only);
        if (!upload.failure.isEmpty())
            continue;
        if (upload.multi ? upload.columns.rows.empty() : upload.single.rows.empty())
            std::abort();  // a file that reads has rows
    }
    return 0;
}
