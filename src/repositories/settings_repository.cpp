/*
 * Stores and reads settings by the pair of key and center. Every method finds its record through
 * the same lookup, so reads and writes agree on which record an id means. A write updates the
 * record that lookup finds and inserts one only when there is none.
 */
#include "repositories/settings_repository.h"

#include "core/date_time.h"
#include "core/document_helpers.h"

namespace {

// Empty text gives null, which in a MongoDB filter also matches records that lack the field.
Value center_value(const QString& center_id) {
    if (center_id.isEmpty())
        return {};
    return to_object_id(QStringView(center_id));
}

}  // namespace

SettingsRepository::SettingsRepository() : BaseRepository(QStringLiteral("settings")) {}

std::optional<Document> SettingsRepository::get_setting(const QString& key, const QString& center_id) const {
    return find_one(
        Document{{QStringLiteral("key"), key}, {QStringLiteral("center_id"), center_value(center_id)}});
}

Value SettingsRepository::get_value(const QString& key, const QString& center_id) const {
    const std::optional<Document> doc = get_setting(key, center_id);
    return doc ? (*doc)[u"value"] : Value();
}

QString SettingsRepository::set_value(const QString& key, const Value& value, const QString& center_id) {
    if (const std::optional<Document> existing = get_setting(key, center_id)) {
        const Value id = (*existing)[u"_id"];
        update(id, Document{{QStringLiteral("value"), value}});
        return id.text();
    }
    // One reading of the clock serves both fields, so a new record starts with equal times.
    const DateTime now = DateTime::now_utc();
    Document doc{
        {QStringLiteral("key"), key},
        {QStringLiteral("value"), value},
        {QStringLiteral("center_id"), center_value(center_id)},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
    };
    return insert(doc);
}

bool SettingsRepository::add_to_list(const QString& key, const Value& item, const QString& center_id) {
    const std::optional<Document> existing = get_setting(key, center_id);
    // $addToSet fails on a value that is not an array, so such a record is turned away first.
    if (!existing || !(*existing)[u"value"].is_array())
        return false;
    // An item equal to one already in the list is not added again.
    return _update_atomically(
        (*existing)[u"_id"].as_object_id(), {},
        Document{{QStringLiteral("$addToSet"), Document{{QStringLiteral("value"), item}}}},
        Document{{QStringLiteral("value"), Array{}}});
}
