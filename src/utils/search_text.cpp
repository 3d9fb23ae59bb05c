#include "utils/search_text.h"

QString escape_mongo_regex(const QString& text) {
    static const QString SPECIAL = QStringLiteral("\\.^$|?*+()[]{}");
    const QString trimmed = text.trimmed();
    QString escaped;
    escaped.reserve(trimmed.size() * 2);
    for (const QChar c : trimmed) {
        if (SPECIAL.contains(c))
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

QString fold_case(const QString& text) {
    QString folded = text.toCaseFolded();
    // Simple folding keeps these as one letter; full folding spells them out.
    folded.replace(QChar(0x00DF), QStringLiteral("ss"));
    folded.replace(QChar(0x1E9E), QStringLiteral("ss"));
    return folded;
}
