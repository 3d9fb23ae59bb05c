#pragma once

#include "access/actor_scope.h"
#include "reports/student_import_excel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ClassroomService;
class StudentService;

// A parsed row to import and the active classes chosen for it.
struct StudentImportItem {
    StudentImportRow row{};
    QStringList class_ids{};
    // The day the student joins those classes (dd/mm/yyyy); empty means today.
    QString join_day{};
    // The file the row was read from (student_import_file_key); empty when
    // the rows come from nowhere that can be read again.
    QString file_key{};
};

// Names a workbook by the rows read from it, so a run restarted on the same
// file (saved again or not) knows the rows an earlier run created; a file
// whose rows differ in any cell is another file.
QString student_import_file_key(const QList<StudentImportRow>& rows);

struct StudentImportRowOutcome {
    int excel_row = 0;
    // A student was created for the row in this run.
    bool imported = false;
    // The row's student was already there (an earlier run stopped after it):
    // nothing was created, its classes were joined again.
    bool already_imported = false;
    QString student_id{};
    // Why the row was not imported.
    QString message{};
    QStringList joined_class_ids{};
    QStringList class_errors{};
};

struct StudentImportRun {
    // One per row handled, in the order given; rows after a cancel are absent.
    std::vector<StudentImportRowOutcome> rows{};
    int created = 0;
    int enrolled = 0;
    bool cancelled = false;
};

// Rows done and all rows; answering false stops the run before the next row.
using StudentImportProgress = std::function<bool(qint64 done, qint64 total)>;

// Creates one student per valid row and joins the chosen classes. Each student
// created keeps the key of its file and row; a row whose key a student in the
// actor's scope already carries was imported by an earlier, interrupted run
// of the same file and is not created again, so a run can be restarted on the
// same rows. Nothing else makes a row "already imported": two children of one
// name, or a row and an existing namesake, stay two students. Rows with parse
// errors are skipped. Safe to run off the GUI
// thread with services made for that thread; a storage error reaches the
// caller, with every row done before it stored.
StudentImportRun import_student_rows(const ActorScope& actor, StudentService& students,
                                     ClassroomService& classes, const std::vector<StudentImportItem>& items,
                                     const StudentImportProgress& progress = {});
