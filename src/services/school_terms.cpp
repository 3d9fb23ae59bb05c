/*
 * Builds the school year and semester lists by merging built-in constants with the additions a
 * center keeps in its settings. Reading goes through load_custom and then merge_terms; adding goes
 * through add_term, which writes one entry and reads the list again. Nothing is cached here, so
 * each call sees the settings as they are at that moment. When the settings cannot be read, the
 * built-in entries still come back.
 */
#include "services/school_terms.h"

#include "access/permissions.h"
#include "diagnostics/logging.h"
#include "services/settings_service.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_terms, "tesmora.services.terms")

namespace {

// The first occurrence wins and order is kept: {"A", "B"} with {" B ", "", "C"} gives A, B, C. The
// comparison is case-sensitive, so "hk" and "HK" are two entries.
QStringList merge_terms(const QStringList& built_in, const QStringList& added) {
    QStringList merged;
    for (const QStringList* list : {&built_in, &added})
        for (const QString& entry : *list)
            if (const QString term = entry.trimmed(); !term.isEmpty() && !merged.contains(term))
                merged << term;
    return merged;
}

// The center's additions; nothing without a center, for a setting that is
// no list, or when the settings cannot be read.
QStringList load_custom(const QString& key, const QString& center_id) {
    if (center_id.isEmpty())
        return {};
    try {
        const Value stored = SettingsService().get_setting(key, center_id);
        if (!stored.is_array())
            return {};
        QStringList values;
        // Null and blank entries are dropped; the rest keep their outer spaces, which merge_terms
        // trims.
        for (const Value& entry : stored.as_array())
            if (const QString text = entry.is_null() ? QString() : entry.text(); !text.trimmed().isEmpty())
                values << text;
        return values;
    } catch (const std::exception& e) {
        qCWarning(lc_terms, "Reading %s failed: %s", qUtf8Printable(key), e.what());
        return {};
    }
}

QStringList add_term(const QString& key, const QStringList& built_in, const QString& center_id,
                     const QString& text, QString* error) {
    const QString term = text.trimmed();
    const QStringList current = merge_terms(built_in, load_custom(key, center_id));
    // A blank or already listed term ends here, with no write, no audit entry and `error`
    // untouched.
    if (term.isEmpty() || current.contains(term))
        return current;
    // Never the list read a moment ago written back whole: that would drop
    // a term another user added in between.
    const ServiceResult stored = SettingsService().add_to_setting_list(key, term, center_id);
    if (!stored.ok) {
        qCWarning(lc_terms, "Adding to %s failed: %s", qUtf8Printable(key), qUtf8Printable(stored.message));
        if (error)
            *error = stored.message;
    }
    // Read again rather than appended to `current`, so the answer includes what others added
    // meanwhile and, after a failed write, does not show the term as if it were stored.
    return merge_terms(built_in, load_custom(key, center_id));
}

}  // namespace

QStringList get_school_years(const QString& center_id) {
    return merge_terms(SCHOOL_YEARS, load_custom(CUSTOM_SCHOOL_YEARS_KEY, center_id));
}

QStringList get_semesters(const QString& center_id) {
    return merge_terms(SEMESTERS, load_custom(CUSTOM_SEMESTERS_KEY, center_id));
}

// Replaces the whole stored list with the values as given; trimming and removing duplicates happen
// in merge_terms when the list is read.
void save_custom_term(const QString& key, const QString& center_id, const QStringList& values) {
    Array stored;
    for (const QString& value : values)
        stored.push_back(value);
    try {
        SettingsService().set_setting(key, stored, center_id);
    } catch (const std::exception& e) {
        qCWarning(lc_terms, "Saving %s failed: %s", qUtf8Printable(key), e.what());
    }
}

QStringList add_school_year(const QString& center_id, const QString& text, QString* error) {
    return add_term(CUSTOM_SCHOOL_YEARS_KEY, SCHOOL_YEARS, center_id, text, error);
}

QStringList add_semester(const QString& center_id, const QString& text, QString* error) {
    return add_term(CUSTOM_SEMESTERS_KEY, SEMESTERS, center_id, text, error);
}
