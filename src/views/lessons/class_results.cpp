/*
 * Shows and saves the teacher's remark on one student, and exports one PNG result sheet per
 * student of a class. For a remark, open_student_remark runs the dialog, saves through the grade
 * service and then updates the caller's class row. An export asks for a folder, loads the
 * students, asks for confirmation, turns all data into self-contained jobs and then paints them on
 * a worker thread. The jobs are complete before the worker starts, so the thread needs no service.
 * Both halves meet in the class row's remarks, which the export prints.
 */
#include "views/lessons/class_results.h"

#include "diagnostics/logging.h"
#include "models/classroom.h"
#include "services/attendance_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/grade_service.h"
#include "views/data_folder_dialog.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <map>
#include <memory>

TESMORA_LOGGING_CATEGORY(lc_class_results, "tesmora.views.lessons")

namespace {

constexpr int LISTED_FILES = 12;
const QString REMARK_TITLE = QStringLiteral("Nhận xét");
const QString IMAGE_EXPORT_TITLE = QStringLiteral("Xuất ảnh");
// The class row's field that maps student ids to remark texts. Saving a remark writes it and
// building the image jobs reads it, so both have to use this one key.
const QString REMARKS_FIELD = QStringLiteral("grade_report_remarks");

// The student's own number wins; a blank one falls back to the first guardian. Later guardians are
// not tried, even when the first has no number, and the result is then empty.
QString student_phone(const Document& student) {
    const QString phone = student["contact_phone"].text().trimmed();
    if (!phone.isEmpty())
        return phone;
    const Array& guardians = student["guardians"].as_array();
    // The entry's type is checked before it is read as a document, so an empty list or an entry of
    // another kind ends in the empty result.
    if (!guardians.empty() && guardians[0].is_document())
        return guardians[0].as_document()["phone"].text().trimmed();
    return {};
}

}  // namespace

// --- StudentRemarkDialog ---------------------------------------------------

StudentRemarkDialog::StudentRemarkDialog(const QString& student_name, const QString& remark, bool read_only,
                                         QWidget* parent)
    : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Nhận xét — ") + student_name);
    setModal(true);
    setMinimumSize(520, 360);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(10);
    // The label is rich text for the bold name, so the name is escaped to keep characters such as
    // "<" literal.
    auto* who = new QLabel(QStringLiteral("Học viên: <b>%1</b>").arg(student_name.toHtmlEscaped()), this);
    who->setTextFormat(Qt::RichText);
    root->addWidget(who);
    _box = new QPlainTextEdit(remark, this);
    _box->setPlaceholderText(QStringLiteral("Chưa có nhận xét."));
    // The box starts locked for everybody, and only _start_editing unlocks it, so a remark cannot
    // be changed by accident while reading.
    _box->setReadOnly(true);
    root->addWidget(_box, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _edit = new QPushButton(QStringLiteral("Chỉnh sửa"), this);
    style_outline_button(_edit, 110);
    _save = new QPushButton(QStringLiteral("Lưu"), this);
    style_primary_button(_save, 100);
    _close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(_close, 100);
    buttons->addWidget(_edit);
    buttons->addWidget(_save);
    buttons->addWidget(_close);
    root->addLayout(buttons);
    // With this button hidden there is no way into _start_editing, so a read-only dialog never
    // offers the save button either.
    _edit->setVisible(!read_only);
    _save->setVisible(false);
    connect(_edit, &QPushButton::clicked, this, [this] { _start_editing(); });
    connect(_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    watch_unsaved_changes(_save);

    fit_dialog_to_window(this, parent);
}

QString StudentRemarkDialog::get_remark() const {
    return _box->toPlainText().trimmed();
}

void StudentRemarkDialog::_start_editing() {
    // Records that editing was begun, not that the text differs.
    _edited = true;
    _box->setReadOnly(false);
    // Opening the remark for editing is no change of it yet.
    unsaved_changes().mark_clean();
    _box->setFocus();
    _edit->hide();
    _save->show();
}

// Returns the trimmed remark only after a successful save. Closing the dialog, never starting to
// edit and a failed save all give nullopt and leave class_row untouched, so the caller can treat a
// value as proof that the remark was stored.
std::optional<QString> open_student_remark(QWidget* parent, GradeService& grades, const ActorScope& actor,
                                           const QString& class_id, Document& class_row,
                                           const QString& student_id, const QString& student_name,
                                           const QString& remark, bool read_only) {
    const QString name = student_name.trimmed().isEmpty() ? QStringLiteral("Học viên") : student_name;
    StudentRemarkDialog dialog(name, remark, read_only, parent);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted || !dialog.was_edited())
        return std::nullopt;
    // Saved even when unchanged: "Lưu" after "Chỉnh sửa" always writes.
    const QString text = dialog.get_remark();
    const ServiceResult result = grades.save_student_remark(actor, class_id, student_id, text);
    // Checked before the class row is changed, so the screen's copy never shows a remark that the
    // service refused.
    if (!result.ok) {
        show_warning(parent, REMARK_TITLE, result.message);
        return std::nullopt;
    }
    // The remarks are copied, changed for this one student and put back whole, which keeps the
    // other students' remarks. An emptied remark is stored as empty text, not removed.
    Document remarks = class_row[REMARKS_FIELD].as_document();
    remarks.set(student_id, text);
    class_row.set(REMARKS_FIELD, remarks);
    show_info(parent, REMARK_TITLE, QStringLiteral("Đã lưu nhận xét."));
    return text;
}

// --- Result images ---------------------------------------------------------

std::vector<ResultImageJob> build_result_image_jobs(const ActorScope& actor, const QString& class_id,
                                                    const QString& class_name, const Document& class_row,
                                                    const QString& teacher_name,
                                                    const std::vector<Document>& students,
                                                    const QString& folder) {
    // A center that is not found becomes an empty document, which leads to the fallback name
    // below.
    const Document center = CenterService().get_center(actor.center_id).value_or(Document{});
    QString center_name = center["name"].text().trimmed();
    if (center_name.isEmpty())
        center_name = QStringLiteral("Tesmora");
    // The class screen shows "—" for an unknown teacher. That sign is for the header only, so the
    // sheet gets an empty name.
    const QString teacher =
        teacher_name.trimmed() == QStringLiteral("—") ? QString() : teacher_name.trimmed();
    const Document& remarks = class_row[REMARKS_FIELD].as_document();

    // Built once for the whole class. Without a report the jobs are still made, only without grade
    // labels, scores, average, school year and semester.
    const std::optional<ClassGradeReport> report = GradeService().build_class_grade_report(actor, class_id);
    // Holds pointers into report->rows, so the report must stay alive and unchanged while the map
    // is used. Should an id occur twice, emplace keeps the first row.
    std::map<QString, const GradeReportRow*> report_rows;
    QStringList labels;
    if (report) {
        for (const GradeReportRow& row : report->rows)
            report_rows.emplace(row.student_id, &row);
        for (int i = 0; i < int(report->entries.size()); ++i) {
            const GradeReportEntry& entry = report->entries[size_t(i)];
            // Takes the grade name, else the label, else a numbered title: a third column with
            // neither becomes "Cột 3".
            labels << (!entry.grade_name.isEmpty() ? entry.grade_name
                       : !entry.label.isEmpty()    ? entry.label
                                                   : QStringLiteral("Cột %1").arg(i + 1));
        }
    }
    // The class's sessions are read once and copied into every job, which also carries the
    // student's id.
    const std::vector<Document> sessions = AttendanceService().list_sessions(actor, class_id);
    const QString class_part = safe_filename(class_name);

    std::vector<ResultImageJob> jobs;
    for (int i = 0; i < int(students.size()); ++i) {
        const Document& student = students[size_t(i)];
        const QString id = student["_id"].text();
        // A blank name is replaced by the student's place in the list, so the fourth becomes
        // "HS_4" on the sheet and in the file name.
        QString name = student["full_name"].text().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("HS_%1").arg(i + 1);

        StudentResultImageOptions options;
        options.center_name = center_name;
        options.class_name = class_name;
        options.student_name = name;
        options.teacher_name = teacher;
        options.grade_labels = labels;
        QString report_remark;
        // A student absent from the report keeps the class's grade labels but gets no scores and
        // no average.
        if (const auto row = report_rows.find(id); row != report_rows.end()) {
            for (const GradeReportScore& score : row->second->scores)
                options.grade_scores.push_back(Value(score.score));
            if (row->second->average)
                options.grade_average = Value(*row->second->average);
            report_remark = row->second->remark;
        }
        options.attendance_sessions = sessions;
        options.student_id = id;
        const QString class_remark = remarks[id].text().trimmed();
        // The class row's remark comes first, as it includes those just saved on the screen; the
        // report's remark is used only when that one is blank.
        options.remark = !class_remark.isEmpty() ? class_remark : report_remark.trimmed();
        options.contact_phone = student_phone(student);
        options.school_name = student["school_name"].text();
        options.date_of_birth = Value(student["date_of_birth"].text());
        if (report) {
            options.school_year = report->school_year;
            options.semester = report->semester;
        }
        options.center_logo_path = center["logo_path"].text();
        if (const std::optional<QDate> joined = student_class_join_as_date(class_row, id, &student))
            options.enrolled_from = Value(joined->toString(QStringLiteral("dd/MM/yyyy")));

        // The third student's file is "03_", the class, "_" and the name. The number keeps files
        // apart when two students share a name, and has at least two digits so that up to 99 files
        // sort in list order.
        const QString file = QStringLiteral("%1_%2_%3.png")
                                 .arg(i + 1, 2, 10, QLatin1Char('0'))
                                 .arg(class_part, safe_filename(name));
        // The options are moved because they hold whole lists; they must not be read after this
        // line.
        jobs.push_back({QDir(folder).filePath(file), name, std::move(options)});
    }
    return jobs;
}

// With 15 of 16 images written, the text has a "15/16" heading, twelve file names and a closing
// "…". With twelve or fewer, every name is listed and the "…" is left out.
QString result_images_summary(const QStringList& written, int total) {
    QStringList lines{
        QStringLiteral("Đã lưu %1/%2 ảnh (mỗi học viên 1 file):").arg(written.size()).arg(total)};
    for (int i = 0; i < std::min(int(written.size()), LISTED_FILES); ++i)
        lines << QStringLiteral("• ") + QFileInfo(written[i]).fileName();
    if (written.size() > LISTED_FILES)
        lines << QStringLiteral("…");
    return lines.join(u'\n');
}

namespace {

// Paints and writes the sheets on a worker thread; the window keeps painting
// and the progress box's "Hủy" stops before the next student. The worker is
// joined before this returns.
QStringList write_result_images(QWidget* parent, const std::vector<ResultImageJob>& jobs) {
    QProgressDialog progress(QStringLiteral("Đang xuất ảnh kết quả…"), QStringLiteral("Hủy"), 0,
                             int(jobs.size()), parent);
    progress.setWindowTitle(QStringLiteral("Xuất ảnh kết quả"));
    progress.setWindowModality(Qt::WindowModal);
    // Shows the box at once; by default Qt waits a few seconds before a progress dialog appears.
    progress.setMinimumDuration(0);
    progress.setValue(0);

    // Set on the window's thread and read by the worker, hence atomic. A sheet already being
    // painted is finished first.
    std::atomic<bool> stop{false};
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&stop] { stop = true; });
    // Only the worker appends to this list, and it is read here only after wait(), so it needs no
    // lock.
    QStringList written;
    QProgressDialog* box = &progress;
    std::unique_ptr<QThread> worker(QThread::create([&jobs, &written, &stop, box] {
        for (int i = 0; i < int(jobs.size()) && !stop; ++i) {
            const ResultImageJob& job = jobs[size_t(i)];
            // Each sheet is caught on its own: a failure is logged and the next student follows.
            // An exception leaving the thread's function would end the whole program.
            try {
                written << export_student_result_image(job.path, job.options);
            } catch (const std::exception& error) {
                qCWarning(lc_class_results(), "Export student result image failed: %s (%s)",
                          qUtf8Printable(job.student_name), error.what());
            }
            // Widgets may be touched only on their own thread, so the update is queued to the box.
            // It counts failed sheets too, so the bar still reaches the end.
            QMetaObject::invokeMethod(
                box, [box, i] { box->setValue(i + 1); }, Qt::QueuedConnection);
        }
    }));
    QEventLoop loop;
    // Connected before the start and queued, so a worker that ends before exec() begins still
    // stops the loop; a direct quit at that point would be lost.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start(QThread::LowPriority);
    loop.exec();
    // The finished signal comes slightly before the thread has really ended. Destroying a running
    // QThread is fatal, and the worker still refers to locals of this function.
    worker->wait();
    // Progress updates still queued must not reach the box once it is gone.
    QCoreApplication::removePostedEvents(box);
    progress.close();
    return written;
}

}  // namespace

// Returns the paths written. The list is empty when the user cancels the folder or the question,
// when the class has no students, or when no image was produced.
QStringList export_class_result_images(QWidget* parent, const ActorScope& actor, const QString& class_id,
                                       const QString& class_name, const Document& class_row,
                                       const QString& teacher_name) {
    const QString folder =
        choose_data_folder(parent, QStringLiteral("Chọn thư mục lưu ảnh kết quả học viên"), QString());
    if (folder.isEmpty())
        return {};
    const std::vector<Document> students = ClassroomService().get_class_students(actor, class_id, true);
    if (students.empty()) {
        show_warning(parent, IMAGE_EXPORT_TITLE, QStringLiteral("Lớp chưa có học viên."));
        return {};
    }
    // The count is inserted first and the folder last, so a "%2" inside the folder's path is not
    // taken for a marker.
    const QString question = QStringLiteral(
                                 "Sẽ xuất %1 ảnh PNG (mỗi học viên 1 ảnh),\n"
                                 "gồm: bảng điểm · điểm danh · nhận xét giáo viên.\n\n"
                                 "Thư mục:\n%2\n\nTiếp tục?")
                                 .arg(students.size())
                                 .arg(folder);
    if (!confirm(parent, QStringLiteral("Xuất ảnh kết quả"), question))
        return {};

    const std::vector<ResultImageJob> jobs =
        build_result_image_jobs(actor, class_id, class_name, class_row, teacher_name, students, folder);
    // Blocks until the worker has finished, which keeps jobs alive while the thread reads them by
    // reference.
    const QStringList written = write_result_images(parent, jobs);
    if (written.isEmpty())
        show_warning(parent, IMAGE_EXPORT_TITLE,
                     QStringLiteral("Không xuất được ảnh nào. Kiểm tra dữ liệu lớp."));
    else
        show_info(parent, QStringLiteral("Xuất ảnh thành công"),
                  result_images_summary(written, int(students.size())));
    return written;
}
