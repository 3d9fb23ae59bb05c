/*
 * Finds a center code that no stored center uses. `ensure_unique_code` keeps a usable code and
 * otherwise turns to `allocate_unique_code`, which tries the suggestion, then numbered forms, then
 * a code made from the time. Nothing is reserved, so a code can still be taken before the insert.
 */
#include "services/center_codes.h"

#include "core/date_time.h"
#include "models/center.h"

namespace {

constexpr int MAX_NUMBERED_CODE_LENGTH = 16;
constexpr int LAST_NUMBER = 999;
constexpr qint64 TIME_CODE_MODULUS = 100000000;

}  // namespace

QString allocate_unique_code(const CenterRepository& centers, const QString& name, const QString& fallback) {
    const QString base = suggest_center_code(name, fallback);
    if (!centers.code_exists(base))
        return base;
    // Numbering starts at 2 because the bare suggestion counts as the first.
    for (int number = 2; number <= LAST_NUMBER; ++number) {
        const QString candidate = QString(base + QString::number(number)).left(MAX_NUMBERED_CODE_LENGTH);
        if (!centers.code_exists(candidate))
            return candidate;
    }
    // At 1712345678 seconds the remainder is 12345678, so the number adds at most eight digits.
    const qint64 seconds = DateTime::now_utc().msecs() / 1000;
    return DEFAULT_CENTER_CODE + QString::number(seconds % TIME_CODE_MODULUS);
}

QString ensure_unique_code(const CenterRepository& centers, const QString& code, const QString& name,
                           const QString& fallback) {
    const QString cleaned = normalize_center_code(code);
    if (is_valid_center_code(cleaned) && !centers.code_exists(cleaned))
        return cleaned;
    return allocate_unique_code(centers, name.trimmed().isEmpty() ? cleaned : name,
                                fallback.trimmed().isEmpty() ? cleaned : fallback);
}
