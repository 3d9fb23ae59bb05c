#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The payload of a center snapshot calls each collection by a key; the key is
// the collection's name except for `curriculum_sessions`. This table is the
// only place that knows the mapping, and its order is the order in which a
// snapshot is collected, stored and pulled through the gateway.
struct BackupKeyCollection {
    QString key;
    QString collection;
};

extern const QList<BackupKeyCollection> BACKUP_KEY_TO_COLLECTION;

// "center" followed by the payload keys, in the table's order: the names that
// the gateway pull asks for one by one.
extern const QStringList SYNC_COLLECTIONS;

// The collection of a payload key; empty for an unknown key.
QString collection_for_backup_key(QStringView key);
// The payload key of a collection; empty for a collection the payload does not carry.
QString backup_key_for_collection(QStringView collection);
