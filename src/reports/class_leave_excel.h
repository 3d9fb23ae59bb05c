#pragma once

#include "core/value.h"

#include <QString>

#include <vector>

// The leave history of a class or a student as a workbook: one sheet
// "HV nghỉ học", a numbered row per leave record in the given order with its
// day, student, class, reason and notes, all as text (a missing field writes
// an empty cell). Creates missing folders and replaces an existing file only
// once the new one is complete. Returns the path; throws FileError when it
// cannot be written.
QString export_class_leaves_excel(const std::vector<Document>& rows, const QString& path);
