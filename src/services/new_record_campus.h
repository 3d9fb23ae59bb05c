#pragma once

#include "access/actor_scope.h"

#include <QString>

#include <optional>

// The campus a record that the actor creates is filed under. An actor bound
// to a campus (or a group administrator looking at one) always files on
// that campus, whatever the caller asks for, so the new record is one it
// can see. Anyone else files on the campus asked for, which must be a campus
// of the actor's own center, or on none when none is asked for. Nothing
// comes back when the campus asked for is not one of the center's.
std::optional<QString> campus_for_new_record(const ActorScope& actor, const QString& requested);
