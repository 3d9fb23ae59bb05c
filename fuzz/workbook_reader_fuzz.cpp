// Any file opened as a workbook reads or is refused with a ValidationError
// or a FileError; a sheet that reads gives its grid or refuses it.
#include "core/errors.h"
#include "reports/workbook_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QString input_path() {
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("input.xlsx"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = input_path();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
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
