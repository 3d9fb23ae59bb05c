#pragma once

#include "services/settings_service.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A center's own pipeline statuses: plain labels kept, in the order they were
// added, in one setting of the center. The list only grows.

// The center's labels, trimmed, without empty texts and repeats; none without
// a center or when the stored value is no list.
QStringList load_custom_pipeline_statuses(const SettingsService& settings, const QString& center_id);

// Adds the trimmed label unless it is empty, already listed or a built-in
// label, and returns the list after the call. The label goes into the stored
// list in one atomic step, so labels that other users add at the same moment
// are all kept. A failed write is not reported: the list is still returned
// with the label.
QStringList save_custom_pipeline_status(SettingsService& settings, const QString& center_id,
                                        const QString& label, const QString& actor_id = {},
                                        const QString& actor_name = {});

// (key, label) for a status picker: the built-in statuses, then (label, label)
// for each of the center's own.
std::vector<std::pair<QString, QString>> pipeline_status_choices(const SettingsService& settings,
                                                                 const QString& center_id);

// What a student form stores for the status chosen or typed: the key of a
// choice whose key or label it is; otherwise the text becomes a label of the
// center first and is stored as that label.
QString record_pipeline_status(SettingsService& settings, const QString& center_id, const QString& typed,
                               const QString& actor_id = {}, const QString& actor_name = {});
