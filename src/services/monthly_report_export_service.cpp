/*
 * Builds a folder tree of workbooks for one month by running stages in a fixed order: three steps
 * per class, then the business journal, then the stock reports. The class steps go through
 * guarded_export, which turns a standard exception into a logged and counted error so the
 * remaining classes still run, while such an exception in the journal or stock stage ends the run
 * with a failed result. Cancellation is polled between classes and stages, and files already
 * written stay on disk. The free functions narrow data to the month by date and turn class names
 * into folder names that are unique through a set shared over the run.
 */
#include "services/monthly_report_export_service.h"

#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/attendance.h"
#include "models/grade_formula.h"
#include "models/schedule_slot.h"
#include "reports/attendance_excel.h"
#include "reports/education_journal.h"
#include "reports/grade_report_excel.h"
#include "reports/stock_reports.h"
#include "reports/teaching_log_excel.h"
#include "repositories/attendance_repository.h"
#include "services/center_scope.h"
#include "services/page_rights.h"
#include "utils/display_dates.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_month_package, "tesmora.services.reports")

namespace {

// Besides naming the folder of all classes, this text stands in for a class whose name is blank,
// both as its folder name and in its workbooks.
const QString CLASSES_DIR = QStringLiteral("Lớp");
const QString JOURNAL_DIR = QStringLiteral("Sổ nhật ký kinh doanh giáo dục");
const QString STOCK_DIR = QStringLiteral("Báo cáo về kho");
constexpr int FOLDER_NAME_MAX = 80;

// Compiled on first use and then shared. The groups are day, month and year in that order, so
// display_date reads them back in reverse for QDate.
const QRegularExpression& display_date_pattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    return pattern;
}

std::optional<QDate> display_date(const QString& text) {
    const QRegularExpressionMatch match = display_date_pattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern only checks digits, so QDate has to reject days that do not exist: "5/3/2025"
    // gives 5 March 2025, while "31/2/2025" matches the pattern but gives nothing.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Tries the displayed d/m/yyyy form first, then an ISO date with time, then a plain ISO date. Text
// that fits none of them gives nothing, and in_month then leaves the entry out.
std::optional<QDate> grade_day(const QString& raw) {
    const QString text = raw.trimmed();
    if (const std::optional<QDate> shown = display_date(text))
        return shown;
    QString iso = text;
    // The UTC mark is rewritten as an explicit zero offset, so the parsed moment is not taken for
    // local time in the check below.
    if (iso.endsWith(u'Z'))
        iso = iso.chopped(1) + QStringLiteral("+00:00");
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // A moment without an offset keeps the calendar day it was written with; one with an offset is
    // counted on its UTC day. So "2025-04-01T02:00:00+07:00" is 19:00 UTC on 31 March and falls in
    // March, not April.
    if (moment.isValid())
        return moment.timeSpec() == Qt::LocalTime ? moment.date() : moment.toUTC().date();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// A missing date belongs to no month, so undated grades and receipts drop out without a separate
// check.
bool in_month(const std::optional<QDate>& date, int month, int year) {
    return date && date->month() == month && date->year() == year;
}

// The file written, counted; any error is logged with the class and counted.
struct ClassStep {
    // A printf-style format that must hold exactly two %s, first for the class name and then for
    // the error text, because guarded_export passes those two strings in that order.
    const char* failure_format;
    int* files;
    int* errors;
};

// The step's callable returns true when it wrote a file and false when there was nothing to write,
// which counts neither as a file nor as an error. Only exceptions derived from std::exception are
// absorbed here; another type would end the whole export.
template <typename Write>
void guarded_export(const ClassStep& step, const QString& class_name, Write&& write) {
    try {
        if (write())
            ++*step.files;
    } catch (const std::exception& error) {
        ++*step.errors;
        qCWarning(lc_month_package, step.failure_format, qUtf8Printable(class_name), error.what());
    }
}

void write_text_file(const QString& path, const QString& text) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written file under the final name. Failure is thrown to reach the catch
    // of the calling stage.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("Không ghi được file %1").arg(path).toStdString());
}

}  // namespace

QString package_class_folder_name(const QString& class_name, QSet<QString>& used) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // A blank name takes the default, so two unnamed classes in one package get "Lớp" and "Lớp_2".
    QString name = class_name.trimmed().isEmpty() ? CLASSES_DIR : class_name.trimmed();
    for (QChar& ch : name)
        if (forbidden.contains(ch))
            ch = u'_';
    name.replace(blanks, QStringLiteral(" "));
    qsizetype start = 0;
    qsizetype end = name.size();
    // Dots and blanks are stripped together because they can alternate at the ends, and Windows
    // does not keep them at the end of a folder name. This runs after white space was collapsed,
    // so only plain blanks need testing.
    while (start < end && (name[start] == u' ' || name[start] == u'.'))
        ++start;
    while (end > start && (name[end - 1] == u' ' || name[end - 1] == u'.'))
        --end;
    name = name.mid(start, end - start).left(FOLDER_NAME_MAX);
    // Reached when the name was made of dots and blanks only, such as "...", which the blank check
    // at the top does not catch.
    if (name.isEmpty())
        name = QStringLiteral("Lop");
    QString folder = name;
    // Numbering starts at 2 because the first class keeps the bare name. With "Toán 6/7" given
    // twice, the folders are "Toán 6_7" and "Toán 6_7_2". The caller has to pass the same set for
    // the whole package, or names could repeat.
    for (int suffix = 2; used.contains(folder); ++suffix)
        folder = name + QStringLiteral("_%1").arg(suffix);
    used.insert(folder);
    return folder;
}

std::optional<ClassGradeReport> grade_report_for_month(const ClassGradeReport& report, int month, int year) {
    // Works on a copy, so the full report stays untouched, and fields that are not rebuilt below
    // carry over as they were.
    ClassGradeReport kept = report;
    kept.entries.clear();
    QSet<QString> kept_ids;
    for (const GradeReportEntry& entry : report.entries) {
        if (!in_month(grade_day(entry.grade_date), month, year))
            continue;
        kept.entries.push_back(entry);
        kept_ids.insert(entry.entry_id);
    }
    if (kept.entries.empty())
        return std::nullopt;
    for (GradeReportRow& row : kept.rows) {
        // Scores are indexed by entry id so that they can be laid out again in the order of the
        // kept columns. If a row holds two scores for one entry, the later one wins.
        QHash<QString, GradeReportScore> by_entry;
        for (const GradeReportScore& score : row.scores)
            by_entry.insert(score.entry_id, score);
        row.scores.clear();
        double sum = 0;
        int counted = 0;
        for (const GradeReportEntry& entry : kept.entries) {
            // A student without a score for a kept column gets a blank one, so a row has one cell
            // per column in the same order and the cells stay under their headings.
            const GradeReportScore score =
                by_entry.value(entry.entry_id, GradeReportScore{entry.entry_id, entry.grade_name, {}});
            // Only text that reads as a number enters the mean; a blank or a remark stays visible
            // in its cell but is not counted as zero. Scores of 8, blank and 7 give 15 / 2 = 7.5,
            // not 5.
            if (const std::optional<double> value = read_score_text(score.score)) {
                sum += *value;
                ++counted;
            }
            row.scores.push_back(score);
        }
        // A row without a numeric score gets no average at all, which also avoids a division by
        // zero.
        row.average = counted > 0 ? std::optional<double>(round_score(sum / counted)) : std::nullopt;
    }
    return kept;
}

// Unlike grade_day, this accepts only the d/m/yyyy form; a receipt date written in ISO form is
// treated as undated and left out.
bool receipt_in_month(const Document& receipt, int month, int year) {
    return in_month(display_date(field_text(receipt, u"receipt_date").trimmed()), month, year);
}

ServiceResult MonthlyReportExportService::export_month_package(const ActorScope& actor,
                                                               const QString& output_dir,
                                                               const MonthPackageOptions& options) {
    // These checks come before the first folder is created, so a refused request leaves nothing on
    // disk.
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    const int month = options.month;
    const int year = options.year;
    if (month < 1 || month > 12)
        return ServiceResult::failure(QStringLiteral("Tháng không hợp lệ."));
    if (!actor_holds_any_page(actor, {QStringLiteral("reports")}))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền xuất báo cáo."));

    // A center that cannot be read does not stop the export; it goes on with an empty document in
    // place of the center's.
    const Document center = _centers.get_center(actor.center_id).value_or(Document{});
    const QString center_name = field_text(center, u"name");
    const QString mm = two_digits(month);
    // For March 2025 this is "03/2025", used in titles and messages, while folder and file names
    // join the two parts with an underscore because a slash would split the path.
    const QString period = mm + u'/' + QString::number(year);

    const QDir root(QDir(output_dir).filePath(QStringLiteral("Bao_cao_T%1_%2").arg(mm).arg(year)));
    // Creating the three subfolders also creates the root above them, and folders left from an
    // earlier run are accepted. A failure is thrown out of this method rather than returned as a
    // result, so the caller must be ready for an exception.
    for (const QString& sub : {CLASSES_DIR, JOURNAL_DIR, STOCK_DIR})
        if (!QDir().mkpath(root.filePath(sub)))
            throw std::runtime_error(
                QStringLiteral("Không tạo được thư mục %1").arg(root.filePath(sub)).toStdString());
    const QDir classes_dir(root.filePath(CLASSES_DIR));

    const std::vector<Document> classes = _classes.list_classes(actor);
    QHash<QString, QString> teacher_names;
    // Inactive teachers are read too, so a class whose teacher has since been deactivated still
    // shows the name.
    for (const Document& teacher : _teachers.list_teachers(actor, {.branch_id = {}, .active_only = false}))
        teacher_names.insert(field_text(teacher, u"_id"), field_text(teacher, u"full_name"));

    // One stage per class plus the journal and the stock. With 5 classes the total is 7: classes
    // report 0 to 4, the journal 5 and the stock 6, so the progress number never reaches the
    // total.
    const int stages = int(classes.size()) + 2;
    const auto report = [&](int done, const QString& label) {
        if (options.progress)
            options.progress(done, stages, label);
    };
    // Cancelling is returned as a failure, but with the path filled in so the caller can still
    // point to the files written so far.
    const auto cancelled_result = [&] {
        ServiceResult result = ServiceResult::failure(
            QStringLiteral("Đã hủy xuất báo cáo tháng %1. Các file đã xuất vẫn ở trong:\n%2")
                .arg(period, QDir::toNativeSeparators(root.path())));
        result.path = root.path();
        return result;
    };
    const auto is_cancelled = [&] { return options.cancelled && options.cancelled(); };

    int files = 0;
    int errors = 0;
    // Lives outside the loop because folder names have to be unique across the classes of the
    // package.
    QSet<QString> used_folders;
    const AttendanceRepository attendance_sessions;
    for (size_t index = 0; index < classes.size(); ++index) {
        if (is_cancelled())
            return cancelled_result();
        const Document& classroom = classes[index];
        const QString class_id = field_text(classroom, u"_id");
        const QString class_name =
            trimmed_field(classroom, u"name").isEmpty() ? CLASSES_DIR : field_text(classroom, u"name");
        const QString folder = classes_dir.filePath(package_class_folder_name(class_name, used_folders));
        // The folder is made before it is known whether the class has anything to export, so a
        // class without data is left with an empty one.
        QDir().mkpath(folder);
        report(int(index), QStringLiteral("Đang xuất lớp «%1»…").arg(class_name));
        const QString teacher_name = teacher_names.value(field_text(classroom, u"teacher_id"));

        // Read once for both workbooks; every session of the class, as a
        // month long ago may lie behind the screens' newest sessions.
        std::optional<std::vector<Document>> month_sessions;
        std::optional<std::vector<Document>> slot_docs;
        const auto sessions_of_month = [&]() -> const std::vector<Document>& {
            if (!month_sessions)
                month_sessions =
                    filter_sessions_by_month(attendance_sessions.find_by_class(class_id, 0), month, year);
            return *month_sessions;
        };
        const auto slots_of_class = [&]() -> const std::vector<Document>& {
            if (!slot_docs)
                slot_docs = _schedule.list_slots(actor, class_id);
            return *slot_docs;
        };

        guarded_export({"Teaching log export failed for %s: %s", &files, &errors}, class_name, [&] {
            const std::vector<Document> lessons = _curriculum.list_sessions(actor, class_id, false);
            // Lessons of the curriculum are the only condition here: with lessons but no sessions
            // in the month, the log is still written.
            if (lessons.empty())
                return false;
            TeachingLogItem item{build_teaching_log_rows(lessons, sessions_of_month(), slots_of_class()),
                                 class_name, teacher_name};
            export_teaching_logs(
                QDir(folder).filePath(QStringLiteral("so_theo_doi_day_hoc.xlsx")),
                {.logs = {std::move(item)}, .template_path = {}, .center_name = center_name});
            return true;
        });
        guarded_export({"Attendance export failed for %s: %s", &files, &errors}, class_name, [&] {
            const std::vector<Document>& sessions = sessions_of_month();
            if (sessions.empty())
                return false;
            std::vector<Document> students = _attendance.get_class_students(actor, class_id, true);
            if (students.empty())
                return false;
            AttendanceClassExport item;
            item.class_name = class_name;
            item.students = std::move(students);
            // Copied, not moved, because the vector belongs to the cache shared by the steps of
            // this class.
            item.sessions = sessions;
            item.classroom = classroom;
            item.teacher_name = teacher_name;
            item.curriculum_name = _curriculum.get_attached_plan_name(actor, class_id);
            item.schedule_text = format_schedule_summary(slots_of_class());
            export_attendance_classes(QDir(folder).filePath(QStringLiteral("diem_danh.xlsx")), {item},
                                      {.template_path = {}, .one_sheet_per_class = true});
            return true;
        });
        guarded_export({"Grade export failed for %s: %s", &files, &errors}, class_name, [&] {
            const std::optional<ClassGradeReport> full = _grades.build_class_grade_report(actor, class_id);
            if (!full)
                return false;
            // The report is built over the class's whole history and narrowed afterwards, so
            // averages are worked out again from the month's columns instead of being taken from
            // the full report.
            const std::optional<ClassGradeReport> of_month = grade_report_for_month(*full, month, year);
            if (!of_month)
                return false;
            export_reports_by_class(QDir(folder).filePath(QStringLiteral("diem_so.xlsx")), {*of_month},
                                    center_name);
            return true;
        });
    }

    if (is_cancelled())
        return cancelled_result();
    report(int(classes.size()), QStringLiteral("Đang xuất sổ nhật ký kinh doanh giáo dục…"));
    try {
        ListBillsOptions bill_options;
        bill_options.year = year;
        bill_options.include_completed = true;
        // The journal adds up a whole period, so the listing is asked for without its usual cut;
        // completed bills are included for the same reason.
        bill_options.limit = EVERY_DOCUMENT;
        std::vector<Document> bills = _tuition.list_bills(actor, bill_options);
        std::erase_if(bills, [&](const Document& bill) {
            // The query selects by year only, so the month range is applied here. For a March
            // package, bills of months 1, 2 and 3 stay and month 4 goes; a missing or unreadable
            // month becomes 0 and is dropped.
            const qint64 start = read_whole_number(bill.value(u"month")).value_or(0);
            return start < 1 || start > month;
        });
        const std::vector<JournalEntry> entries = merge_journal_entries({
            build_journal_entries_from_bills(bills),
            build_journal_entries_from_issues(_stock.all_issues(actor), {.year = year, .month_to = month}),
            build_journal_entries_from_refunds(
                _adjustments.list_adjustments(actor, {.year = year, .month = {}, .limit = EVERY_DOCUMENT}),
                {.year = year, .month_to = month}),
        });
        const QDir journal_dir(root.filePath(JOURNAL_DIR));
        if (entries.empty()) {
            // A text note explains why the folder holds no workbook. It is not added to the file
            // count.
            write_text_file(
                journal_dir.filePath(QStringLiteral("README.txt")),
                QStringLiteral("Không có học phí đã thu hoặc bán hàng từ tháng 01 đến tháng %1.\n")
                    .arg(period));
        } else {
            JournalExportOptions journal;
            journal.rows = entries;
            journal.center = center;
            journal.year = year;
            export_education_journal_combined(
                journal_dir.filePath(QStringLiteral("so_nhat_ky_giao_duc_%1_den_T%2.xlsx").arg(year).arg(mm)),
                journal);
            ++files;
        }
    } catch (const std::exception& error) {
        qCWarning(lc_month_package, "Journal export failed: %s", error.what());
        // Unlike a class step, a failed journal ends the run here, so the stock reports are not
        // attempted.
        ServiceResult result =
            ServiceResult::failure(QStringLiteral("Lỗi xuất sổ nhật ký: ") + QString::fromUtf8(error.what()));
        result.path = root.path();
        return result;
    }

    if (is_cancelled())
        return cancelled_result();
    report(int(classes.size()) + 1, QStringLiteral("Đang xuất báo cáo kho…"));
    try {
        const QDir stock_dir(root.filePath(STOCK_DIR));
        // Product stock is the state at the time of export, whatever month is chosen, and the
        // title says so. Only the receipts below are limited to the month.
        export_inventory_products(stock_dir.filePath(QStringLiteral("ton_kho_san_pham.xlsx")),
                                  _stock.all_products(actor), center_name,
                                  QStringLiteral("Tồn kho tại thời điểm xuất — Tháng %1").arg(period));
        ++files;
        std::vector<Document> receipts = _stock.all_receipts(actor);
        std::erase_if(receipts,
                      [&](const Document& receipt) { return !receipt_in_month(receipt, month, year); });
        // Written even when no receipt falls in the month, so the stock stage adds two files
        // whenever it succeeds.
        export_inventory_receipts(
            stock_dir.filePath(QStringLiteral("phieu_nhap_kho_T%1_%2.xlsx").arg(mm).arg(year)), receipts,
            center_name, QStringLiteral("Tháng %1").arg(period));
        ++files;
    } catch (const std::exception& error) {
        qCWarning(lc_month_package, "Inventory export failed: %s", error.what());
        ServiceResult result = ServiceResult::failure(QStringLiteral("Lỗi xuất báo cáo kho: ") +
                                                      QString::fromUtf8(error.what()));
        result.path = root.path();
        return result;
    }

    // The count covers workbooks only. Two classes with three workbooks each, a journal and the
    // two stock files give 6 + 1 + 2 = 9.
    QStringList lines{
        errors == 0
            ? QStringLiteral("Đã xuất báo cáo tháng %1 vào:").arg(period)
            : QStringLiteral("Báo cáo tháng %1 chưa xuất đủ; các file đã xuất nằm trong:").arg(period),
        QDir::toNativeSeparators(root.path()),
        QString(),
        QStringLiteral("• Lớp: %1 thư mục lớp").arg(classes.size()),
        QStringLiteral("• Sổ nhật ký kinh doanh giáo dục (01/%1 → %2)").arg(year).arg(period),
        QStringLiteral("• Báo cáo về kho"),
        QStringLiteral("• Tổng file tạo: %1").arg(files),
    };
    if (errors > 0)
        lines << QStringLiteral("• Số bước lỗi (xem nhật ký): %1").arg(errors);
    // Class errors make the result a failure even though the later stages ran; path and count are
    // set either way so the caller can still show what was produced.
    ServiceResult result =
        errors == 0 ? ServiceResult::success(lines.join(u'\n')) : ServiceResult::failure(lines.join(u'\n'));
    result.path = root.path();
    result.count = files;
    return result;
}
