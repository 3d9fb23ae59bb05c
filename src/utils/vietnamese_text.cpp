#include "utils/vietnamese_text.h"

#include <QChar>

namespace {

bool is_combining_mark(char32_t code_point) {
    switch (QChar::category(code_point)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString strip_vietnamese(const QString& text) {
    if (text.isEmpty())
        return {};
    QString replaced = text;
    replaced.replace(u'\u0111', u'd').replace(u'\u0110', u'D');
    const QList<uint> decomposed = replaced.normalized(QString::NormalizationForm_D).toUcs4();
    QString kept;
    kept.reserve(decomposed.size());
    for (const uint code_point : decomposed) {
        if (!is_combining_mark(code_point))
            kept.append(QChar::fromUcs4(code_point));
    }
    return kept.normalized(QString::NormalizationForm_C);
}
