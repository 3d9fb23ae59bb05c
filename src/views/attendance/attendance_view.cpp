/*
 * Builds the attendance page: a class table filtered by year and semester, and below it a history
 * of stored sessions. A full reload fills the term boxes, queries the classes with them and ends
 * with the history, while a change of history class or a closed dialog refreshes the history
 * alone. The buttons in a class row carry a row number that indexes the loaded class list, so list
 * and table have to be replaced together. The two exports query the service again instead of
 * reading the table cells.
 */
#include "views/attendance/attendance_view.h"

#include "access/permissions.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/schedule_slot.h"
#include "reports/attendance_excel.h"
#include "services/auth_service.h"
#include "services/school_terms.h"
#include "utils/formatting.h"
#include "views/attendance/attendance_history_dialog.h"
#include "views/attendance/attendance_report_dialog.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/busy_refresh.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/plain_text.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/term_combos.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace {

// The header labels in the constructor follow the order of these values. A new column needs a
// value here, a label there and a higher column count.
enum ClassColumn { CLASS_NAME = 0, CLASS_YEAR, CLASS_SEMESTER, CLASS_SIZE, CLASS_TEACHER, CLASS_ACTIONS };
enum HistoryColumn { H_CLASS = 0, H_DAY, H_LABEL, H_TOTAL, H_PRESENT, H_EXCUSED, H_TRIAL, H_ABSENT };

const QString EXCEL_TITLE = QStringLiteral("Xuất Excel");
const QString ATTENDANCE_REPORT_TITLE = QStringLiteral("Xuất báo cáo");

// The month is padded to two digits, so 3 and 2025 give 03/2025.
QString month_text(int month, int year) {
    return QStringLiteral("%1/%2").arg(month, 2, 10, QChar(u'0')).arg(year);
}

// Pads in the same way but joins with an underscore, because a slash would act as a folder
// separator in a file name: 3 and 2025 give 03_2025.
QString month_file_part(int month, int year) {
    return QStringLiteral("%1_%2").arg(month, 2, 10, QChar(u'0')).arg(year);
}

// The text colour is read from the current palette once, when the label is made.
QLabel* attendance_heading(const QString& text, int size, int weight, QWidget* parent) {
    auto* label = make_plain_label(text, parent);
    label->setStyleSheet(
        QStringLiteral("font-size: %1px; font-weight: %2; color: %3; background: transparent;")
            .arg(size)
            .arg(weight)
            .arg(Palette::current().TEXT_PRIMARY));
    return label;
}

}  // namespace

void AttendanceView::resizeEvent(QResizeEvent* event) {
    // On a short screen the two lists share little height: the page's
    // margins narrow and its hint goes, so each list shows more rows.
    const bool short_page = height() < 620;
    // A height of 600 gives side margins of 14, top and bottom margins of 10 and a spacing of 8.
    // From 620 upwards the values are 24, 24 and 12, the same ones the constructor sets, so both
    // places have to change together.
    const int margin = short_page ? 14 : 24;
    _root->setContentsMargins(margin, short_page ? 10 : 24, margin, short_page ? 10 : 24);
    _root->setSpacing(short_page ? 8 : 12);
    _subtitle->setVisible(!short_page);
    QWidget::resizeEvent(event);
}

// Letters, digits, dots, underscores and hyphens stay, and any other character becomes an
// underscore, so a slash or colon in a class name cannot break the path. "Lớp 9/A" becomes
// "Lớp_9_A": accented letters count as letters. An empty name stays empty.
QString attendance_file_name_part(const QString& class_name) {
    QString out;
    out.reserve(class_name.size());
    for (const QChar ch : class_name)
        out += ch.isLetterOrNumber() || ch == u'.' || ch == u'_' || ch == u'-' ? ch : QChar(u'_');
    return out;
}

AttendanceView::AttendanceView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    auto* root = new QVBoxLayout(this);
    // Kept as a member because resizeEvent changes the margins and spacing of this layout later.
    _root = root;
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->addWidget(attendance_heading(QStringLiteral("Điểm danh"), 20, 700, this));
    header->addStretch(1);
    _year = new QComboBox(this);
    _year->setObjectName(QStringLiteral("attendanceYearBox"));
    _year->setMinimumWidth(130);
    style_combo_box(_year);
    header->addWidget(_year);
    _semester = new QComboBox(this);
    _semester->setObjectName(QStringLiteral("attendanceSemesterBox"));
    _semester->setMinimumWidth(130);
    style_combo_box(_semester);
    header->addWidget(_semester);
    root->addLayout(header);

    _subtitle =
        new QLabel(QStringLiteral("Chọn lớp để điểm danh học viên theo buổi hoặc xem lịch sử."), this);
    _subtitle->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    root->addWidget(_subtitle);

    _classes_table = new QTableWidget(0, 6, this);
    _classes_table->setObjectName(QStringLiteral("tourAttendancePanel"));
    _classes_table->setHorizontalHeaderLabels({QStringLiteral("Tên lớp"), QStringLiteral("Năm học"),
                                               QStringLiteral("Học kỳ"), QStringLiteral("Số HV"),
                                               QStringLiteral("GV phụ trách"), QStringLiteral("Thao tác")});
    _classes_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_classes_table,
                             {{CLASS_NAME, QHeaderView::Stretch, {}},
                              {CLASS_YEAR, QHeaderView::ResizeToContents, 100},
                              {CLASS_SEMESTER, QHeaderView::ResizeToContents, 90},
                              {CLASS_SIZE, QHeaderView::ResizeToContents, 70},
                              {CLASS_TEACHER, QHeaderView::Stretch, {}}},
                             {.action_col = CLASS_ACTIONS, .action_width = 320});
    root->addWidget(_classes_table, 1);

    auto* history_header = new QHBoxLayout();
    history_header->addWidget(attendance_heading(QStringLiteral("Lịch sử điểm danh"), 16, 600, this));
    history_header->addStretch(1);
    _history_class = new QComboBox(this);
    _history_class->setObjectName(QStringLiteral("attendanceHistoryClassBox"));
    _history_class->setMinimumWidth(200);
    style_combo_box(_history_class);
    history_header->addWidget(_history_class);
    _export = make_icon_tool_button(QStringLiteral("download"), EXCEL_TITLE, [this] { export_history(); },
                                    {.tone = QStringLiteral("outline")});
    _export->setParent(this);
    history_header->addWidget(_export);
    root->addLayout(history_header);

    _history_table = new QTableWidget(0, 8, this);
    _history_table->setObjectName(QStringLiteral("attendanceHistoryList"));
    _history_table->setHorizontalHeaderLabels({QStringLiteral("Lớp"), QStringLiteral("Ngày"),
                                               QStringLiteral("Buổi"), QStringLiteral("Tổng HV"),
                                               QStringLiteral("Đi học"), QStringLiteral("Nghỉ có phép"),
                                               QStringLiteral("Học thử"), QStringLiteral("Nghỉ không phép")});
    _history_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The widths are minimums: dates and headings must never be cut.
    configure_balanced_table(_history_table,
                             {{H_CLASS, QHeaderView::Stretch, {}},
                              {H_DAY, QHeaderView::ResizeToContents, 100},
                              {H_LABEL, QHeaderView::Stretch, {}},
                              {H_TOTAL, QHeaderView::ResizeToContents, 70},
                              {H_PRESENT, QHeaderView::ResizeToContents, 88},
                              {H_EXCUSED, QHeaderView::ResizeToContents, 110},
                              {H_TRIAL, QHeaderView::ResizeToContents, 88},
                              {H_ABSENT, QHeaderView::ResizeToContents, 130}},
                             {.text_only = true});
    root->addWidget(_history_table, 1);

    // The boxes are filled before their signals are connected. Otherwise the first choice would
    // already call refresh() while _reload_method is not yet set.
    _fill_term_choices();
    connect(_year, &QComboBox::currentIndexChanged, this, [this] {
        _on_term_changed(_year, QStringLiteral("year"), QStringLiteral("Thêm năm học"),
                         QStringLiteral("Nhập năm học mới (vd: 2026-2027):"));
    });
    connect(_semester, &QComboBox::currentIndexChanged, this, [this] {
        _on_term_changed(_semester, QStringLiteral("semester"), QStringLiteral("Thêm học kỳ"),
                         QStringLiteral("Nhập học kỳ mới (vd: Học kỳ 3):"));
    });
    connect(_history_class, &QComboBox::currentIndexChanged, this, [this] { _refresh_history(); });

    _busy = new BusyRefresh(this);
    // The plain call is stored first and then handed to the wrapper together with the busy helper.
    // refresh() runs whatever is stored here, whereas a direct call to reload() goes past it.
    _reload_method = [this] { reload(); };
    wrap_method_with_busy(_reload_method, *_busy);
}

// Built from the current user on each call, so no role or center is kept from an earlier one.
ActorScope AttendanceView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

bool AttendanceView::is_view_only() const {
    return is_oversight_viewer(_actor().role);
}

void AttendanceView::refresh() {
    _reload_method();
}

// Refills both term boxes while keeping their choices. The chosen values are read first, because
// filling replaces the items they belong to.
void AttendanceView::_fill_term_choices() {
    QString year = _year->count() > 0 ? _year->currentData().toString() : QString();
    QString semester = _semester->count() > 0 ? _semester->currentData().toString() : QString();
    const QString center_id = _actor().center_id;
    const QString this_year = QString::number(today_year());
    const QString this_month = today_month_label();
    // The current year goes to the front when the stored list lacks it, so the default choice
    // below is present in the box. A list of 2024 and 2023 read in 2025 becomes 2025, 2024, 2023.
    // The month label is treated the same way in the semester list.
    QStringList years = get_school_years(center_id);
    if (!years.contains(this_year))
        years.prepend(this_year);
    QStringList semesters = get_semesters(center_id);
    if (!semesters.contains(this_month))
        semesters.prepend(this_month);
    // The current year and month are preselected on the first fill only. Later reloads keep what
    // the user has chosen, which would otherwise jump back each time.
    if (!_term_defaults_applied) {
        _term_defaults_applied = true;
        year = this_year;
        semester = this_month;
    }
    // Users who may only view are not offered the entry for adding a term.
    const bool offer_add = !is_view_only();
    populate_term_combo(_year, years, {.current = year, .include_all = true, .offer_add = offer_add});
    populate_term_combo(_semester, semesters,
                        {.current = semester, .include_all = true, .offer_add = offer_add});
}

// Serves both term boxes. The entry for adding a term is a command and not a filter value, so it
// is handled before the ordinary reload.
void AttendanceView::_on_term_changed(QComboBox* combo, const QString& term_type, const QString& title,
                                      const QString& prompt) {
    if (combo->currentData().toString() == ADD_NEW_MARKER) {
        // A cancelled prompt puts the choice back on its first item, which
        // arrives here again as an ordinary change.
        if (handle_term_combo_add(this, combo, _actor().center_id, term_type, title, prompt))
            refresh();
        return;
    }
    refresh();
}

// Searches the teacher list for a single class, which is enough for one report; reload() builds a
// map instead because it needs a name per row. The result is empty when the class has no teacher
// or the list does not contain that id.
QString AttendanceView::_teacher_name(const ActorScope& actor, const Document& cls) const {
    const QString teacher_id = cls.value(u"teacher_id").text();
    if (teacher_id.isEmpty())
        return {};
    for (const Document& teacher : _teachers.list_teachers(actor))
        if (teacher.value(u"_id").text() == teacher_id)
            return teacher.value(u"full_name").text();
    return {};
}

// The term boxes are filled before the classes are queried, because their current values are the
// filter. The history comes last, since its query also uses the class box that is refilled here.
void AttendanceView::reload() {
    ++_reload_count;
    const ActorScope actor = _actor();
    const bool view_only = is_oversight_viewer(actor.role);
    if (view_only)
        _subtitle->setText(
            QStringLiteral("Xem điểm danh của toàn bộ hoặc từng cơ sở — chỉ xem lịch sử và xuất báo cáo."));
    _fill_term_choices();

    std::vector<Document> classes =
        _service.list_classes(actor, _year->currentData().toString(), _semester->currentData().toString());
    // One query fills the map, so a row costs a lookup instead of a search through all teachers.
    std::map<QString, QString> teacher_names;
    for (const Document& teacher : _teachers.list_teachers(actor))
        teacher_names[teacher.value(u"_id").text()] = teacher.value(u"full_name").text();
    // The students of all classes are counted in one call, before the list is moved into _classes.
    // A class missing from the result is shown with 0.
    const std::map<QString, qint64> sizes = ClassroomService().roster_student_counts(classes, true);

    _classes = std::move(classes);
    // Dropping the rows first removes the old items and action buttons together with the row
    // numbers those buttons had captured.
    _classes_table->setRowCount(0);
    _classes_table->setRowCount(int(_classes.size()));
    for (int row = 0; row < int(_classes.size()); ++row) {
        const Document& cls = _classes[size_t(row)];
        const QString id = cls.value(u"_id").text();
        _classes_table->setItem(row, CLASS_NAME, make_table_item(cls.value(u"name").text()));
        _classes_table->setItem(row, CLASS_YEAR, make_table_item(cls.value(u"school_year").text()));
        _classes_table->setItem(row, CLASS_SEMESTER, make_table_item(cls.value(u"semester").text()));
        const auto size = sizes.find(id);
        _classes_table->setItem(row, CLASS_SIZE, count_item(size == sizes.end() ? 0 : size->second));
        const auto teacher = teacher_names.find(cls.value(u"teacher_id").text());
        // The dash stands for a teacher who is not in the map as well as for one whose name is
        // empty.
        _classes_table->setItem(
            row, CLASS_TEACHER,
            make_table_item(teacher == teacher_names.end() || teacher->second.isEmpty() ? DASH
                                                                                        : teacher->second));
        // Each action captures the row number and looks the class up in _classes when clicked.
        // Sorting or filtering the table on its own would make the buttons act on the wrong class.
        QList<QPushButton*> actions;
        if (!view_only)
            actions << make_outline_action(QStringLiteral("Điểm danh"),
                                           [this, row] { take_attendance(row); });
        actions << make_outline_action(QStringLiteral("Lịch sử"), [this, row] { open_history(row); })
                << make_outline_action(QStringLiteral("Báo cáo"), [this, row] { export_report(row); });
        _classes_table->setCellWidget(row, CLASS_ACTIONS, make_action_widget(actions));
        _classes_table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }

    {
        // The chosen class is remembered by id, since its position can change with the filter. If
        // the new list no longer contains it, findData gives -1 and the entry for all classes at
        // index 0 is selected. Signals are blocked so that the history is queried once, after the
        // box is complete.
        const QString chosen = _history_class->currentData().toString();
        const QSignalBlocker blocker(_history_class);
        _history_class->clear();
        _history_class->addItem(QStringLiteral("Tất cả lớp"), QString());
        for (const Document& cls : _classes)
            _history_class->addItem(cls.value(u"name").text(), cls.value(u"_id").text());
        _history_class->setCurrentIndex(std::max(0, _history_class->findData(chosen)));
    }
    _refresh_history();
}

// The filters are read from the three boxes at the time of the call. The first entry of the class
// box carries an empty id, which is passed on when no single class is chosen.
void AttendanceView::_refresh_history() {
    const std::vector<AttendanceHistoryRow> rows =
        _service.list_all_sessions(_actor(), _history_class->currentData().toString(),
                                   _year->currentData().toString(), _semester->currentData().toString());
    _history_table->setRowCount(0);
    _history_table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const AttendanceHistoryRow& line = rows[size_t(row)];
        _history_table->setItem(row, H_CLASS, make_table_item(line.class_name));
        _history_table->setItem(row, H_DAY, make_table_item(line.session_date));
        _history_table->setItem(row, H_LABEL, make_table_item(line.session_label));
        _history_table->setItem(row, H_TOTAL, count_item(line.summary.total));
        _history_table->setItem(row, H_PRESENT, count_item(line.summary.present));
        _history_table->setItem(row, H_EXCUSED, count_item(line.summary.excused));
        _history_table->setItem(row, H_TRIAL, count_item(line.summary.trial));
        _history_table->setItem(row, H_ABSENT, count_item(line.summary.absent));
        _history_table->setRowHeight(row, table_kit::TEXT_ROW_HEIGHT);
    }
}

void AttendanceView::take_attendance(int row) {
    if (row < 0 || row >= int(_classes.size()))
        return;
    // A copy, so the class data stays valid even if _classes is replaced while the dialog is open.
    const Document cls = _classes[size_t(row)];
    AttendanceSessionDialog dialog(_service, _actor(), cls.value(u"_id").text(), cls.value(u"name").text(),
                                   std::nullopt, this);
    // A saved session affects the history list only, so the classes are not loaded again. A
    // cancelled dialog leaves both tables as they are.
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        _refresh_history();
}

void AttendanceView::open_history(int row) {
    if (row < 0 || row >= int(_classes.size()))
        return;
    const Document cls = _classes[size_t(row)];
    const QString class_id = cls.value(u"_id").text();
    // Selecting the class also brings the history table behind the dialog to it, because the
    // change of index refreshes that list. A class that is not in the box leaves the selection
    // alone.
    if (const int index = _history_class->findData(class_id); index >= 0)
        _history_class->setCurrentIndex(index);
    AttendanceHistoryDialog dialog(_service, _actor(), class_id, cls.value(u"name").text(), this);
    MessageBoxSeam::run(dialog);
    // The list is read again however the dialog was closed; its result is not looked at.
    _refresh_history();
}

// Exports the sessions that match the current filters, read anew, so the file can contain changes
// the table does not show yet.
void AttendanceView::export_history() {
    const std::vector<AttendanceHistoryRow> rows =
        _service.list_all_sessions(_actor(), _history_class->currentData().toString(),
                                   _year->currentData().toString(), _semester->currentData().toString());
    // Tested before the file chooser opens, so nobody picks a name for a file that will not be
    // written.
    if (rows.empty()) {
        show_warning(this, EXCEL_TITLE, QStringLiteral("Không có dữ liệu điểm danh để xuất."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất lịch sử điểm danh"),
                                               QStringLiteral("lich_su_diem_danh.xlsx"));
    // An empty path means that no file was chosen, and the export ends without a message.
    if (path.isEmpty())
        return;
    // Flattens the nested summary of each row into the report's own line type and keeps the order
    // of the query.
    std::vector<AttendanceHistoryLine> lines;
    lines.reserve(rows.size());
    for (const AttendanceHistoryRow& row : rows)
        lines.push_back({.class_name = row.class_name,
                         .session_date = row.session_date,
                         .session_label = row.session_label,
                         .total = row.summary.total,
                         .present = row.summary.present,
                         .excused = row.summary.excused,
                         .trial = row.summary.trial,
                         .absent = row.summary.absent});
    // Whatever the export throws is caught here, because Qt does not support exceptions that leave
    // a slot. The success message is reached only when nothing was thrown.
    try {
        export_attendance_history(path, lines);
    } catch (...) {
        show_warning(this, ERROR_TITLE, u"Không thể xuất file: " + exception_text(std::current_exception()));
        return;
    }
    show_info(this, EXCEL_TITLE, QStringLiteral("Đã xuất %1 buổi điểm danh.").arg(rows.size()));
}

// Builds the report for one class in steps that can each end it early: choice of months, sessions
// in the range, students, file path and template. The file is written only after all of them have
// succeeded.
void AttendanceView::export_report(int row) {
    if (row < 0 || row >= int(_classes.size()))
        return;
    const Document cls = _classes[size_t(row)];
    const QString class_id = cls.value(u"_id").text();
    const QString class_name = cls.value(u"name").text();
    const ActorScope actor = _actor();

    // Read once and used three times: for the years on offer, for the session count and for the
    // export itself.
    const std::vector<Document> sessions = _service.list_sessions(actor, class_id);
    // The set drops repeated years and std::greater puts the latest first, so sessions from 2024,
    // 2025 and 2024 offer 2025 and then 2024. A session whose day cannot be read adds no year.
    std::set<int, std::greater<>> session_years;
    for (const Document& session : sessions)
        if (const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date")))
            session_years.insert(day->to_qdatetime().date().year());
    QList<int> years(session_years.begin(), session_years.end());
    // A class without any dated session still needs a year to choose from.
    if (years.isEmpty())
        years << today_year();

    AttendanceReportExportDialog dialog(class_name, years, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const auto [from_month, from_year, to_month, to_year] = dialog.get_month_range();
    const std::vector<MonthYear> months = iter_months_in_range(from_month, from_year, to_month, to_year);
    // The sum over all chosen months decides whether there is anything to report. With 3, 0 and 5
    // sessions it is 8, so one empty month does not stop the export; only a total of 0 does.
    size_t session_count = 0;
    for (const auto& [month, year] : months)
        session_count += filter_sessions_by_month(sessions, month, year).size();
    const QString first = month_text(from_month, from_year);
    const QString second = month_text(to_month, to_year);
    if (session_count == 0) {
        // The three strings go into a single arg() call on purpose. In a chain of calls, a class
        // name containing %2 would be taken for the next placeholder.
        show_warning(this, ATTENDANCE_REPORT_TITLE,
                     QStringLiteral("Lớp \"%1\" không có buổi điểm danh trong khoảng tháng %2 – %3.")
                         .arg(class_name, first, second));
        return;
    }
    const std::vector<Document> students = _service.get_class_students(actor, class_id, true);
    // Sessions alone are not enough for a report, so a class without students is turned away
    // before a path is asked for.
    if (students.empty()) {
        show_warning(this, ATTENDANCE_REPORT_TITLE, QStringLiteral("Lớp không có học viên để xuất."));
        return;
    }

    // The range receives the full session list of the class, not just the sessions counted above,
    // together with the month bounds that limit it.
    AttendanceRangeExport range;
    range.class_name = class_name;
    range.from_month = from_month;
    range.from_year = from_year;
    range.to_month = to_month;
    range.to_year = to_year;
    range.students = students;
    range.sessions = sessions;
    range.teacher_name = _teacher_name(actor, cls);
    range.curriculum_name = _curriculum.get_attached_plan_name(actor, class_id);
    range.schedule_text = format_schedule_summary(_schedule.list_slots(actor, class_id));
    range.classroom = cls;

    // Class "Toan 9A" for 03/2025 alone gives diem_danh_Toan_9A_03_2025. A range up to 05/2025
    // adds _den_05_2025, so reports for different ranges get different proposed names.
    const bool one_month = months.size() == 1;
    QString proposed = QStringLiteral("diem_danh_") + attendance_file_name_part(class_name) + u'_' +
                       month_file_part(from_month, from_year);
    if (!one_month)
        proposed += QStringLiteral("_den_") + month_file_part(to_month, to_year);
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất báo cáo điểm danh"),
                                               proposed + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;

    int count = 0;
    try {
        // Looked up first so that a missing form is told in its own words.
        range.template_path = resolve_attendance_report_template();
    } catch (const FileError& error) {
        show_warning(this, ERROR_TITLE, QString::fromUtf8(error.what()));
        return;
    }
    try {
        // The number of students in the closing message is the one returned here, while the number
        // of sessions is the sum computed before the export.
        count = export_class_attendance_report_range(path, range);
    } catch (...) {
        show_warning(this, ERROR_TITLE, u"Không thể xuất file: " + exception_text(std::current_exception()));
        return;
    }
    // A single month is reported with its sessions, and a longer range also with its number of
    // sheets, which equals the number of months. The bounds are shown in the order in which they
    // were chosen.
    if (one_month)
        show_info(this, ATTENDANCE_REPORT_TITLE,
                  QStringLiteral("Đã xuất %1 học viên, %2 buổi (tháng %3).")
                      .arg(count)
                      .arg(session_count)
                      .arg(first));
    else
        show_info(this, ATTENDANCE_REPORT_TITLE,
                  QStringLiteral("Đã xuất %1 học viên, %2 sheet (%3 – %4), tổng %5 buổi.")
                      .arg(count)
                      .arg(months.size())
                      .arg(first, second)
                      .arg(session_count));
}
