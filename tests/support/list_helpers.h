#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <vector>

inline QStringList sorted(QStringList keys) {
    keys.sort();
    return keys;
}

// An array value holding the given documents.
inline Value list(std::initializer_list<Document> docs) {
    Array out;
    for (const Document& doc : docs)
        out.push_back(doc);
    return out;
}

// The text of one field ("name" unless told) of each document, in order.
inline QStringList names_of(const std::vector<Document>& docs, const char* field = "name") {
    QStringList out;
    for (const Document& doc : docs)
        out << doc[QString::fromLatin1(field)].text();
    return out;
}

// The "full_name" of each document, in order.
inline QStringList full_names_of(const std::vector<Document>& docs) {
    QStringList names;
    for (const Document& doc : docs)
        names << doc.string("full_name");
    return names;
}
