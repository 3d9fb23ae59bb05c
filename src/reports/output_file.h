#pragma once

#include <QString>
#include <QTemporaryFile>

// A workbook written beside its target and moved over it in one step when
// complete, so a failure never leaves half a file in its place: readers see
// the old file or the new one. Throws FileError.
class ReplacingOutputFile {
public:
    // Makes the target's folder and an empty temporary file in it.
    explicit ReplacingOutputFile(const QString& output_path);

    // Where the writer puts the content.
    const QString& temporary_path() const { return _temporary_path; }
    // Moves the finished file over the target. Without it the temporary file
    // is removed when this object goes.
    void commit();

private:
    QString _output_path;
    QTemporaryFile _temporary;
    QString _temporary_path;
};
