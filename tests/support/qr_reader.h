#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

// The text of the QR code in the picture, as a phone's reader would see it.
// Needs `zbarimg` (Debian package zbar-tools, installed by scripts/setup.sh);
// without it the calling test fails.
inline QString decode_qr(const QString& image_path) {
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), image_path});
    if (!reader.waitForStarted(10'000)) {
        ADD_FAILURE() << "zbarimg is missing: install zbar-tools (scripts/setup.sh)";
        return {};
    }
    reader.waitForFinished(30'000);
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}
