#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QString>

#include <functional>
#include <vector>

class GradeService;
class QWidget;

// The two workbook actions that every grade window offers: writing the
// import template for the class's active students and reading a filled one
// back into the class.

// Writes the template to the path, for the class name and students; throws
// what the writer throws.
using GradeTemplateWriter = std::function<void(const QString& path, const QString& class_name,
                                               const std::vector<Document>& students)>;

// "Tải mẫu Excel": refuses a class without active students, asks where to
// save and reports the writer's outcome. True when a file was written.
bool save_grade_template(QWidget* parent, GradeService& service, const ActorScope& actor,
                         const QString& class_id, const QString& class_name,
                         const GradeTemplateWriter& writer);

enum class GradeImportLayout { ANY, MULTI_ONLY };

// "Import Excel": asks for the workbook and imports it. A file written for
// another class is imported only after the user agrees. The service's answer
// is shown under `success_title` or "Lỗi". True when columns were saved.
bool import_grade_workbook(QWidget* parent, GradeService& service, const ActorScope& actor,
                           const QString& class_id, GradeImportLayout layout, const QString& success_title);
