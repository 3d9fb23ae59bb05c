// Any file given to the student import is read into rows or refused with a
// message; nothing escapes the parser.
#include "fuzz/fuzz_target.h"
#include "reports/student_import_excel.h"

#include <cstdlib>

TESMORA_FUZZ_TARGET(student_import) {
    const QString path = fuzz_input_file("students.xlsx", data, size);
    const StudentImportParseResult result = parse_student_import_excel(path, {QStringLiteral("Chờ lớp")});
    if (result.fatal.isEmpty() == result.rows.isEmpty())
        std::abort();  // either rows or the message, never both nor neither
    return 0;
}
