#pragma once

#include "core/value.h"

#include <QString>

#include <utility>
#include <vector>

// Small field rules more than one kind of document shares.

inline bool is_ascii_letter_or_digit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The text of a value without surrounding blanks; empty for null.
inline QString trimmed_text(const Value& value) {
    return value.is_null() ? QString() : value.text().trimmed();
}

// True when key is one of the keys of a (key, label) table.
inline bool is_key_of(const std::vector<std::pair<QString, QString>>& table, const QString& key) {
    for (const auto& [k, label] : table)
        if (k == key)
            return true;
    return false;
}
