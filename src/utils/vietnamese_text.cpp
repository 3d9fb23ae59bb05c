#include "utils/vietnamese_text.h"

#include <QChar>
#include <QList>

#include <algorithm>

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

// The canonical decomposition of one code point, all the way down. Its
// depth is fixed by the Unicode tables (a few levels), not by the text.
void decompose(char32_t code_point, QList<char32_t>& parts, int depth = 0) {
    if (depth < 8 && QChar::decompositionTag(code_point) == QChar::Canonical) {
        for (const uint part : QChar::decomposition(code_point).toUcs4())
            decompose(part, parts, depth + 1);
        return;
    }
    parts.append(code_point);
}

// Appends the letter without its marks. A letter whose decomposition holds
// no mark (a Hangul syllable) is kept whole. Each letter is decomposed on its
// own: normalizing the whole text takes quadratic time on long texts.
void append_without_marks(char32_t code_point, QString& out, QList<char32_t>& parts) {
    if (is_combining_mark(code_point))
        return;
    parts.clear();
    decompose(code_point, parts);
    if (std::none_of(parts.cbegin(), parts.cend(), is_combining_mark)) {
        out.append(QChar::fromUcs4(code_point));
        return;
    }
    for (const char32_t part : parts) {
        if (!is_combining_mark(part))
            out.append(QChar::fromUcs4(part));
    }
}

}  // namespace

QString strip_vietnamese(const QString& text) {
    if (text.isEmpty())
        return {};
    QString kept;
    kept.reserve(text.size());
    QList<char32_t> parts;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            kept.append(QChar(unit));
            continue;
        }
        if (unit == u'\u0111' || unit == u'\u0110') {
            kept.append(unit == u'\u0111' ? u'd' : u'D');
            continue;
        }
        char32_t code_point = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            code_point = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        append_without_marks(code_point, kept, parts);
    }
    return kept;
}
