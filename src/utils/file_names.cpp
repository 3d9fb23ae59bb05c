/*
 * Makes text fit for use as a file name, by dropping refused characters and by cutting to a length
 * in UTF-16 units or in UTF-8 bytes.
 */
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

QString cut_to_utf8_bytes(const QString& text, qsizetype max_bytes) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char16_t unit = text[end].unicode();
        const bool pair =
            QChar::isHighSurrogate(unit) && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        // Examples: a takes 1 byte, đ 2, ệ 3 and a surrogate pair 4; an unpaired surrogate is
        // counted as 3.
        const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + width > max_bytes)
            break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    return end == text.size() ? text : text.left(end);
}
