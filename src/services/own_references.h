#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

// An id that a caller hands in to name another document (the teacher of a
// class, the plan to attach, the student of a remark) must not name a
// document of another center. Without this a user could tie a record of its
// own center to another center's document, and copy or expose that document
// through it. An id that names nothing ties nothing and is left to the
// caller's own rules (older records keep ids of documents deleted since).

// How far a referenced document must lie in the actor's reach.
enum class ReferenceReach {
    CENTER,  // the document belongs to the actor's center
    // and, for an actor bound to a campus, it is not filed under another
    // campus (a document without a campus is the whole center's)
    CAMPUS,
};

// True when `id` names a document of `collection` outside the reach.
bool names_foreign_document(const ActorScope& actor, const QString& collection, const Value& id,
                            ReferenceReach reach = ReferenceReach::CENTER);

// True when some id of the list does; the documents are read in one query.
bool names_foreign_documents(const ActorScope& actor, const QString& collection, const QStringList& ids,
                             ReferenceReach reach = ReferenceReach::CENTER);

// The ids of a list value (ObjectIds or their text) as trimmed text, empty entries left out.
QStringList reference_ids(const Value& list);
