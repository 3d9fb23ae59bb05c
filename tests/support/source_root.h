#pragma once

#include "config/settings.h"

#include <QString>

#include <optional>

// A development run whose source folder (where the "mau" templates are
// looked up) is `path`; the real source and packaging come back after.
class ScopedSourceRoot {
public:
    explicit ScopedSourceRoot(const QString& path) {
        set_frozen_runtime_override(false);
        set_source_root_override(path);
    }
    ~ScopedSourceRoot() {
        set_source_root_override({});
        set_frozen_runtime_override(std::nullopt);
    }
    ScopedSourceRoot(const ScopedSourceRoot&) = delete;
    ScopedSourceRoot& operator=(const ScopedSourceRoot&) = delete;
};
