#pragma once

#include "repositories/center_repository.h"

#include <QString>

// Center codes made unique against the stored centers. Quick entry and the
// import derive a code from the center's name; these keep it free of every
// other center's code. Database errors of the lookups reach the caller.

// The suggestion for the name (suggest_center_code with the fallback) when no
// center has it, else the suggestion numbered 2, 3, ... 999 (at most 16
// characters), the first that is free. When all are taken, "TT" and the Unix
// time in seconds modulo 10^8, not compared: the unique index still guards
// the insert.
QString allocate_unique_code(const CenterRepository& centers, const QString& name, const QString& fallback);

// The code trimmed and in upper case when it is a valid center code that no
// center has; otherwise a code allocated for the name (the cleaned code when
// the name is blank) with the fallback (the cleaned code when that is blank).
QString ensure_unique_code(const CenterRepository& centers, const QString& code, const QString& name,
                           const QString& fallback);
