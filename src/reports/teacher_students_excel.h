#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// Whether the teacher (a profile id) teaches the class: the trimmed id is not
// empty and equals the class's `teacher_id` or a non-empty entry of its
// `teacher_ids`, compared as text.
bool class_taught_by(const Document& classroom, const QString& teacher_id);

// One student of one of the teacher's classes.
struct TeacherStudentRow {
    QString full_name;
    QString date_of_birth;
    QString school_name;
    QString school_class;
    QString contact_phone;
    QString guardian_name;
    QString guardian_phone;
    QString class_name;  // the class's label with its period and finished mark
};

// Class id (hex text) to the class's student documents.
using StudentsByClass = std::map<QString, std::vector<Document>>;

// The students of the given classes that the teacher teaches, by class label
// and then full name (both case-folded); a student of two such classes is
// listed once for each.
std::vector<TeacherStudentRow> build_teacher_student_rows(const QString& teacher_id,
                                                          const std::vector<Document>& classes,
                                                          const StudentsByClass& students_by_class);

// A sheet title for a teacher's name that the workbook can hold and that
// differs from every title in `used`, compared case-folded since a workbook
// cannot hold two names that differ only in case; the title is added to
// `used`. Characters a title cannot hold become blanks, blanks collapse, the
// name is cut to 28 characters, and a repeated title gets " (2)", " (3)" …
// within 31 characters. A name with nothing left becomes "Giao vien".
QString safe_sheet_name(const QString& name, QStringList& used);

struct TeacherStudentsOptions {
    QString center_name{};
    QString period_label{};
    std::vector<Document> teachers{};  // one sheet each, in this order
    std::vector<Document> classes{};
    StudentsByClass students_by_class{};
};

// Writes one sheet per teacher listing the students of the teacher's classes.
// Creates the output's folder when missing, replaces an existing file only
// once the new one is complete, and returns the path. Throws FileError.
QString export_teacher_students_workbook(const QString& output_path, const TeacherStudentsOptions& options);
