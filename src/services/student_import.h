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
};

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

// Creates one student per valid row and joins the chosen classes. A row whose
// student already exists in the actor's scope with the same name, student
// code, date of birth and contact phone is taken as imported by an earlier,
// interrupted run and not created again, so a run can be restarted on the
// same rows. Rows with parse errors are skipped. Safe to run off the GUI
// thread with services made for that thread; a storage error reaches the
// caller, with every row done before it stored.
StudentImportRun import_student_rows(const ActorScope& actor, StudentService& students,
                                     ClassroomService& classes, const std::vector<StudentImportItem>& items,
                                     const StudentImportProgress& progress = {});
