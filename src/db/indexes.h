#pragma once

#include "db/database.h"

#include <QString>

#include <vector>

// The indexes the program keeps on the server, created at every online start.

struct IndexStep {
    QString collection;
    // Empty keys mark the place of the curriculum-session migration.
    IndexModel index;
};

// Every index, in creation order.
const std::vector<IndexStep>& index_steps();

// Keys written as the table of indexes writes them: "field" (ascending) or
// "a asc, b desc".
SortSpec parse_index_keys(const QString& text);

// Creates the index set on the database in order. A step that fails with
// anything but a lost connection is logged (collection and index) and the
// others still run; afterwards a DatabaseError names the failed indexes.
// ConnectionFailure and AuthenticationFailed end the run at once.
void create_index_set(Database& db);

// On `class_curriculum_sessions`: drops the old and the two current session
// number indexes, then creates "curriculum_class_session_unique" (class_id,
// session_number; documents with a class_id) and
// "curriculum_plan_session_unique" (plan_id, session_number; documents with a
// plan_id), both unique. Returns the names of the indexes that failed.
QStringList _migrate_curriculum_session_indexes(Database& db);
