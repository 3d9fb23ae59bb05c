#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <vector>

// Campuses of a multi-campus center. For now only the listing that the
// sidebar and the account screens read; the rest of the branch rules come
// with the centers and branches screens.
class BranchService {
public:
    // The branches the actor may choose from: none without a center; a
    // campus-bound owner, administrator or branch manager sees that campus
    // alone (none when it is missing); everyone else every branch of the
    // center, active or not, by name, at most 500. Errors of the read reach
    // the caller.
    std::vector<Document> list_branches(const ActorScope& actor) const;
};
