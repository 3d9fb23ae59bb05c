/*
 * Builds an $or of two or three conditions on one field, one for each stored form of a date.
 */
#include "core/date_range_filter.h"

#include <QDate>
#include <QStringList>

Document date_range_filter(const QString& field, const DateTime& from, const DateTime& to) {
    const QDate first = from.to_qdatetime().date();
    const QDate end = to.to_qdatetime().date();
    const QString iso = QStringLiteral("yyyy-MM-dd");
    // ISO text sorts in date order, so plain text bounds work. They carry the day only: a time of
    // day in from or to affects just the datetime condition.
    Array forms{Document{{field, Document{{QStringLiteral("$gte"), from}, {QStringLiteral("$lt"), to}}}},
                Document{{field, Document{{QStringLiteral("$gte"), first.toString(iso)},
                                          {QStringLiteral("$lt"), end.toString(iso)}}}}};
    // Four spellings a day keep the list to 248 texts at most.
    if (first.daysTo(end) <= 62) {
        QStringList texts;
        for (QDate day = first; day < end; day = day.addDays(1))
            for (const QString& d : {QStringLiteral("dd"), QStringLiteral("d")})
                for (const QString& m : {QStringLiteral("MM"), QStringLiteral("M")}) {
                    const QString text = day.toString(d + u'/' + m + QStringLiteral("/yyyy"));
                    // 5 March gives four spellings, from 05/03 to 5/3; for 15 December all four
                    // coincide and one is kept.
                    if (!texts.contains(text))
                        texts << text;
                }
        Array typed;
        for (const QString& text : texts)
            typed.push_back(text);
        if (!typed.empty())
            forms.push_back(Document{{field, Document{{QStringLiteral("$in"), typed}}}});
    }
    return Document{{QStringLiteral("$or"), forms}};
}
