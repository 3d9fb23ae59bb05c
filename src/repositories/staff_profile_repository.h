/*
 * Binds the shared profile finders to the collection that holds staff profiles.
 */
#pragma once

#include "repositories/profile_repository.h"

// The staff profiles (`staff_profiles`).
class StaffProfileRepository : public ProfileRepository {
public:
    StaffProfileRepository() : ProfileRepository(QStringLiteral("staff_profiles")) {}
};
