#pragma once

#include "core/value.h"

#include <QString>

// A campus of a multi-campus center (`branches`). Documents of other
// collections point to it with `branch_id`; they keep that id when the campus
// is deleted. Fields in the order build_branch_doc writes them: created_at,
// updated_at, center_id, name, code, address, phone, manager_name, is_active.

// A campus code as it is stored and compared: trimmed and in upper case, so
// "ab" and "AB" are the same code.
QString normalize_branch_code(const QString& code);

// A new campus of the center, not yet stored; texts trimmed, the code
// through normalize_branch_code.
Document build_branch_doc(const QString& center_id, const QString& name, const QString& code,
                          const QString& address = {}, const QString& phone = {},
                          const QString& manager_name = {}, bool is_active = true);
