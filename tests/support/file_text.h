#pragma once

#include <QFile>
#include <QString>

// The whole text of a file, or an empty text when it cannot be read.
inline QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
