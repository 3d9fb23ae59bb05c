#pragma once

#include "core/value.h"

// The local settings file tesmora_config.json in the program folder: the
// per-installation choices (setup done, data folder, shortcuts, sidebar mode,
// theme). Every load reads the file anew; every save rewrites it whole.
class AppConfig {
public:
    // The settings map; empty for a missing, unreadable or malformed file.
    static Document load();
    // Merges the values into the loaded map and writes the main file, then
    // deletes the legacy file. Throws FileError when the main file cannot be written.
    static void save(const Document& values);
    static bool is_setup_completed();
    static void mark_setup_completed();
    static QString get_data_folder();

    static QString config_path();
    static QString legacy_config_path();
};
