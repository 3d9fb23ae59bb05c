#pragma once

#include <QString>
#include <QStringList>

// The school years and terms that filter combos offer: the built-in lists
// (SCHOOL_YEARS, SEMESTERS) followed by what each center added, each entry
// once, trimmed.

inline const QString CUSTOM_SCHOOL_YEARS_KEY = QStringLiteral("custom_school_years");
inline const QString CUSTOM_SEMESTERS_KEY = QStringLiteral("custom_semesters");

QStringList get_school_years(const QString& center_id = {});
QStringList get_semesters(const QString& center_id = {});

// Stores the center's additions under the settings key (audited by the
// settings service); a failure is not reported.
void save_custom_term(const QString& key, const QString& center_id, const QStringList& values);

// Adds the trimmed text to the center's additions when it is not empty and
// not listed yet (built-in or added), in one atomic step on the stored list
// so an addition another user makes meanwhile is kept; returns the full
// list. When the addition cannot be stored, `error` (when given) gets the
// message to show.
QStringList add_school_year(const QString& center_id, const QString& text, QString* error = nullptr);
QStringList add_semester(const QString& center_id, const QString& text, QString* error = nullptr);
