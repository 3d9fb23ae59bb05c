/*
 * Sets up a dot-named temporary file in the target's own folder, so that commit can replace the
 * target by a rename within one folder; the caller fills it in between.
 */
#include "reports/output_file.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

ReplacingOutputFile::ReplacingOutputFile(const QString& output_path) : _output_path(output_path) {
    const QFileInfo target(output_path);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Không thể tạo thư mục: %1").arg(folder));
    _temporary.setFileTemplate(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(target.fileName())));
    if (!_temporary.open())
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path),
                        _temporary.error() == QFileDevice::PermissionsError);
    _temporary_path = _temporary.fileName();
    // Closing does not delete the file; the writer opens it by its path.
    _temporary.close();
    // A temporary file is private to its owner; the finished workbook is an ordinary file.
    _temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                              QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

void ReplacingOutputFile::commit() {
    if (std::rename(QFile::encodeName(_temporary_path).constData(),
                    QFile::encodeName(_output_path).constData()) != 0) {
        // Read at once, before later calls can change errno.
        const int error = errno;
        throw FileError(QStringLiteral("Không thể ghi file: %1 (%2)")
                            .arg(_output_path, QString::fromLocal8Bit(std::strerror(error))),
                        error == EACCES || error == EPERM);
    }
    // Reached only after a successful rename; otherwise the temporary file is still removed with
    // this object.
    _temporary.setAutoRemove(false);
}
