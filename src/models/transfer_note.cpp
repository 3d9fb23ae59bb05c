#include "models/transfer_note.h"

#include <QRegularExpression>

namespace {

bool is_token_key(const QString& key) {
    for (const auto& [token, label] : TRANSFER_NOTE_TOKENS)
        if (token == key)
            return true;
    return false;
}

}  // namespace

QStringList normalize_transfer_note_parts(const Value& parts) {
    QStringList given;
    if (parts.is_array()) {
        for (const Value& part : parts.as_array())
            given.append(part.text());
    } else if (parts.is_string()) {
        static const QRegularExpression SEPARATORS(QStringLiteral("[,|;]"));
        given = parts.as_string().split(SEPARATORS);
    }
    QStringList cleaned;
    for (const QString& part : given) {
        const QString key = part.trimmed();
        if (is_token_key(key) && !cleaned.contains(key))
            cleaned.append(key);
    }
    return cleaned.isEmpty() ? DEFAULT_TRANSFER_NOTE_PARTS : cleaned;
}
