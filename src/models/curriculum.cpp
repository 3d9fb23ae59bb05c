/*
 * Turns typed or pasted curriculum data into documents for plans and their sessions. The line
 * parser and the session builder share default_session_label, so a label made from pasted text and
 * one filled in for a blank label read alike. Both builders start from scope_fields with the
 * center and branch, then add their own fields and leave out an owner, creator, class, plan or
 * file id that to_object_id cannot read. normalize_file_ids goes the other way and reads the file
 * ids back out of a session document.
 */
#include "models/curriculum.h"

#include "core/document_helpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QString default_session_label(int session_number) {
    return QStringLiteral("Buổi %1").arg(session_number);
}

QList<ParsedCurriculumLine> parse_curriculum_lines(const QString& text) {
    // The anchor keeps a "buổi" in the middle of a sentence from counting as a heading. Blanks and
    // the full stop are optional, so "buổi7 Ôn tập" also gives 7 and "Ôn tập".
    static const QRegularExpression NUMBERED(QStringLiteral("^buổi\\s*(\\d+)\\.?\\s*(.*)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QList<ParsedCurriculumLine> sessions;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        ParsedCurriculumLine session;
        const QRegularExpressionMatch numbered = NUMBERED.match(line);
        bool ok = false;
        // ok stays false both without a match and when the digits do not fit an int, so "Buổi
        // 99999999999" is kept whole as content instead of getting a wrong number.
        const int number = numbered.hasMatch() ? numbered.captured(1).toInt(&ok) : 0;
        if (ok) {
            session.session_number = number;
            session.content = numbered.captured(2).trimmed();
        } else {
            // Counts the lines kept so far, not the highest number seen: after "Buổi 7. A" a plain
            // "B" becomes session 2.
            session.session_number = int(sessions.size()) + 1;
            session.content = line;
        }
        session.label = default_session_label(session.session_number);
        sessions.push_back(session);
    }
    return sessions;
}

QStringList normalize_file_ids(const Document& session) {
    QStringList ids;
    const Array& listed = session[u"file_ids"].as_array();
    // The choice rests on the list having entries, not on their being usable: a list of nulls
    // gives no ids and does not fall back to `file_id`.
    if (!listed.empty()) {
        for (const Value& id : listed)
            if (const QString text = id.is_null() ? QString() : id.text(); !text.isEmpty())
                ids << text;
        return ids;
    }
    if (const QString single =
            session.value(u"file_id").is_null() ? QString() : session.value(u"file_id").text();
        !single.isEmpty())
        ids << single;
    return ids;
}

Document build_curriculum_plan_doc(const QString& center_id, const QString& name,
                                   const CurriculumPlanFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("name"), name.trimmed());
    doc.set(QStringLiteral("description"), fields.description.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    if (fields.teacher_profile_id)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(*fields.teacher_profile_id)))
            doc.set(QStringLiteral("teacher_profile_id"), *id);
    if (fields.created_by)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(*fields.created_by)))
            doc.set(QStringLiteral("created_by"), *id);
    return doc;
}

double curriculum_hours(const Value& value) {
    double hours = 0;
    if (value.is_number()) {
        hours = value.as_double();
    } else if (!value.is_null()) {
        bool ok = false;
        hours = value.text().trimmed().toDouble(&ok);
        if (!ok)
            hours = 0;
    }
    return std::isfinite(hours) ? std::max(0.0, hours) : 0.0;
}

Document build_curriculum_session_doc(const QString& center_id, int session_number,
                                      const CurriculumSessionFields& fields) {
    // The clamped number feeds both the field and the default label, so they agree: 0 is stored as
    // 1 with "Buổi 1".
    const int number = std::max(1, session_number);
    const QString label = fields.label.trimmed();
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("session_number"), number);
    doc.set(QStringLiteral("label"), label.isEmpty() ? default_session_label(number) : label);
    doc.set(QStringLiteral("content"), fields.content.trimmed());
    doc.set(QStringLiteral("hours"), curriculum_hours(fields.hours));
    for (const auto& [key, id] : {std::pair{QStringLiteral("class_id"), fields.class_id},
                                  std::pair{QStringLiteral("plan_id"), fields.plan_id}})
        if (id)
            if (const std::optional<ObjectId> oid = to_object_id(QStringView(*id)))
                doc.set(key, *oid);

    // Empty strings go first, so a list holding nothing else still lets the single `file_id` stand
    // in.
    QStringList texts;
    for (const QString& id : fields.file_ids)
        if (!id.isEmpty())
            texts << id;
    if (texts.isEmpty() && !fields.file_id.isEmpty())
        texts << fields.file_id;
    // Unreadable ids are dropped only after that fallback is settled, so a list of bad ids does
    // not bring `file_id` back.
    Array files;
    for (const QString& text : texts)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(text)))
            files.push_back(*id);
    // Without a readable id neither field is written. One file is stored under both fields,
    // several under `file_ids` alone.
    if (!files.empty()) {
        doc.set(QStringLiteral("file_ids"), files);
        if (files.size() == 1)
            doc.set(QStringLiteral("file_id"), files[0]);
    }
    return doc;
}
