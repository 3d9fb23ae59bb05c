/*
 * Takes the user through two workbook jobs, one question or message at a time, and leaves with
 * false at the first step that is cancelled or fails. Saving collects the students before asking
 * for a path, then hands both to a writer that the caller supplies. Importing separates reading
 * from storing: the workbook becomes an upload once, and that same upload can go to the service
 * twice if the user has to agree to something first.
 */
#include "views/learning/grade_file_actions.h"

#include "services/grade_service.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/busy_work.h"
#include "widgets/file_picker.h"
#include "widgets/message_box.h"

#include <exception>

namespace {

const QString XLSX_FILTER = QStringLiteral("Excel (*.xlsx)");

}  // namespace

bool save_grade_template(QWidget* parent, GradeService& service, const ActorScope& actor,
                         const QString& class_id, const QString& class_name,
                         const GradeTemplateWriter& writer) {
    const std::vector<Document> students = service.get_class_students(actor, class_id);
    // Checked before the path question, so nobody names a file that would have no rows.
    if (students.empty()) {
        show_warning(parent, ERROR_TITLE, QStringLiteral("Lớp chưa có học viên."));
        return false;
    }
    const QString path =
        choose_xlsx_save_path(parent, QStringLiteral("Lưu file mẫu Excel"),
                              QStringLiteral("MauDiem_") + class_name + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return false;
    try {
        writer(path, class_name, students);
    } catch (const std::exception& error) {
        show_warning(parent, ERROR_TITLE,
                     QStringLiteral("Không tạo được file mẫu: ") + QString::fromUtf8(error.what()));
        return false;
    }
    show_info(parent, QStringLiteral("Thành công"), QStringLiteral("Đã lưu file mẫu:\n") + path);
    return true;
}

bool import_grade_workbook(QWidget* parent, GradeService& service, const ActorScope& actor,
                           const QString& class_id, GradeImportLayout layout, const QString& success_title) {
    const QString path =
        FileChooserSeam::get_open_file_name(parent, QStringLiteral("Chọn file Excel điểm"), {}, XLSX_FILTER);
    if (path.isEmpty())
        return false;
    // The file is read once, off the window's thread; the saving and the
    // question about another class's file come after, on this thread.
    const bool multi_only = layout == GradeImportLayout::MULTI_ONLY;
    // The job holds the path by reference, which works because this call hands back the finished
    // upload before the path goes out of scope.
    const GradeUpload upload =
        run_busy_for<GradeUpload>(parent, QStringLiteral("Đang đọc file Excel…"),
                                  [&path, multi_only] { return read_grade_upload(path, multi_only); });
    const auto run = [&](const GradeImportOptions& options) {
        return service.import_upload(actor, class_id, upload, options);
    };
    GradeImportResult result = run({});
    if (result.needs_confirmation) {
        if (!confirm(parent, QStringLiteral("Xác nhận"), result.message))
            return false;
        // The second answer replaces the question, so the closing message reports the import
        // itself.
        result = run({.confirm_other_class = true});
    }
    return show_result(parent, result, success_title, ERROR_TITLE);
}
