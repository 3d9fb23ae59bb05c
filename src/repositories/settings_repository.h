#pragma once

#include "repositories/base_repository.h"

// Key-value settings: one record per key and center; a record without a
// center (null) belongs to the whole deployment. A center id that is no valid
// id reads and writes the deployment-wide record of the key.
class SettingsRepository : public BaseRepository {
public:
    SettingsRepository();

    std::optional<Document> get_setting(const QString& key, const QString& center_id = {}) const;
    // The record's `value`; null when there is no record.
    Value get_value(const QString& key, const QString& center_id = {}) const;
    // Updates the record's value, or inserts a new record; returns its id as text.
    QString set_value(const QString& key, const Value& value, const QString& center_id = {});
    // Adds the item to the record's list value in one atomic step, so an item
    // another workstation added meanwhile is kept. False when there is no
    // record or its value is no list: nothing was written then.
    bool add_to_list(const QString& key, const Value& item, const QString& center_id = {});
};
