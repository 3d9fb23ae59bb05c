#pragma once

#include "access/actor_scope.h"

#include <QString>
#include <QStringList>

// Whether the actor's account holds one of the menu pages. A role holds the
// pages of its row; STAFF holds the pages stored on its account, which is
// read again, since a scope read from an account whose role is missing or
// unknown also says STAFF and holds nothing.
bool actor_holds_any_page(const ActorScope& actor, const QStringList& keys);
