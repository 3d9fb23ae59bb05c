/*
 * Builds the learning page and fills it: year and semester combos above two tabs, one a table of
 * classes, the other a report panel over the same classes. A combo change or an accepted board
 * ends in refresh, which runs _reload through a busy wrapper. _reload refills the combos, reads
 * classes, teacher names and head counts off the window's thread, draws the rows, starts adding
 * buttons in batches and then hands the classes to the panel. Since events keep running during the
 * reads and between batches, _reload_serial and _draw_round let older work notice that newer work
 * has replaced it.
 */
#include "views/learning/learning_view.h"

#include "services/auth_service.h"
#include "services/school_terms.h"
#include "views/learning/grade_board_dialog.h"
#include "views/learning/grade_report_panel.h"
#include "widgets/busy_refresh.h"
#include "widgets/message_box.h"
#include "widgets/off_thread.h"
#include "widgets/period_filters.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/term_combos.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Must stay the index of the last of the six columns set up in the constructor; the cells before
// it hold text items, while this one gets a cell widget.
constexpr int ACTION_COL = 5;
// The width each reload starts from; _add_board_buttons may widen the column beyond it but does
// not narrow it.
constexpr int LEARNING_ACTION_WIDTH = 140;
// The buttons are what costs in the class table: made a batch at a time, so
// hundreds of classes never hold the window while they are made.
constexpr qint64 BOARD_BUTTON_BATCH_MS = 40;

// A plain QWidget subclass paints a style sheet background only with WA_StyledBackground set. The
// rule selects by object name, so the colour stays on this widget instead of cascading to its
// children.
QWidget* painted(QWidget* widget, const QString& name) {
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }").arg(name, Palette::current().CONTENT_BG));
    return widget;
}

QLabel* secondary_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("font-size: 13px; color: %1;").arg(Palette::current().TEXT_SECONDARY));
    return label;
}

// The combo's choice: an item's data, else nothing (for "Tất cả" and an empty combo).
QString chosen_term(const QComboBox* combo) {
    return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
}

// Puts the term in front only when it is missing: 2025 with {2024, 2023} gives {2025, 2024, 2023},
// while a list that already holds it keeps its order.
QStringList with_first(QStringList terms, const QString& first) {
    if (!terms.contains(first))
        terms.prepend(first);
    return terms;
}

}  // namespace

LearningView::LearningView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    painted(this, QStringLiteral("pageContainer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    QWidget* content = painted(new QWidget(scroll), QStringLiteral("learningContent"));
    scroll->setWidget(content);
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(16);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QStringLiteral("Điểm số"), content);
    title->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(Palette::current().PRIMARY_DARK));
    titles->addWidget(title);
    QLabel* subtitle =
        secondary_label(QStringLiteral("Quản lý điểm theo lớp đang hoạt động và tổng hợp báo cáo."), content);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    _year = new QComboBox(content);
    _year->setMinimumWidth(130);
    _semester = new QComboBox(content);
    _semester->setMinimumWidth(120);
    // A narrow page wraps the subtitle rather than cutting "Tháng 12" short.
    for (QComboBox* box : {_year, _semester})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    header->addWidget(_year);
    header->addWidget(_semester);
    root->addLayout(header);

    _tabs = new QTabWidget(content);
    QWidget* classes_tab = painted(new QWidget(_tabs), QStringLiteral("learningClassesTab"));
    auto* classes_layout = new QVBoxLayout(classes_tab);
    classes_layout->setContentsMargins(16, 16, 16, 16);
    classes_layout->setSpacing(14);
    classes_layout->addWidget(secondary_label(
        QStringLiteral("Danh sách lớp đang hoạt động. Mở «Bảng điểm» để xem và cập nhật điểm."),
        classes_tab));
    _table = new QTableWidget(0, 6, classes_tab);
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên lớp"), QStringLiteral("Năm học"),
                                       QStringLiteral("Học kỳ"), QStringLiteral("Số HV"),
                                       QStringLiteral("GV phụ trách"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch},
                              {1, QHeaderView::Fixed, 100},
                              {2, QHeaderView::Fixed, 90},
                              {3, QHeaderView::Fixed, 70},
                              {4, QHeaderView::Stretch}},
                             {.action_col = ACTION_COL, .action_width = LEARNING_ACTION_WIDTH});
    classes_layout->addWidget(_table, 1);
    _tabs->addTab(classes_tab, QStringLiteral("📋  Quản lý lớp"));
    _report = new GradeReportPanel(_auth, _grades, _tabs);
    // A single & in a tab label marks a shortcut key, so it is doubled here to show one.
    _tabs->addTab(_report, QStringLiteral("📊  Tổng hợp && Báo cáo"));
    root->addWidget(_tabs, 1);

    // Filled before the signals are connected: an index change reaching refresh at this point
    // would call _refresh_method while it is still empty, and an empty std::function throws.
    _reload_term_filters();
    connect(_year, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(_semester, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    _busy = new BusyRefresh(this);
    // Assigned before wrapping, because the wrapper is given this member itself to work on and
    // refresh calls whatever the member then holds.
    _refresh_method = [this] { _reload(); };
    wrap_method_with_busy(_refresh_method, *_busy);
}

void LearningView::refresh() {
    _refresh_method();
}

void LearningView::_reload_term_filters() {
    // Both choices are read before the combos are refilled below, so they can be passed back as
    // the current entries.
    QString year = chosen_term(_year);
    QString semester = chosen_term(_semester);
    const QString center_id = _auth.get_center_id();
    const QString this_year = QString::number(today_year());
    const QString this_month = today_month_label();
    // The current year and month are added even when the centre has no such term yet, so the
    // defaults set below have an entry to select.
    const QStringList years = with_first(get_school_years(center_id), this_year);
    const QStringList semesters = with_first(get_semesters(center_id), this_month);
    // Classes carry the calendar year and month by default, so a first visit
    // shows those; later visits keep what the user chose.
    if (!_defaults_applied) {
        year = this_year;
        semester = this_month;
        _defaults_applied = true;
    }
    populate_term_combo(_year, years, {.current = year, .include_all = true});
    populate_term_combo(_semester, semesters, {.current = semester, .include_all = true});
}

void LearningView::_reload() {
    _reload_term_filters();
    // Read back after the refill, so the classes are loaded for what the combos now show. An empty
    // string stands for no particular term.
    const QString school_year = chosen_term(_year);
    const QString semester = chosen_term(_semester);
    const ActorScope actor = ActorScope::from_user(_auth.current_user());
    // The reads run off the window's thread, which keeps turning meanwhile.
    struct Loaded {
        std::vector<Document> classes;
        std::map<QString, QString> teacher_names;
        std::map<QString, qint64> counts;
    };
    // Another reload can start while this one waits. If this one took 1 and a later one took 2,
    // this one finds 2 on return and leaves without touching the table or _classes, so older
    // results can't overwrite newer ones.
    const quint64 mine = ++_reload_serial;
    Loaded loaded = run_off_gui_thread([&] {
        Loaded out;
        out.classes = _grades.list_classes(actor, school_year, semester);
        // emplace keeps the first name if an id comes up twice.
        for (const Document& profile : _teachers.list_teachers(actor))
            out.teacher_names.emplace(profile.value(u"_id").text(), profile.value(u"full_name").text());
        out.counts = _classrooms.roster_student_counts(out.classes);
        return out;
    });
    if (mine != _reload_serial)
        return;
    _classes = std::move(loaded.classes);
    const std::map<QString, QString>& teacher_names = loaded.teacher_names;
    const std::map<QString, qint64>& counts = loaded.counts;

    // Dropping to zero rows first removes the old items and button widgets; otherwise rows that
    // remain would keep their earlier buttons until the batches reached them.
    _table->setRowCount(0);
    _table->setRowCount(int(_classes.size()));
    for (int row = 0; row < int(_classes.size()); ++row) {
        const Document& classroom = _classes[size_t(row)];
        const QString id = classroom.value(u"_id").text();
        // Either lookup may find nothing: a class without a count shows 0, and a missing teacher
        // or an empty name shows a dash.
        const auto count = counts.find(id);
        const auto teacher = teacher_names.find(classroom.value(u"teacher_id").text());
        _table->setItem(row, 0, make_table_item(classroom.value(u"name").text()));
        _table->setItem(row, 1, make_table_item(classroom.value(u"school_year").text()));
        _table->setItem(row, 2, make_table_item(classroom.value(u"semester").text()));
        _table->setItem(row, 3, make_table_item(QString::number(count == counts.end() ? 0 : count->second)));
        _table->setItem(
            row, 4,
            make_table_item(teacher == teacher_names.end() || teacher->second.isEmpty() ? QStringLiteral("—")
                                                                                        : teacher->second));
    }
    // The batch state is reset before the new round starts. Raising _draw_round makes a batch
    // still queued from the previous draw return at once, so it can't advance _pending_row for the
    // new table.
    _pending_row = 0;
    _action_width = LEARNING_ACTION_WIDTH;
    _add_board_buttons(++_draw_round);

    _report->load(_classes, school_year, semester);
}

// Continues from _pending_row until the rows run out or the time budget is spent, then queues
// itself with the same round number. The clock is checked before each button, so a batch can
// overrun by the one being made.
void LearningView::_add_board_buttons(quint64 round) {
    if (round != _draw_round)
        return;
    QElapsedTimer spent;
    spent.start();
    const int rows = int(_classes.size());
    while (_pending_row < rows && spent.elapsed() < BOARD_BUTTON_BATCH_MS) {
        // The row is captured by value and serves as the index into _classes when clicked, so
        // table rows and _classes must keep the same order.
        const int row = _pending_row++;
        QPushButton* board = make_outline_action(
            QStringLiteral("Bảng điểm"), [this, row] { open_board(row); }, 110);
        // Leaves 24 pixels around the widest button: a minimum width of 130 asks for 154, while
        // 110 asks for 134 and the starting 140 stands.
        _action_width = std::max(_action_width, board->minimumWidth() + 24);
        _table->setCellWidget(row, ACTION_COL, make_action_widget({board}));
    }
    if (_table->columnWidth(ACTION_COL) < _action_width)
        _table->setColumnWidth(ACTION_COL, _action_width);
    // A zero timer lets pending events run between batches. With this as its context, the call is
    // dropped if the view is destroyed first.
    if (_pending_row < rows)
        QTimer::singleShot(0, this, [this, round] { _add_board_buttons(round); });
}

// A row outside the current list is ignored. Any result other than Accepted leaves the page as it
// was, without a reload.
void LearningView::open_board(int row) {
    if (row < 0 || row >= int(_classes.size()))
        return;
    // Copied rather than referenced, since events run while the dialog is open and a reload then
    // may replace _classes.
    const Document classroom = _classes[size_t(row)];
    GradeBoardDialog board(_grades, ActorScope::from_user(_auth.current_user()),
                           classroom.value(u"_id").text(), classroom.value(u"name").text(), this);
    if (MessageBoxSeam::run(board) == QDialog::Accepted)
        refresh();
}
