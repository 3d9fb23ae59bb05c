#pragma once

#include "core/value.h"

#include <QString>

// One entry of `audit_logs`: who did what, in which module, for which center.
// `user_id` is null for an empty or invalid id; `data` is an empty map when
// none is given; `center_id` is present only when a center id is given (null
// when it is invalid).
Document build_audit_doc(const QString& user_id, const QString& user_name, const QString& action,
                         const QString& module, const Document& data = {}, const QString& center_id = {});
