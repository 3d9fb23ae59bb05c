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

QString to_nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

QString fold_case(const QString& text) {
    QString folded = to_nfc(text).toCaseFolded();
    // Simple folding keeps these as one letter; full folding spells them out.
    folded.replace(QChar(0x00DF), QStringLiteral("ss"));
    folded.replace(QChar(0x1E9E), QStringLiteral("ss"));
    // Folding spells a few letters as a base and a mark: compose again, so
    // each folded text has one form.
    return to_nfc(folded);
}
