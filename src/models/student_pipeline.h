#pragma once

#include <QString>

#include <map>

// How far a prospect has come. A student's `pipeline_status` holds one of the
// built-in keys of STUDENT_PIPELINE_STATUSES or a label text: a center's own
// statuses have no key of their own, so the label is stored and shown as is.

// The built-in key -> label pairs.
std::map<QString, QString> built_in_pipeline_statuses();

// "Tiềm năng" for an empty value, a built-in key's label, else the value itself.
QString pipeline_status_label(const QString& stored);

// The trimmed text, or the default key when nothing is left.
QString normalize_pipeline_status(const QString& value);

// The built-in key whose key or label equals the text; empty when none.
// `ignore_case` compares case-folded, as typed spreadsheet cells need.
QString built_in_pipeline_key(const QString& text, bool ignore_case = false);
