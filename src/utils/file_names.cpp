#include "utils/file_names.h"

QString windows_safe_file_name(const QString& text, int max_length, const QString& fallback) {
    static const QString FORBIDDEN = QStringLiteral("<>:\"/\\|?*");
    QString safe;
    for (const QChar c : text.trimmed())
        if (!FORBIDDEN.contains(c) && c.unicode() >= 0x20 && c.unicode() != 0x7F)
            safe += c;
    safe = safe.left(max_length);
    return safe.isEmpty() ? fallback : safe;
}
