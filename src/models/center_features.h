#pragma once

#include "core/value.h"

#include <optional>

// A center with several campuses: one is given and its `multi_campus` is set
// (truthy). Nothing is single-campus.
bool is_multi_campus(const Document* center);
bool is_multi_campus(const std::optional<Document>& center);
