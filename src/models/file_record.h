#pragma once

#include "core/value.h"

#include <QString>

// What build_file_doc needs to remember one attachment.
struct FileDocFields {
    QString file_path;
    QString file_name;
    QString file_type;
    qint64 file_size = 0;
    QString center_id;    // empty: the record has no `center_id`
    QString uploaded_by;  // an account id as hex text; anything else is stored as null
    QString module;
    bool is_local = false;
    QString related_id;  // empty: no `related_id`
};

// One document of `files`, fields in their stored order. The times are the
// moment of building.
Document build_file_doc(const FileDocFields& fields);
