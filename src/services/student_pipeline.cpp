/*
 * Keeps a center's own pipeline labels next to the built-in statuses and turns what a user typed
 * into the value to store. Loading cleans the stored list, and the save, the picker and the
 * recording of a typed status all build on that cleaned list. For a center label the key and the
 * label are the same text.
 */
#include "services/student_pipeline.h"

#include "access/permissions.h"
#include "models/student_pipeline.h"

QStringList load_custom_pipeline_statuses(const SettingsService& settings, const QString& center_id) {
    if (center_id.isEmpty())
        return {};
    const Value stored = settings.get_setting(SETTINGS_CUSTOM_PIPELINE_KEY, center_id);
    QStringList labels;
    for (const Value& element : stored.as_array()) {
        const QString label = element.text().trimmed();
        // Stored texts " A ", "", "A" and "B" give A and B. The comparison is case-sensitive, so
        // "a" and "A" would both stay.
        if (!label.isEmpty() && !labels.contains(label))
            labels << label;
    }
    return labels;
}

QStringList save_custom_pipeline_status(SettingsService& settings, const QString& center_id,
                                        const QString& label, const QString& actor_id,
                                        const QString& actor_name) {
    const QString trimmed = label.trimmed();
    QStringList labels = load_custom_pipeline_statuses(settings, center_id);
    if (trimmed.isEmpty() || labels.contains(trimmed))
        return labels;
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES) {
        if (status.label == trimmed)
            return labels;
    }
    settings.add_to_setting_list(SETTINGS_CUSTOM_PIPELINE_KEY, trimmed, center_id, actor_id, actor_name);
    // Added to the local copy, since the list was loaded before the write.
    labels << trimmed;
    return labels;
}

std::vector<std::pair<QString, QString>> pipeline_status_choices(const SettingsService& settings,
                                                                 const QString& center_id) {
    std::vector<std::pair<QString, QString>> choices;
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES)
        choices.emplace_back(status.key, status.label);
    for (const QString& label : load_custom_pipeline_statuses(settings, center_id))
        choices.emplace_back(label, label);
    return choices;
}

QString record_pipeline_status(SettingsService& settings, const QString& center_id, const QString& typed,
                               const QString& actor_id, const QString& actor_name) {
    const QString value = normalize_pipeline_status(typed);
    // Built-in statuses come first, so they win over a center label with the same text, and their
    // key is returned even when the label was typed.
    for (const auto& [key, label] : pipeline_status_choices(settings, center_id)) {
        if (value == key || value == label)
            return key;
    }
    save_custom_pipeline_status(settings, center_id, value, actor_id, actor_name);
    return value;
}
