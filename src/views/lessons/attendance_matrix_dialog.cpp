/*
 * Loads a class's students and sessions and shows them in two tabs: a student-by-session matrix
 * with totals, and a list with one row per session. reload() fetches and sorts the data, then
 * passes it to the two fill methods, which both read the same sorted _sessions, so column 2 + s of
 * the matrix and row s of the list mean the same session. Editing goes through one program-wide
 * callback held in a function-level static; when it returns true the dialog reloads, so both tabs
 * pick up the change. The marks, colours and labels come from shared attendance helpers, which
 * keeps the legend, cells and headings in agreement.
 */
#include "views/lessons/attendance_matrix_dialog.h"

#include "models/attendance.h"
#include "models/classroom.h"
#include "services/attendance_service.h"
#include "utils/font_families.h"
#include "views/classes/column_widths.h"
#include "widgets/dialog_utils.h"
#include "widgets/plain_text.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

namespace {

constexpr int STT_WIDTH = 44;
// Session headings can hold a line break (session_tooltip replaces it with a space), so the header
// row is kept taller than a single line of text.
constexpr int HEADER_MIN_HEIGHT = 58;
// The count columns, in the order of ATTENDANCE_COUNT_KEYS.
constexpr std::array<int, 4> COUNT_WIDTHS = {88, 120, 96, 130};
const QString FOOTER_LABEL = QStringLiteral("Tổng đi học / buổi (X+T)");

// The editor is created empty on the first call and shared from then on, so the setter and the
// dialogs reach the same object whichever of them runs first.
AttendanceSessionEditor& session_editor() {
    static AttendanceSessionEditor editor;
    return editor;
}

// Builds the rich text from the same mark and colour functions that mark_cell uses, so a change to
// a symbol shows up here too. The three-argument form of arg() fills the placeholders in one pass,
// so a percent sign inside a value is not taken for a placeholder.
QString legend_html() {
    const auto mark = [](const QString& status, const QString& meaning) {
        return QStringLiteral("<b><span style=\"color:%1\">%2</span></b>%3")
            .arg(attendance_mark_color(status), attendance_ui_mark(status), meaning);
    };
    return QStringLiteral("Ma trận điểm danh: hàng = học viên, cột = từng buổi. Ký hiệu: ") +
           mark(ATTENDANCE_PRESENT, QStringLiteral(" đi học · ")) +
           mark(ATTENDANCE_TRIAL, QStringLiteral(" học thử · ")) +
           mark(ATTENDANCE_EXCUSED, QStringLiteral(" nghỉ có phép · ")) +
           mark(ATTENDANCE_ABSENT,
                QStringLiteral(" nghỉ không phép. Cột cuối đếm theo học viên; hàng cuối đếm theo buổi."));
}

// "Đi học (X)"; the label alone for absent; nothing for a session before the join day.
QString mark_tooltip(const QString& status) {
    if (status == ATTENDANCE_NOT_ENROLLED)
        return {};
    return attendance_status_choice_label(status);
}

// A label made of spaces counts as empty after trimming, and the day heading is used instead,
// flattened to one line. The result also decides the column width in _fill_matrix, so a longer
// text here widens the column.
QString session_tooltip(const Document& session) {
    const QString label = session["session_label"].text().trimmed();
    return label.isEmpty() ? session_day_label(session).replace(u'\n', u' ') : label;
}

// Wraps the label in a widget with margins so that the coloured, rounded background stays clear of
// the cell's edges. The table takes ownership once the result is given to setCellWidget.
QWidget* mark_cell(const QString& status, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 6, 4, 6);
    auto* label = new QLabel(attendance_ui_mark(status), cell);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; font-weight: 800; font-size: 13px; border-radius: 4px; }")
            .arg(attendance_mark_color(status), attendance_mark_bg_color(status)));
    label->setToolTip(mark_tooltip(status));
    layout->addWidget(label);
    return cell;
}

QTableWidgetItem* centred_mark_item(const QString& text) {
    QTableWidgetItem* item = make_table_item(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// With centred false the item keeps the alignment of make_table_item, so the footer caption lines
// up with the student names above it.
QTableWidgetItem* bold_item(const QString& text, bool centred) {
    QTableWidgetItem* item = centred ? centred_mark_item(text) : make_table_item(text);
    QFont font(UI_FONT_FAMILY, 10);
    font.setBold(true);
    item->setFont(font);
    return item;
}

}  // namespace

// Replaces the editor for the whole program. A list that is already filled keeps its buttons'
// enabled state until its next reload, because _fill_session_list tests the editor once per fill.
void set_attendance_session_editor(AttendanceSessionEditor editor) {
    session_editor() = std::move(editor);
}

// Estimates 7 px a character plus 20 px of padding, held between 72 and 140. A text of 7
// characters gives 20 + 49 = 69 and is raised to 72, one of 12 gives 104, and from 18 characters
// on (20 + 126 = 146) the width stays at 140.
int AttendanceMatrixDialog::session_column_width(const QString& tooltip) {
    return std::max(72, std::min(140, 20 + 7 * std::max(6, int(tooltip.size()))));
}

// The service is kept by reference and must outlive the dialog. Both tables have to exist before
// the closing reload(), which writes into them.
AttendanceMatrixDialog::AttendanceMatrixDialog(AttendanceService& service, const ActorScope& actor,
                                               const QString& class_id, const QString& class_name,
                                               QWidget* parent)
    : QDialog(parent), _service(service), _actor(actor), _class_id(class_id), _class_name(class_name) {
    setWindowTitle(QStringLiteral("Lịch sử điểm danh — ") + class_name);
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    auto* legend = new QLabel(legend_html(), this);
    legend->setTextFormat(Qt::RichText);
    legend->setWordWrap(true);
    legend->setStyleSheet(QStringLiteral("color: #666666;"));
    root->addWidget(legend);

    _tabs = new QTabWidget(this);
    _matrix = new QTableWidget(_tabs);
    _matrix->setObjectName(QStringLiteral("attendanceMatrixTable"));
    _session_table = new QTableWidget(_tabs);
    _session_table->setObjectName(QStringLiteral("attendanceSessionTable"));
    _tabs->addTab(_matrix, QStringLiteral("Bảng điểm danh (HV × buổi)"));
    _tabs->addTab(_session_table, QStringLiteral("Theo buổi (sửa)"));
    root->addWidget(_tabs, 1);

    auto* buttons = new QHBoxLayout();
    _refresh = new QPushButton(QStringLiteral("Làm mới"), this);
    style_outline_button(_refresh);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_primary_button(close);
    buttons->addWidget(_refresh);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(_refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    fit_dialog_to_window(this, parent, {.maximize = true});
    // Set after the fit, whose floor for a maximized dialog is 720 x 480: a
    // window restored from maximized keeps room for the sessions' columns
    // and their buttons.
    apply_responsive_minimum(this, parent, {.preferred_width = 1000, .preferred_height = 620});
    reload();
}

// Fetches students, sessions and class again, so the refresh button and a saved edit take the same
// path as the first load. Sorting must come before the fills, since both address sessions by their
// position in the vector.
void AttendanceMatrixDialog::reload() {
    _students = _classes.get_class_students(_actor, _class_id);
    _sessions = _service.list_sessions(_actor, _class_id);
    // Both stored forms of the day (a date-time, or ISO text in the local
    // copy) sort by day as text.
    std::stable_sort(_sessions.begin(), _sessions.end(), [](const Document& a, const Document& b) {
        // The day decides first and the label breaks ties within a day; sessions equal in both
        // keep the order in which the service returned them, thanks to the stable sort.
        const QString day_a = a["session_date"].text();
        const QString day_b = b["session_date"].text();
        if (day_a != day_b)
            return day_a < day_b;
        return a["session_label"].text() < b["session_label"].text();
    });
    // If the class cannot be read, an empty document takes its place and the tables are still
    // filled.
    const Document classroom = _classes.get_class(_actor, _class_id).value_or(Document{});
    _fill_matrix(classroom);
    _fill_session_list();
}

void AttendanceMatrixDialog::_fill_matrix(const Document& classroom) {
    const int sessions = int(_sessions.size());
    // Columns run STT, name, the sessions, then the counts. With 3 sessions these are columns 0,
    // 1, 2 to 4, and the counts start at column 5.
    const int first_count = 2 + sessions;
    QStringList headers{QStringLiteral("STT"), QStringLiteral("Họ tên")};
    for (const Document& session : _sessions)
        headers << session_day_label(session);
    for (const QString& key : ATTENDANCE_COUNT_KEYS)
        headers << attendance_status_label(key);

    _matrix->clear();
    // clear() keeps the table's dimensions, so the rows are dropped here as well; otherwise the
    // early return further down would leave blank rows from the previous load.
    _matrix->setRowCount(0);
    _matrix->setColumnCount(int(headers.size()));
    _matrix->setHorizontalHeaderLabels(headers);
    // Session columns are left out of the specs because their number and widths depend on the
    // data; they are sized in the loop below, after the table-wide setup has run.
    std::vector<ColumnSpec> specs{{0, QHeaderView::Fixed, STT_WIDTH}, {1, QHeaderView::Stretch, {}}};
    // COUNT_WIDTHS supplies one width for each key of ATTENDANCE_COUNT_KEYS. The headings are made
    // from the keys, so a key added or removed there needs the same change in the widths.
    for (int i = 0; i < int(COUNT_WIDTHS.size()); ++i)
        specs.push_back({first_count + i, QHeaderView::Fixed, COUNT_WIDTHS[size_t(i)]});
    configure_balanced_table(_matrix, specs);
    // The bold headings of "STT" and "Nghỉ không phép" need a little more than their cells.
    widen_to_headers(_matrix, specs);
    _matrix->setShowGrid(false);
    _matrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = _matrix->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setTextElideMode(Qt::ElideNone);
    header->setMinimumHeight(HEADER_MIN_HEIGHT);
    for (int s = 0; s < sessions; ++s) {
        const QString tooltip = session_tooltip(_sessions[size_t(s)]);
        // The header item exists because setHorizontalHeaderLabels created it above; asking for it
        // before that call would give null.
        _matrix->horizontalHeaderItem(2 + s)->setToolTip(plain_tooltip(tooltip));
        header->setSectionResizeMode(2 + s, QHeaderView::Interactive);
        _matrix->setColumnWidth(2 + s, session_column_width(tooltip));
    }

    // Returns just when both lists are empty. Students without sessions still get rows with zero
    // counts, and sessions without students still get the footer row with zeros.
    if (_students.empty() && _sessions.empty())
        return;
    const int students = int(_students.size());
    _matrix->setRowCount(students + 1);
    std::vector<std::map<QString, int>> per_session(static_cast<size_t>(sessions));
    for (int r = 0; r < students; ++r) {
        const Document& student = _students[size_t(r)];
        const QString id = student["_id"].text();
        // Stays a default Value when no join day is found, and status_for_student is then called
        // with that.
        Value joined;
        if (const std::optional<QDate> day = student_class_join_as_date(classroom, id, &student))
            joined = Value(day->toString(QStringLiteral("dd/MM/yyyy")));
        _matrix->setItem(r, 0, centred_mark_item(QString::number(r + 1)));
        _matrix->setItem(r, 1, make_table_item(student["full_name"].text()));
        std::map<QString, int> counts;
        // A student for whom the session yields no status is taken as absent and is counted so, in
        // the row's totals as well as in the tally of the session.
        for (int s = 0; s < sessions; ++s) {
            const QString status =
                status_for_student(_sessions[size_t(s)], id, joined).value_or(ATTENDANCE_ABSENT);
            auto* item = new QTableWidgetItem();
            // The item carries the raw status as data and no text, because the visible mark is the
            // widget placed over it. Code that reads the matrix should take the status from
            // Qt::UserRole.
            item->setData(Qt::UserRole, status);
            _matrix->setItem(r, 2 + s, item);
            _matrix->setCellWidget(r, 2 + s, mark_cell(status, _matrix));
            // The skip comes after the cell is made but before the counting. Of 10 sessions with 3
            // before the join day, the student's counts cover 7, and those 3 sessions leave the
            // student out of their tallies.
            if (status == ATTENDANCE_NOT_ENROLLED)
                continue;
            ++counts[status];
            ++per_session[size_t(s)][status];
        }
        // Indexing the map with a status the student never had inserts a zero, so the cell shows 0
        // rather than staying blank.
        for (int k = 0; k < int(ATTENDANCE_COUNT_KEYS.size()); ++k)
            _matrix->setItem(r, first_count + k,
                             centred_mark_item(QString::number(counts[ATTENDANCE_COUNT_KEYS[k]])));
    }

    // The footer sits just below the last student: 12 students fill rows 0 to 11 and the footer is
    // row 12, which is why the row count was set to students + 1.
    const int footer = students;
    _matrix->setItem(footer, 1, bold_item(FOOTER_LABEL, false));
    for (int s = 0; s < sessions; ++s) {
        // Taken as a non-const reference because operator[] may insert a missing status as zero.
        // With 9 present, 1 trial and 2 excused the footer shows 10.
        std::map<QString, int>& counts = per_session[size_t(s)];
        _matrix->setItem(
            footer, 2 + s,
            bold_item(QString::number(counts[ATTENDANCE_PRESENT] + counts[ATTENDANCE_TRIAL]), true));
    }
}

void AttendanceMatrixDialog::_fill_session_list() {
    _session_table->clear();
    _session_table->setColumnCount(6);
    _session_table->setHorizontalHeaderLabels({QStringLiteral("Ngày"), QStringLiteral("Buổi"),
                                               QStringLiteral("Nhận xét GV"), QStringLiteral("Tổng"),
                                               QStringLiteral("Đi học"), QStringLiteral("Thao tác")});
    configure_balanced_table(_session_table,
                             // A whole dd/mm/yyyy day needs a little more than 100 px in padded cells.
                             {{0, QHeaderView::Fixed, 116},
                              {1, QHeaderView::Stretch, {}},
                              {2, QHeaderView::Stretch, {}, ColumnText::Free},
                              {3, QHeaderView::Fixed, 64},
                              {4, QHeaderView::Fixed, 88}},
                             {.action_col = 5, .action_width = 120});
    _session_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _session_table->setRowCount(int(_sessions.size()));
    // Without an installed editor the buttons are still made, but disabled, so the column keeps
    // its look.
    const bool can_open = bool(session_editor());
    for (int row = 0; row < int(_sessions.size()); ++row) {
        const Document& session = _sessions[size_t(row)];
        const SessionSummary summary = AttendanceService::summarize_session(session);
        _session_table->setItem(
            row, 0, centred_mark_item(AttendanceService::format_session_date(session["session_date"])));
        _session_table->setItem(row, 1, make_table_item(session["session_label"].text()));
        _session_table->setItem(row, 2, make_table_item(session["notes"].text()));
        _session_table->setItem(row, 3, centred_mark_item(QString::number(summary.total)));
        _session_table->setItem(row, 4, centred_mark_item(QString::number(summary.present)));
        // The handler captures the id by value instead of the row or the document, since a reload
        // replaces _sessions and may shift the rows.
        const QString id = session["_id"].text();
        QPushButton* open = make_outline_action(
            QStringLiteral("Xem / Sửa"), [this, id] { _edit_session(id); }, 96);
        open->setEnabled(can_open);
        _session_table->setCellWidget(row, 5, make_action_widget({open}));
    }
}

void AttendanceMatrixDialog::_edit_session(const QString& session_id) {
    // An empty std::function throws when called, so it is tested first. A false result, meaning
    // nothing was saved, leaves the tables as they are and spares the new queries.
    const AttendanceSessionEditor& editor = session_editor();
    if (editor && editor(this, _service, _actor, _class_id, _class_name, session_id))
        reload();
}
