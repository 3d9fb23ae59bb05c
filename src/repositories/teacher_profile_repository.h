/*
 * Binds the shared profile repository to the teachers' collection and adds no queries.
 */
#pragma once

#include "repositories/profile_repository.h"

// The teacher profiles (`teacher_profiles`).
class TeacherProfileRepository : public ProfileRepository {
public:
    TeacherProfileRepository() : ProfileRepository(QStringLiteral("teacher_profiles")) {}
};
