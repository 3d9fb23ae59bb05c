#pragma once

#include "db/database.h"

#include <QString>

#include <optional>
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

// On `class_curriculum_sessions`: keeps "curriculum_class_session_unique"
// (class_id, session_number; documents with a class_id) and
// "curriculum_plan_session_unique" (plan_id, session_number; documents with a
// plan_id), both unique. An index already stored as wanted is left alone; one
// stored otherwise (or the older class_id_1_session_number_1) is dropped and
// built again, and when that fails the old definition is put back. Returns
// the names of the indexes that could not be brought in line.
QStringList _migrate_curriculum_session_indexes(Database& db);

// An index as a store lists it, as the model that makes the same index: keys,
// name, unique, sparse and partial filter. Nothing when the index has more
// than a model can carry (a key that is not a plain direction, such as text,
// hashed or geo keys, or another option such as an expiry or a collation):
// `why` then says what.
std::optional<IndexModel> index_model_of(const Document& listed, QString* why = nullptr);

// Whether a listed index is the one the model makes (keys in order with their
// directions, unique, sparse and partial filter).
bool same_index_definition(const Document& listed, const IndexModel& wanted);
