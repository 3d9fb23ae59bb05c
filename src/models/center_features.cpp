/*
 * Reads the center's `multi_campus` flag; both overloads share one check, and an absent field
 * means single-campus.
 */
#include "models/center_features.h"

bool is_multi_campus(const Document* center) {
    if (!center)
        return false;
    const Value* flag = center->find(u"multi_campus");
    return flag && flag->truthy();
}

bool is_multi_campus(const std::optional<Document>& center) {
    return is_multi_campus(center ? &*center : nullptr);
}
