/*
 * Translates between the pipeline status a student stores and the label shown, by walking
 * STUDENT_PIPELINE_STATUSES. Text matching no built-in status is treated as a center's own label
 * and passed through.
 */
#include "models/student_pipeline.h"

#include "access/permissions.h"
#include "utils/search_text.h"

std::map<QString, QString> built_in_pipeline_statuses() {
    std::map<QString, QString> statuses;
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES)
        statuses.emplace(status.key, status.label);
    return statuses;
}

QString pipeline_status_label(const QString& stored) {
    // Trimming serves only the blank test; other text is compared and returned as stored.
    const QString value = stored.trimmed().isEmpty() ? DEFAULT_STUDENT_PIPELINE_STATUS : stored;
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES) {
        if (status.key == value)
            return status.label;
    }
    return value;
}

QString normalize_pipeline_status(const QString& value) {
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? DEFAULT_STUDENT_PIPELINE_STATUS : trimmed;
}

QString built_in_pipeline_key(const QString& text, bool ignore_case) {
    const auto same = [ignore_case](const QString& a, const QString& b) {
        return ignore_case ? fold_case(a) == fold_case(b) : a == b;
    };
    // Key and label are tried together per status, so the earliest matching status wins.
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES) {
        if (same(text, status.key) || same(text, status.label))
            return status.key;
    }
    return {};
}
