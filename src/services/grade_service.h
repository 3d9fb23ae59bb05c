#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/grade_formula.h"
#include "models/grade_report.h"
#include "reports/grade_templates.h"
#include "repositories/classroom_repository.h"
#include "repositories/grade_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/service_result.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// One column of a multi-column save: its name and its records.
struct GradeColumnInput {
    QString grade_name;
    std::vector<Document> records;  // student_id, score, note
};

struct GradeImportOptions {
    // The user agreed to import a file written for a class of another name.
    bool confirm_other_class = false;
};

// An import's answer. When the file names another class and that was not
// confirmed, nothing is saved, `needs_confirmation` is set and the message
// asks the question.
struct GradeImportResult : ServiceResult {
    bool needs_confirmation = false;
};

// The days of grade columns as format_grade_date writes them, each written
// once however many columns share it.
class GradeDayTexts {
public:
    QString text_of(const Value& grade_date);

private:
    std::map<qint64, QString> _by_instant;
    QHash<QString, QString> _by_text;  // days stored as text
};

// The grade book: the one reader and writer of the grade columns and of the
// class's average formula and teacher remarks. Reads are limited to the
// classes the actor may see (empty answers otherwise); changes also need the
// grades or classes page, which the group administrator never has.
class GradeService {
public:
    GradeService() = default;

    std::vector<Document> list_classes(const ActorScope& actor, const QString& school_year = {},
                                       const QString& semester = {}) const;
    std::optional<Document> get_class(const ActorScope& actor, const QString& class_id) const;
    // The class's active students.
    std::vector<Document> get_class_students(const ActorScope& actor, const QString& class_id) const;
    // The same for many classes in one read: class id text to its active
    // students, for the classes of the list that the actor may see.
    std::map<QString, std::vector<Document>> get_classes_students(const ActorScope& actor,
                                                                  const std::vector<Document>& classes) const;
    // The class's newest 200 columns: newest day first, then name, then newest creation.
    std::vector<Document> list_entries(const ActorScope& actor, const QString& class_id) const;
    // A column of a class the actor may see; nothing otherwise.
    std::optional<Document> get_entry(const ActorScope& actor, const QString& entry_id) const;

    // Without an entry id, the class's column of that day and trimmed name
    // takes the records (a new column when there is none); with one, that
    // column of the class takes name, day and records. Records replace the
    // column's records whole. The result's id is the column's.
    ServiceResult save_entry(const ActorScope& actor, const QString& class_id, const QString& grade_name,
                             const Value& grade_date, const std::vector<Document>& records,
                             const QString& notes = {}, const QString& entry_id = {});
    // save_entry per column, in order, on one day; the result's count is the
    // number saved, and it succeeds when one was.
    ServiceResult save_multi_entries(const ActorScope& actor, const QString& class_id,
                                     const Value& grade_date, const std::vector<GradeColumnInput>& columns);

    // Reads a filled grade template (either layout) and saves its column(s),
    // matching rows to the class's active students by name, else by phone.
    GradeImportResult import_from_excel(const ActorScope& actor, const QString& class_id, const QString& path,
                                        const GradeImportOptions& options = {});
    GradeImportResult import_from_excel_multi(const ActorScope& actor, const QString& class_id,
                                              const QString& path, const GradeImportOptions& options = {});
    // The same for a file already read (read_grade_upload), so that the
    // reading can run off the window's thread and a confirmed second call
    // does not read the file again.
    GradeImportResult import_upload(const ActorScope& actor, const QString& class_id,
                                    const GradeUpload& upload, const GradeImportOptions& options = {});

    // The class's formula, aligned to its current columns; the default
    // formula for a class the actor may not see.
    GradeFormula get_grade_formula(const ActorScope& actor, const QString& class_id) const;
    ServiceResult save_grade_formula(const ActorScope& actor, const QString& class_id,
                                     const GradeFormula& formula);
    // Student id text to the average under the class's formula.
    std::map<QString, std::optional<double>> compute_averages(const ActorScope& actor,
                                                              const QString& class_id,
                                                              const std::vector<Document>& students,
                                                              const std::vector<Document>& columns) const;
    struct ScoreMatrix {
        std::vector<Document> students;
        std::vector<Document> columns;
    };
    ScoreMatrix build_score_matrix(const ActorScope& actor, const QString& class_id) const;

    // The first record of the student in the column, its score as text
    // ("8.0"); empty without one.
    static QString score_for_student(const Document& column, const QString& student_id);
    // "dd/mm/yyyy"; text that names no day gives its first ten characters.
    static QString format_grade_date(const Value& value);
    // The trimmed name, a line break and the day in parentheses.
    static QString short_column_header(const Document& column);
    static QString column_header(const Document& column) { return short_column_header(column); }

    QString get_student_remark(const ActorScope& actor, const QString& class_id,
                               const QString& student_id) const;
    // Changes only this student's remark, so remarks saved at the same time
    // by others stay. An empty remark is kept as empty text.
    ServiceResult save_student_remark(const ActorScope& actor, const QString& class_id,
                                      const QString& student_id, const QString& remark);

    std::optional<ClassGradeReport> build_class_grade_report(const ActorScope& actor,
                                                             const QString& class_id) const;
    // The reports of the visible active classes of the term (or the one given).
    GradeReportSummary build_grade_reports(const ActorScope& actor, const QString& school_year = {},
                                           const QString& semester = {}, const QString& class_id = {}) const;

private:
    // Why the actor may not change grades; nothing when it may.
    std::optional<QString> _change_refused(const ActorScope& actor, const QString& refusal) const;
    std::vector<Document> _entries_of(const Document& classroom) const;
    GradeFormula _formula_of(const Document& classroom, const std::vector<Document>& columns) const;
    ClassGradeReport _report_of(const Document& classroom, const std::vector<Document>& students,
                                const std::vector<Document>& columns, const QString& teacher_name,
                                GradeDayTexts& days) const;
    // The reports of classes the actor may see, reading each collection once.
    GradeReportSummary _reports_of(const std::vector<Document>& classes) const;

    GradeRepository _repo;
    ClassroomRepository _class_repo;
    TeacherProfileRepository _teacher_profiles;
    ClassroomService _classes;
    AuditService _audit;
};
