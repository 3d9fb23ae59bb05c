/*
 * Builds the reports page and carries out the exports started from it. The single reports run on
 * the GUI thread in much the same sequence: let the user filter, ask for a path, write inside
 * _guarded and tell the outcome. A dismissed dialog or an empty path ends the run without a
 * message. The monthly package runs in a MonthlyPackageWorker instead, whose signals drive a
 * progress dialog and end in _package_finished. The campus selector starts hidden, so refresh()
 * has to be called to show it; a pick there is stored in _auth and announced with
 * branch_scope_changed.
 */
#include "views/reports/reports_view.h"

#include "core/document_helpers.h"
#include "models/schedule_slot.h"
#include "platform/platform.h"
#include "reports/attendance_excel.h"
#include "reports/grade_report_excel.h"
#include "reports/student_list_excel.h"
#include "reports/teacher_students_excel.h"
#include "reports/teaching_log_excel.h"
#include "services/auth_service.h"
#include "services/monthly_package_worker.h"
#include "utils/display_dates.h"
#include "views/data_folder_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/reports/report_dialogs.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

const QString REPORTS_TITLE = QStringLiteral("Báo cáo");
// Ends in a colon and a space because the error text is appended directly.
const QString FILE_ERROR = QStringLiteral("Không thể xuất file: ");
const QString PACKAGE_ERROR = QStringLiteral("Không thể xuất báo cáo: ");
const QString NO_MATCHING_CLASS = QStringLiteral("Không có lớp khớp bộ lọc.");
const QString ALL_CAMPUSES = QStringLiteral("Tổng hợp tất cả cơ sở");

// A row of the report card: a press anywhere on it starts its report.
class ReportRow : public QFrame {
public:
    // An empty action is allowed: the row then looks like the others but leaves presses to QFrame,
    // which is how the monthly panel uses it.
    explicit ReportRow(std::function<void()> action) : _action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the hover rule in
        // row_style depends on.
        setAttribute(Qt::WA_Hover, true);
        setMouseTracking(true);
    }

protected:
    // Runs on the press, not on the release. The labels inside ignore presses, so those reach the
    // row too. The event is accepted before the action starts, because the action may open a
    // dialog and return much later.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && _action) {
            event->accept();
            _action();
            return;
        }
        QFrame::mousePressEvent(event);
    }

private:
    std::function<void()> _action;
};

// The object name limits the rules to the row itself. QLabel derives from QFrame, so a bare QFrame
// rule would also give the labels inside a border and a hover colour. The name passed here has to
// be the one set on the widget.
QString row_style(const QString& object_name, bool last) {
    const Palette& palette = Palette::current();
    // The three arguments are filled in together: the name goes to both %1 places, and %2 stays
    // empty for the last row, which needs no line under it.
    return QStringLiteral(
               "QFrame#%1 { background: transparent; border: none; %2 }"
               "QFrame#%1:hover { background: %3; }")
        .arg(object_name, last ? QString() : QStringLiteral("border-bottom: 1px solid #EEF2F6;"),
             palette.PRIMARY_SOFT);
}

QLabel* row_name(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: 600; color: %1; background: transparent;")
            .arg(Palette::current().PRIMARY_DARK));
    return label;
}

QString class_name_of(const Document& classroom) {
    return field_text(classroom, u"name");
}

// A single class is named in the file, several are counted. With the prefix "diem_danh_", three
// classes give "diem_danh_3_lop.xlsx", and one class "Toán 10/1" gives "diem_danh_Toán_10_1.xlsx".
// Just the label is cleaned, so the prefix has to be fit for a file name already.
QString default_name(const QString& prefix, const std::vector<Document>& classes) {
    const QString label =
        classes.size() == 1 ? class_name_of(classes.front()) : QStringLiteral("%1_lop").arg(classes.size());
    return prefix + file_safe_label(label) + QStringLiteral(".xlsx");
}

}  // namespace

// Replaces one UTF-16 unit at a time, so the length stays the same. Marks are kept so that
// Vietnamese letters stored as a base letter plus combining accents survive, while a space or a
// slash becomes an underscore. A character made of two units, such as an emoji, gives two
// underscores, and empty text stays empty.
QString file_safe_label(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (!(ch.isLetterOrNumber() || ch.isMark() || ch == u'.' || ch == u'_' || ch == u'-'))
            ch = u'_';
    return out;
}

ReportsView::ReportsView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("pageContainer"));
    // A plain QWidget subclass needs this attribute before it paints a background from a style
    // sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#pageContainer { background: %1; }").arg(palette.CONTENT_BG));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the container follow the width of the viewport; otherwise the rows would keep their own
    // size.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("reportsContainer"));
    container->setStyleSheet(
        QStringLiteral("QWidget#reportsContainer { background: %1; }").arg(palette.CONTENT_BG));
    scroll->setWidget(container);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Báo cáo"));
    title->setObjectName(QStringLiteral("tourReportsPanel"));
    title->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(palette.PRIMARY_DARK));
    layout->addWidget(title);
    _subtitle = new QLabel;
    _subtitle->setWordWrap(true);
    _subtitle->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(palette.TEXT_SECONDARY));
    layout->addWidget(_subtitle);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("reportScopeBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#reportScopeBar { background: %1; border: 1px solid %2; "
                                      "border-radius: 12px; }")
                           .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(16, 12, 16, 12);
    bar_layout->setSpacing(10);
    auto* scope_label = new QLabel(QStringLiteral("Phạm vi"));
    scope_label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette.TEXT_PRIMARY));
    _scope_combo = new QComboBox;
    _scope_combo->setMinimumSize(280, 36);
    _scope_hint = new QLabel;
    _scope_hint->setWordWrap(true);
    _scope_hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette.TEXT_SECONDARY));
    bar_layout->addWidget(scope_label);
    bar_layout->addWidget(_scope_combo);
    bar_layout->addWidget(_scope_hint, 1);
    _scope_bar = bar;
    // Hidden until refresh() finds a user who may switch campus. _on_scope_picked tests this flag,
    // so a signal from the combo before then has no effect.
    bar->hide();
    layout->addWidget(bar);
    connect(_scope_combo, &QComboBox::currentIndexChanged, this, &ReportsView::_on_scope_picked);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("reportsListCard"));
    card->setStyleSheet(QStringLiteral("QFrame#reportsListCard { background: %1; border: 1px solid %2; "
                                       "border-radius: 16px; }")
                            .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(0, 4, 0, 4);
    card_layout->setSpacing(0);
    // The rows hold lambdas that capture this. That works because they are descendants of the view
    // and are destroyed with it.
    card_layout->addWidget(_report_row(QStringLiteral("Danh sách học viên"),
                                       QStringLiteral("tourReportStudents"), [this] { export_students(); }));
    card_layout->addWidget(_report_row(QStringLiteral("Học viên theo giáo viên"),
                                       QStringLiteral("btnReportStudentsByTeacher"),
                                       [this] { export_students_by_teacher(); }));
    card_layout->addWidget(_report_row(QStringLiteral("Điểm danh"), QStringLiteral("tourReportAttendance"),
                                       [this] { export_attendance(); }));
    card_layout->addWidget(_report_row(QStringLiteral("Điểm số theo lớp"),
                                       QStringLiteral("tourReportGradesClass"),
                                       [this] { export_grades(false); }));
    card_layout->addWidget(_report_row(QStringLiteral("Điểm số theo học viên"),
                                       QStringLiteral("tourReportGradesStudent"),
                                       [this] { export_grades(true); }));
    card_layout->addWidget(_report_row(QStringLiteral("Sổ theo dõi dạy học"),
                                       QStringLiteral("tourReportTeachingLog"),
                                       [this] { export_teaching_log(); }));
    card_layout->addWidget(_report_row(QStringLiteral("Báo cáo thu-chi-lợi nhuận"),
                                       QStringLiteral("tourReportProfit"),
                                       [this] { export_profit_report(); }));
    card_layout->addWidget(_monthly_panel());
    layout->addWidget(card);
    // Takes up the spare height, so that the card stays at the top of a tall window.
    layout->addStretch(1);
}

// Matters when the page is destroyed during a monthly export. The signals are cut first, so that
// no handler touches a half-destroyed view; then the worker is asked to stop, and wait() blocks
// until its thread has ended. The worker is a child of this view, so without the wait it would be
// deleted while still running.
ReportsView::~ReportsView() {
    if (_worker) {
        _worker->disconnect(this);
        _worker->request_cancel();
        _worker->wait();
    }
}

// The object name is set on the row and also goes into its style selector; if the two differ, the
// style has no effect. The name label takes the spare width, which keeps the word for exporting at
// the right edge.
QFrame* ReportsView::_report_row(const QString& text, const QString& object_name,
                                 std::function<void()> action) {
    auto* row = new ReportRow(std::move(action));
    row->setObjectName(object_name);
    row->setStyleSheet(row_style(object_name, false));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);
    layout->addWidget(row_name(text), 1);
    auto* word = new QLabel(QStringLiteral("Xuất"));
    word->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 700; color: %1; background: transparent;")
            .arg(Palette::current().PRIMARY_DARK));
    layout->addWidget(word);
    return row;
}

// Built on a row without an action, because here a month and a year are chosen first and the
// button alone starts the export. It is the last row of the card and so has no line below it.
QFrame* ReportsView::_monthly_panel() {
    const QString name = QStringLiteral("tourExportAllMonthly");
    auto* panel = new ReportRow({});
    panel->setObjectName(name);
    panel->setStyleSheet(row_style(name, true));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(row_name(QStringLiteral("Xuất toàn bộ theo tháng")), 1);

    const QDate today = QDate::currentDate();
    _month = new QComboBox;
    _month->setMinimumWidth(110);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng %1").arg(month, 2, 10, QChar(u'0')), month);
    // The items start at month 1, so March is item 2.
    _month->setCurrentIndex(today.month() - 1);
    _year = new QComboBox;
    _year->setMinimumWidth(90);
    // Three years, newest first: in 2025 they are 2026, 2025 and 2024.
    for (int year = today.year() + 1; year >= today.year() - 1; --year)
        _year->addItem(QString::number(year), year);
    // Item 1 is the current year because exactly one later year stands above it; changing the
    // range of the loop moves it.
    _year->setCurrentIndex(1);
    _month_export = new QPushButton(QStringLiteral("Xuất"));
    _month_export->setFlat(true);
    _month_export->setCursor(Qt::PointingHandCursor);
    _month_export->setStyleSheet(
        QStringLiteral("QPushButton { font-size: 12px; font-weight: 700; color: %1; background: transparent; "
                       "border: none; padding: 4px 2px; } QPushButton:hover { text-decoration: underline; }")
            .arg(Palette::current().PRIMARY_DARK));
    connect(_month_export, &QPushButton::clicked, this, &ReportsView::export_month_package);
    layout->addWidget(_month);
    layout->addWidget(_year);
    layout->addWidget(_month_export);
    return panel;
}

// Built anew at each call, so the next export picks up a change of the user in _auth without any
// reset here.
ActorScope ReportsView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Gives an empty name both for an actor without a center and for a center that is not found, so an
// export goes on without the name instead of stopping.
QString ReportsView::_center_name() const {
    const QString center_id = _actor().center_id;
    if (center_id.isEmpty())
        return {};
    const std::optional<Document> center = _centers.get_center(center_id);
    return center ? field_text(*center, u"name") : QString();
}

// Loaded once per export and then looked up for each class. QHash::value gives an empty string for
// a missing id, so a class without a teacher, or with one who is not active, gets a blank teacher
// name.
QHash<QString, QString> ReportsView::_active_teacher_names() const {
    QHash<QString, QString> names;
    for (const Document& teacher : _teachers.list_teachers(_actor(), {.branch_id = {}, .active_only = true}))
        names.insert(field_text(teacher, u"_id"), field_text(teacher, u"full_name"));
    return names;
}

// Turns an exception from a writer into a warning and a false result, so callers show their
// success message only after the write has completed. Exceptions that do not derive from
// std::exception pass through. The callback runs before this returns, which is why callers may
// capture locals by reference.
bool ReportsView::_guarded(const QString& prefix, const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE, prefix + QString::fromUtf8(error.what()));
        return false;
    }
}

// Brings the selector and its texts in line with _auth. The bar is shown only to a GROUP_ADMIN
// whose center has several campuses; for others it is hidden and the subtitle is cleared. It has
// to run again after the role, the campus in view or the list of campuses changes.
void ReportsView::refresh() {
    const bool shown = _auth.get_role() == UserRole::GROUP_ADMIN && _auth.is_multi_campus();
    _scope_bar->setVisible(shown);
    if (!shown) {
        _subtitle->clear();
        return;
    }
    const QString in_view = _auth.get_view_branch_id();
    {
        // The bar already counts as shown here. Without the blocker, the first item added to the
        // emptied combo would reach _on_scope_picked with an empty id and reset the campus in
        // view. The braces end the blocking as soon as the right row is selected.
        const QSignalBlocker blocker(_scope_combo);
        _scope_combo->clear();
        _scope_combo->addItem(ALL_CAMPUSES, QString());
        for (const Document& branch : _branches.list_branches(_actor())) {
            QString label = trimmed_field(branch, u"name");
            // A campus without a name still gets a readable row: with the code A1 it becomes "Cơ
            // sở (A1)".
            if (label.isEmpty())
                label = QStringLiteral("Cơ sở");
            if (const QString code = trimmed_field(branch, u"code"); !code.isEmpty())
                label += QStringLiteral(" (") + code + u')';
            _scope_combo->addItem(label, field_text(branch, u"_id"));
        }
        // Row 0 stands for all campuses. An id that is not in the list gives -1, which also
        // becomes row 0.
        const int index = in_view.isEmpty() ? 0 : _scope_combo->findData(in_view);
        _scope_combo->setCurrentIndex(std::max(0, index));
    }
    // Tests the row as well as the id, so the texts name a campus only when the combo shows one.
    if (!in_view.isEmpty() && _scope_combo->currentIndex() > 0) {
        _scope_hint->setText(QStringLiteral("Báo cáo đang lọc theo %1.").arg(_scope_combo->currentText()));
        _subtitle->setText(
            QStringLiteral("Xuất Excel theo từng cơ sở. Đổi phạm vi thành «Tổng hợp tất cả cơ sở» "
                           "để xem báo cáo gộp toàn trung tâm."));
    } else {
        _scope_hint->setText(QStringLiteral("Báo cáo tổng hợp toàn bộ cơ sở đang quản lý."));
        _subtitle->setText(
            QStringLiteral("Xuất Excel tổng hợp tất cả cơ sở, hoặc chọn một cơ sở để xem báo cáo riêng."));
    }
}

void ReportsView::_on_scope_picked(int index) {
    // isHidden() reflects the bar's own state. isVisible() would also be false whenever the page
    // around it is not on screen.
    if (_scope_bar->isHidden())
        return;
    const QString picked = _scope_combo->itemData(index).toString();
    // Picking the campus already in view is no change, so listeners are not made to reload.
    if (picked == _auth.get_view_branch_id())
        return;
    // Stored before the signal goes out, so that listeners already read the new campus from _auth.
    _auth.set_view_branch_id(picked);
    emit branch_scope_changed();
}

// Shared start of the attendance, grade and teaching log exports. It returns nothing when there
// are no classes, when the dialog is dismissed and when no class matches. The first and the last
// case are told to the user here, so callers just return. A scope that is returned holds at least
// one class.
std::optional<ReportScope> ReportsView::_choose_classes(const QString& no_class, const QString& title,
                                                        const QString& hint) {
    const ActorScope actor = _actor();
    const std::vector<Document> classes = _classes.list_classes(actor);
    if (classes.empty()) {
        show_warning(this, REPORTS_TITLE, no_class);
        return std::nullopt;
    }
    ReportScopeDialog dialog(title, actor.center_id, classes, hint, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return std::nullopt;
    ReportScope scope = dialog.get_scope();
    if (scope.classes.empty()) {
        show_warning(this, REPORTS_TITLE, NO_MATCHING_CLASS);
        return std::nullopt;
    }
    return scope;
}

// Applies the class scope first and the admission filter second; a student has to pass both. The
// path is asked for once it is certain that some students are left.
void ReportsView::export_students() {
    const ActorScope actor = _actor();
    // The whole center: a list export is not held to the screens' cap.
    std::vector<Document> students = _students.list_all_students(actor);
    if (students.empty()) {
        show_warning(this, REPORTS_TITLE, QStringLiteral("Không có học viên để xuất."));
        return;
    }
    const std::vector<Document> classes = _classes.list_classes(actor);
    // The years are collected from the full list, before any filter narrows it.
    StudentListExportDialog dialog(collect_admission_years(students), actor.center_id, classes, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const StudentListFilters filters = dialog.get_filters();
    // Skipped when no scope was chosen; otherwise students who belong to no class would drop out
    // of a full export.
    if (!filters.class_id.isEmpty() || !filters.school_year.isEmpty() || !filters.semester.isEmpty()) {
        // A student can be tied to a class in two ways, and either is enough. With class C1
        // chosen, a student in its student_ids stays even if their current_class_id names C2, and
        // so does one whose current_class_id is C1 but who is missing from the list.
        QSet<QString> chosen;
        QSet<QString> roster;
        for (const Document& classroom :
             classes_matching(classes, filters.school_year, filters.semester, filters.class_id)) {
            chosen.insert(field_text(classroom, u"_id"));
            // Held in a named variable so that the value outlives the loop over its array.
            const Value ids = classroom.value(u"student_ids");
            for (const Value& id : ids.as_array())
                roster.insert(id.text());
        }
        std::erase_if(students, [&](const Document& student) {
            return !roster.contains(field_text(student, u"_id")) &&
                   !chosen.contains(field_text(student, u"current_class_id"));
        });
    }
    if (filters.mode == u"year") {
        students = filter_students_by_admission_year(students, filters.year_from, filters.year_to);
    } else if (filters.mode == u"date") {
        // One bound is enough and leaves the other end open. With neither, the date mode would
        // have nothing to filter by, so the user is told and the export ends.
        if (!filters.date_from && !filters.date_to) {
            show_warning(this, REPORTS_TITLE, QStringLiteral("Nhập ít nhất một ngày trong khoảng nhập học."));
            return;
        }
        students = filter_students_by_admission_date_range(students, filters.date_from, filters.date_to);
    }
    if (students.empty()) {
        show_warning(this, REPORTS_TITLE, QStringLiteral("Không có học viên khớp bộ lọc."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất danh sách học viên"),
                                               QStringLiteral("danh_sach_hoc_vien.xlsx"));
    if (path.isEmpty())
        return;
    const QString center_name = _center_name();
    if (_guarded(FILE_ERROR, [&] {
            export_student_list(path, students, {.template_path = {}, .center_name = center_name});
        }))
        show_info(this, SUCCESS_TITLE,
                  QStringLiteral("Đã xuất %1 học viên theo mẫu 8a.").arg(students.size()));
}

// Finds the classes of the chosen period, then the teachers who belong in the workbook, and loads
// the students last, so a selection without a match costs no student queries.
void ReportsView::export_students_by_teacher() {
    const ActorScope actor = _actor();
    // Teachers who are no longer active are included, since classes of an earlier period can be
    // theirs.
    const std::vector<Document> teachers =
        _teachers.list_teachers(actor, {.branch_id = {}, .active_only = false});
    if (teachers.empty()) {
        show_warning(this, REPORTS_TITLE, QStringLiteral("Chưa có giáo viên để xuất."));
        return;
    }
    const int current = today_year();
    std::vector<int> years;
    for (int back = 0; back <= 5; ++back)
        years.push_back(current - back);
    // No status is asked for, so the years offered and the classes exported are not tied to one.
    ListClassesOptions any_status;
    any_status.class_status = std::nullopt;
    // Adds the years found on classes to the last six. Values below 2000 and fields that give no
    // number are passed over. The list may be unsorted and hold repeats, because the dialog sorts
    // it and removes them.
    for (const Document& classroom : _classes.list_classes(actor, any_status))
        if (const std::optional<qint64> year = read_whole_number(classroom.value(u"class_year"));
            year && *year >= 2000)
            years.push_back(int(*year));
    TeacherStudentsExportDialog dialog(teachers, years, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const TeacherStudentsFilters filters = dialog.get_filters();

    // Starts from any_status so that both queries treat the status alike. A month or year of 0 is
    // the dialog's value for all.
    ListClassesOptions period = any_status;
    period.class_month = filters.month;
    period.class_year = filters.year;
    std::vector<Document> classes = _classes.list_classes(actor, period);
    std::vector<Document> selected;
    // With one teacher chosen, the classes of others are removed, and the teacher is kept even if
    // no class is left. With all teachers, the classes stay as they are, and teachers without a
    // class in the period are left out.
    if (!filters.teacher_id.isEmpty()) {
        std::erase_if(classes, [&](const Document& classroom) {
            return !class_taught_by(classroom, filters.teacher_id);
        });
        for (const Document& teacher : teachers)
            if (field_text(teacher, u"_id") == filters.teacher_id)
                selected.push_back(teacher);
    } else {
        for (const Document& teacher : teachers) {
            const QString id = field_text(teacher, u"_id");
            if (std::any_of(classes.begin(), classes.end(),
                            [&](const Document& classroom) { return class_taught_by(classroom, id); }))
                selected.push_back(teacher);
        }
    }
    if (selected.empty()) {
        show_warning(this, REPORTS_TITLE,
                     QStringLiteral("Không có giáo viên / lớp khớp bộ lọc tháng–năm đã chọn."));
        return;
    }
    // Students are loaded once per class and keyed by its id, so a class taught by two of the
    // teachers is not read twice.
    StudentsByClass students;
    for (const Document& classroom : classes) {
        const QString id = field_text(classroom, u"_id");
        students[id] = _classes.get_class_students(actor, id, false);
    }
    // selected is not empty here, so front() is valid. The teacher's name is cleaned because it
    // becomes part of a file name.
    QString name =
        filters.teacher_id.isEmpty()
            ? QStringLiteral("hv_theo_giao_vien")
            : QStringLiteral("hv_theo_gv_") + file_safe_label(field_text(selected.front(), u"full_name"));
    // The period is added only when both parts are set: March 2025 for all teachers gives
    // "hv_theo_giao_vien_03_2025.xlsx".
    if (filters.month > 0 && filters.year > 0)
        name += QStringLiteral("_%1_%2").arg(filters.month, 2, 10, QChar(u'0')).arg(filters.year);
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất học viên theo giáo viên"),
                                               name + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    TeacherStudentsOptions options;
    options.center_name = _center_name();
    options.period_label = filters.period_label;
    options.teachers = selected;
    options.classes = classes;
    // Moved because the map is not needed again. selected is copied above, since its size goes
    // into the message below.
    options.students_by_class = std::move(students);
    if (_guarded(FILE_ERROR, [&] { export_teacher_students_workbook(path, options); }))
        show_info(this, SUCCESS_TITLE,
                  QStringLiteral("Đã xuất danh sách học viên cho %1 giáo viên.").arg(selected.size()));
}

// Gathers the data of all chosen classes before it asks for a path, so the writer gets everything
// in one list, in the order of the scope.
void ReportsView::export_attendance() {
    const ActorScope actor = _actor();
    const std::optional<ReportScope> chosen = _choose_classes(
        QStringLiteral("Chưa có lớp học để xuất."), QStringLiteral("Xuất điểm danh theo lớp"),
        QStringLiteral("Chọn một lớp hoặc tất cả lớp (theo năm học/học kỳ). Thời gian: toàn bộ. "
                       "Mỗi lớp một sheet (mẫu 8b)."));
    if (!chosen)
        return;
    // Refers into chosen, which lives until the end of the method.
    const ReportScope& scope = *chosen;
    const QHash<QString, QString> teacher_names = _active_teacher_names();
    std::vector<AttendanceClassExport> items;
    for (const Document& classroom : scope.classes) {
        const QString id = field_text(classroom, u"_id");
        // An item is added for each class, even one without students or sessions, because such a
        // class still gets its sheet.
        AttendanceClassExport item;
        item.class_name = class_name_of(classroom);
        item.students = _attendance.get_class_students(actor, id, true);
        item.sessions = _attendance.list_sessions(actor, id);
        item.classroom = classroom;
        item.teacher_name = teacher_names.value(field_text(classroom, u"teacher_id"));
        item.curriculum_name = _curriculum.get_attached_plan_name(actor, id);
        item.schedule_text = format_schedule_summary(_schedule.list_slots(actor, id));
        items.push_back(std::move(item));
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất điểm danh theo lớp"),
                                               default_name(QStringLiteral("diem_danh_"), scope.classes));
    if (path.isEmpty())
        return;
    if (_guarded(FILE_ERROR, [&] {
            export_attendance_classes(path, items, {.template_path = {}, .one_sheet_per_class = true});
        }))
        show_info(
            this, SUCCESS_TITLE,
            QStringLiteral("Đã xuất điểm danh %1 lớp (thời gian toàn bộ, mỗi lớp một sheet; lớp chưa có dữ "
                           "liệu vẫn có sheet) theo mẫu 8b.")
                .arg(items.size()));
}

// by_student changes the titles, the file name, the writer and the final message. The reports are
// collected in the same way for both.
void ReportsView::export_grades(bool by_student) {
    const ActorScope actor = _actor();
    const QString title =
        by_student ? QStringLiteral("Xuất điểm theo học viên") : QStringLiteral("Xuất điểm theo lớp");
    const std::optional<ReportScope> chosen =
        _choose_classes(QStringLiteral("Chưa có lớp học."), title,
                        QStringLiteral("Chọn lớp / năm học / học kỳ hoặc toàn bộ. Mỗi lớp một sheet."));
    if (!chosen)
        return;
    const ReportScope& scope = *chosen;
    const QHash<QString, QString> teacher_names = _active_teacher_names();
    std::vector<ClassGradeReport> reports;
    for (const Document& classroom : scope.classes) {
        const QString id = field_text(classroom, u"_id");
        // A report that exists is moved out of the optional, and continue then skips the blank one
        // built below.
        if (std::optional<ClassGradeReport> report = _grades.build_class_grade_report(actor, id)) {
            reports.push_back(std::move(*report));
            continue;
        }
        // A class without a grade report gets a blank one with its names but no rows, so that it
        // keeps its sheet and its place in the order.
        ClassGradeReport empty;
        empty.class_id = id;
        empty.class_name = class_name_of(classroom);
        empty.school_year = trimmed_field(classroom, u"school_year");
        if (empty.school_year.isEmpty())
            empty.school_year = scope.school_year;
        empty.semester = trimmed_field(classroom, u"semester");
        if (empty.semester.isEmpty())
            empty.semester = scope.semester;
        empty.teacher_name = teacher_names.value(field_text(classroom, u"teacher_id"));
        reports.push_back(std::move(empty));
    }
    const QString path = choose_xlsx_save_path(this, title,
                                               by_student ? QStringLiteral("bao_cao_diem_theo_hoc_vien.xlsx")
                                                          : QStringLiteral("bao_cao_diem_theo_lop.xlsx"));
    if (path.isEmpty())
        return;
    const QString center_name = _center_name();
    // A failed write has already been shown by _guarded, so nothing more is said here.
    if (!_guarded(FILE_ERROR, [&] {
            if (by_student)
                export_reports_by_student(path, reports, center_name);
            else
                export_reports_by_class(path, reports, center_name);
        }))
        return;
    if (!by_student) {
        show_info(this, SUCCESS_TITLE,
                  QStringLiteral("Đã xuất điểm %1 lớp (mỗi lớp một sheet; lớp chưa có điểm vẫn xuất).")
                      .arg(reports.size()));
        return;
    }
    // Adds up the report rows: 20 in one class and 15 in another give 35, and a blank report adds
    // nothing.
    size_t students = 0;
    for (const ClassGradeReport& report : reports)
        students += report.rows.size();
    show_info(this, SUCCESS_TITLE,
              QStringLiteral("Đã xuất báo cáo điểm cho %1 học viên trên %2 lớp.")
                  .arg(students)
                  .arg(reports.size()));
}

// Joins three sources for each class: the lessons of its curriculum, the sessions held according
// to attendance, and the slots of its schedule.
void ReportsView::export_teaching_log() {
    const ActorScope actor = _actor();
    const std::optional<ReportScope> chosen = _choose_classes(
        QStringLiteral("Chưa có lớp học."), QStringLiteral("Xuất sổ theo dõi dạy học theo lớp"),
        QStringLiteral("Chọn một lớp hoặc tất cả lớp (theo năm học/học kỳ). Mỗi lớp một sheet (mẫu 9b)."));
    if (!chosen)
        return;
    const ReportScope& scope = *chosen;
    const QHash<QString, QString> teacher_names = _active_teacher_names();
    std::vector<TeachingLogItem> logs;
    for (const Document& classroom : scope.classes) {
        const QString id = field_text(classroom, u"_id");
        TeachingLogItem item;
        item.class_name = class_name_of(classroom);
        item.teacher_name = teacher_names.value(field_text(classroom, u"teacher_id"));
        // An export only reads: a class that has no copy of its plan's
        // lessons yet is given the plan's lessons without storing a copy.
        const std::vector<Document> lessons = _curriculum.list_sessions(actor, id, false);
        // Without lessons, the other two queries are not made and the rows stay empty; the class
        // is still added to the logs.
        if (!lessons.empty())
            item.rows = build_teaching_log_rows(lessons, _attendance.list_sessions(actor, id),
                                                _schedule.list_slots(actor, id));
        logs.push_back(std::move(item));
    }
    const QString path =
        choose_xlsx_save_path(this, QStringLiteral("Xuất sổ theo dõi dạy học"),
                              default_name(QStringLiteral("so_theo_doi_day_hoc_"), scope.classes));
    if (path.isEmpty())
        return;
    const QString center_name = _center_name();
    // Set inside the lambda from the writer's return value, and read only after _guarded has
    // returned true.
    int rows = 0;
    if (_guarded(FILE_ERROR, [&] {
            rows =
                export_teaching_logs(path, {.logs = logs, .template_path = {}, .center_name = center_name});
        }))
        show_info(this, SUCCESS_TITLE,
                  QStringLiteral(
                      "Đã xuất sổ theo dõi dạy học %1 lớp (%2 buổi giáo trình; lớp chưa có dữ liệu vẫn có "
                      "sheet) theo mẫu 9b.")
                      .arg(logs.size())
                      .arg(rows));
}

// The right is checked before a dialog opens. An oversight role is refused even if it holds the
// finance permission.
void ReportsView::export_profit_report() {
    if (is_oversight_viewer(_auth.get_role()) || !_auth.has_permission(QStringLiteral("finance"))) {
        show_warning(this, REPORTS_TITLE, QStringLiteral("Bạn không có quyền xuất báo cáo thu – chi."));
        return;
    }
    // No years are passed, so the dialog offers the current one and the seven before it.
    ProfitReportYearDialog dialog({}, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const int year = dialog.get_year();
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất BC thu – chi – lợi nhuận"),
                                               QStringLiteral("Thu_Chi_Loi_Nhuan_%1.xlsx").arg(year));
    if (path.isEmpty())
        return;
    // Taken once, so that the date in the message is the one handed to the export, even if
    // midnight passes in between.
    const QDate today = QDate::currentDate();
    // Starts as a failure, so nothing counts as success until the service has returned its own
    // result.
    ServiceResult result = ServiceResult::failure({});
    // Failure comes in two forms. An exception is shown by _guarded and ends the method here; a
    // result that is not ok is shown below with the service's message.
    if (!_guarded(FILE_ERROR, [&] { result = _business.export_profit_report(_actor(), path, year, today); }))
        return;
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, FILE_ERROR + result.message);
        return;
    }
    show_info(this, SUCCESS_TITLE,
              QStringLiteral("Đã xuất báo cáo thu – chi – lợi nhuận năm %1 (tính đến %2).")
                  .arg(year)
                  .arg(today.toString(QStringLiteral("dd/MM/yyyy"))));
    // The report is already saved, so if it cannot be opened the user is not bothered with an
    // error and the text is dropped.
    QString ignored;
    platform().open_with_default_app(path, &ignored);
}

// A set _worker means that a package is still running, and a second start is then ignored. The
// method returns as soon as the thread has started; the outcome arrives through the signals
// connected below.
void ReportsView::export_month_package() {
    if (_worker)
        return;
    const ActorScope actor = _actor();
    if (actor.center_id.isEmpty()) {
        show_warning(this, REPORTS_TITLE, QStringLiteral("Không xác định được cơ sở."));
        return;
    }
    const int month = _month->currentData().toInt();
    const int year = _year->currentData().toInt();
    const QString period = QStringLiteral("%1/%2").arg(month, 2, 10, QChar(u'0')).arg(year);
    const QString folder =
        choose_data_folder(this, QStringLiteral("Chọn thư mục lưu báo cáo tháng %1").arg(period), QString());
    if (folder.isEmpty())
        return;

    // Starts with the range 0 to 1 because the total is not known yet, and a range of 0 to 0 would
    // show a busy indicator.
    auto* progress = new QProgressDialog(QStringLiteral("Đang xuất báo cáo tháng %1…").arg(period),
                                         QStringLiteral("Hủy"), 0, 1, this);
    progress->setWindowTitle(QStringLiteral("Xuất toàn bộ theo tháng"));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(0);
    progress->setMinimumWidth(420);
    // Both are switched off because the last step can reach the maximum before the worker sends
    // its result, and the dialog would then reset and hide itself. _package_finished closes it
    // instead.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    _progress = progress;
    _month_export->setEnabled(false);

    _worker = new MonthlyPackageWorker(actor, folder, month, year, this);
    // The handler below captures this local pointer, since _package_finished sets the member to
    // null.
    MonthlyPackageWorker* worker = _worker;
    // Cancelling is a request. Nothing is torn down here; that waits for finished_ok or failed,
    // because the thread is still working.
    connect(progress, &QProgressDialog::canceled, worker, [worker, progress] {
        worker->request_cancel();
        progress->setLabelText(QStringLiteral("Đang dừng sau lớp hiện tại…"));
    });
    // The view is the context object, so a signal sent from the worker's thread is handled on the
    // GUI thread, where widgets may be touched.
    connect(worker, &MonthlyPackageWorker::progress, this, [this](int done, int total, const QString& label) {
        if (!_progress)
            return;
        // A total of 0 is raised to 1 to keep the bar from turning into a busy indicator, and the
        // value is held to the maximum: 5 done of 4 shows as 4.
        _progress->setMaximum(std::max(1, total));
        _progress->setValue(std::min(done, std::max(1, total)));
        _progress->setLabelText(label);
    });
    connect(worker, &MonthlyPackageWorker::finished_ok, this,
            [this](bool ok, const QString& message, const QString& path) {
                // The cleanup goes first, so that the application-modal progress dialog is closed
                // before a message box waits for the user.
                _package_finished();
                // finished_ok also reports runs that did not succeed. The message is then a
                // warning, and no path is opened.
                if (!ok) {
                    show_warning(this, REPORTS_TITLE, message);
                    return;
                }
                show_info(this, SUCCESS_TITLE, message);
                QString ignored;
                platform().open_with_default_app(path, &ignored);
            });
    connect(worker, &MonthlyPackageWorker::failed, this, [this](const QString& error) {
        _package_finished();
        show_warning(this, ERROR_TITLE, PACKAGE_ERROR + error);
    });
    progress->show();
    // Started last, so that no signal can be sent before its handler is connected.
    worker->start();
}

// Shared by both end handlers. It returns the page to the state in which another package can be
// started, whatever the outcome was.
void ReportsView::_package_finished() {
    if (_progress) {
        // The worker has to exist still at this point: closing a QProgressDialog emits canceled,
        // whose handler calls request_cancel on it.
        _progress->close();
        _progress->deleteLater();
    }
    if (_worker) {
        // The signal can be handled before the thread has quite ended, and a QThread must not be
        // destroyed while it runs, so wait() comes first. deleteLater() is used because this runs
        // inside a handler of the worker's own signal.
        _worker->wait();
        _worker->deleteLater();
        _worker = nullptr;
    }
    _month_export->setEnabled(true);
}
