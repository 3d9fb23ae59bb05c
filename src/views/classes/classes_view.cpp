/*
 * Shows a center's classes in a filterable table and drives entering, creating, editing, finishing
 * and deleting them, with what is offered depending on the user's role. A reload reads the
 * filters, fetches the classes and the names, slots, roster counts and unpaid fees that go with
 * them, keeps these in members, fills the text cells from them and then adds the row buttons in
 * timed batches. The row handlers ask the user first, then call a service, and reload the table
 * when the outcome calls for it. Create and edit share one path: build a form request, open the
 * form, check the answer, store the class and then its slots. The form and the curriculum dialog
 * can be swapped through openers held in static storage, so one setting serves all views.
 */
#include "views/classes/classes_view.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "services/auth_service.h"
#include "utils/formatting.h"
#include "utils/money_arithmetic.h"
#include "utils/search_text.h"
#include "views/classes/class_history_dialog.h"
#include "views/classes/column_widths.h"
#include "views/classes/finish_class_dialog.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/plain_text.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/tours/tour_targets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>

namespace {

const QString SCHEDULE_TITLE = QStringLiteral("Lịch học");
const QString MSG_CLASS_NAME_REQUIRED = QStringLiteral("Nhập tên lớp.");
const QString MSG_FEE_REQUIRED =
    QStringLiteral("Nhập mức thu học phí theo tháng của lớp (cơ sở tính theo buổi / tháng / khóa).");
const QString MSG_SLOTS_REQUIRED = QStringLiteral("Thêm ít nhất một ca học (chọn thứ, giờ và phòng).");
// The tails start with a blank line because they are appended to the schedule check's own message.
const QString CREATE_CLASH_TAIL =
    QStringLiteral("\n\nKhông thể tạo lớp khi còn trùng phòng/giờ với lớp khác.");
const QString EDIT_CLASH_TAIL = QStringLiteral("\n\nKhông thể lưu lớp khi còn trùng phòng/giờ với lớp khác.");
// The least width of the action column; a reload starts from it and grows it to the widest row.
constexpr int ACTION_MIN_WIDTH = 230;
constexpr int CLASS_ACTION_SLACK = 24;
// Caps the unpaid lines listed in a tooltip: with 15 lines, 12 are written out and a last line
// says 3 more remain.
constexpr int UNPAID_LINES_SHOWN = 12;
// How long one round of row buttons may hold the window.
constexpr qint64 ACTION_BATCH_MS = 40;

// A schedule refusal, with the closing line when it reports a clash.
QString schedule_message(const QString& message, const QString& clash_tail) {
    // The clash is recognised by its wording, so the tail depends on the message containing this
    // word in any letter case; other refusals pass through unchanged.
    return message.toLower().contains(QStringLiteral("trùng")) ? message + clash_tail : message;
}

// Maps each document's id to the text of the given field; when an id occurs twice, the later
// document's text wins.
QHash<QString, QString> names_by_id(const std::vector<Document>& docs, QStringView field) {
    QHash<QString, QString> names;
    for (const Document& doc : docs)
        names.insert(id_of(doc), doc[field].text());
    return names;
}

// The form options carry class names in a hash while the schedule check is handed a map, hence
// this copy.
QMap<QString, QString> as_map(const QHash<QString, QString>& names) {
    QMap<QString, QString> map;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// A whole number other than zero is padded to two digits, so 3 gives "03". Zero, or a value that
// is no whole number, falls back to the semester text, and to a dash when that is blank too.
QString month_cell(const Document& classroom) {
    if (const std::optional<qint64> month = read_whole_number(classroom["class_month"]); month && *month != 0)
        return QStringLiteral("%1").arg(*month, 2, 10, QLatin1Char('0'));
    return dash_if_empty(classroom["semester"].text().trimmed());
}

// Same fallback as the month: a missing or zero class year gives way to the school year text, then
// to a dash.
QString year_cell(const Document& classroom) {
    if (const std::optional<qint64> year = read_whole_number(classroom["class_year"]); year && *year != 0)
        return QString::number(*year);
    return dash_if_empty(classroom["school_year"].text().trimmed());
}

// The function-local static is built on first use and returned by reference, so the setter can
// assign to it. While it is empty, the built-in dialog is used.
ClassesView::ClassFormOpener& class_form_opener() {
    static ClassesView::ClassFormOpener opener;
    return opener;
}

// Unlike the form opener this one has no built-in replacement: while it is empty, assigning a
// curriculum does nothing.
ClassesView::CurriculumOpener& curriculum_opener() {
    static ClassesView::CurriculumOpener opener;
    return opener;
}

// Gives the form's answer, or nothing when the user cancelled. An opener that is set replaces the
// dialog entirely, so it must return both the class data and the slots.
std::optional<ClassFormAnswer> open_class_form(QWidget* parent, const ClassFormRequest& request) {
    if (const ClassesView::ClassFormOpener& opener = class_form_opener())
        return opener(parent, request);
    ClassDialog dialog(request.cls, request.teachers, request.options, parent);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return std::nullopt;
    // The answer is copied out while the dialog is still alive, since the dialog is local to this
    // function.
    return ClassFormAnswer{dialog.get_data(), dialog.get_schedule_slots()};
}

}  // namespace

void ClassesView::set_class_form_opener(ClassFormOpener opener) {
    class_form_opener() = std::move(opener);
}

void ClassesView::set_curriculum_opener(CurriculumOpener opener) {
    curriculum_opener() = std::move(opener);
}

// Builds the filters, buttons and table but loads no rows itself. The teacher and oversight flags
// are taken from the role once, here, and the column layout relies on the teacher flag staying the
// same for the life of the view.
ClassesView::ClassesView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QString(), QString(), QStringLiteral("Lớp học")}),
      _teacher_view(auth.get_role() == UserRole::TEACHER),
      _oversight(is_oversight_viewer(auth.get_role())) {
    if (_teacher_view) {
        _shell.set_title(QStringLiteral("Lớp học của tôi"));
        _shell.set_subtitle(
            QStringLiteral("Các lớp bạn đang phụ trách — vào lớp để điểm danh và theo dõi buổi học."));
    } else {
        _shell.set_title(QStringLiteral("Quản lý lớp học"));
        _shell.set_subtitle(
            QStringLiteral("Mở lớp, gắn khung chương trình, phân công giáo viên và theo dõi sĩ số."));
    }

    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên lớp, giáo viên..."));
    _shell.add_filter_widget(_search);
    // Return reloads at once, while typing goes through the debounce so that each key press does
    // not start its own reload.
    connect(_search, &QLineEdit::returnPressed, this, [this] { refresh(); });
    _shell.connect_debounced(_search, &QLineEdit::textChanged, [this] { refresh(); });

    _month = new QComboBox(this);
    // The "all" entry carries no data, whereas the months carry 1 to 12; the same split applies to
    // the years below.
    _month->addItem(QStringLiteral("Tất cả"));
    for (int month = 1; month <= 12; ++month)
        _month->addItem(MONTH_LABELS[month - 1], month);
    _month->setToolTip(QStringLiteral("Lớp đang học trong tháng (kể cả mở từ tháng trước, chưa kết thúc)"));
    _year = new QComboBox(this);
    _year->addItem(QStringLiteral("Tất cả"));
    // Runs from next year down to five years back, newest first: if this year is 2024, the list is
    // 2025 to 2019, seven entries.
    for (int year = today_year() + 1; year >= today_year() - 5; --year)
        _year->addItem(QString::number(year), year);
    _year->setToolTip(QStringLiteral("Lớp đang học trong năm đã chọn"));
    for (QComboBox* combo : {_month, _year}) {
        combo->setMinimumHeight(36);
        style_combo_box(combo);
    }
    _shell.add_extra_filter_label(QStringLiteral("Tháng"));
    _shell.add_extra_filter_widget(_month);
    _shell.add_extra_filter_label(QStringLiteral("Năm"));
    _shell.add_extra_filter_widget(_year);
    _binder = new PeriodFilterBinder(
        _month, _year, [this] { refresh(); }, this);

    // Oversight viewers still get the history button; only the teacher's view goes without it.
    if (!_teacher_view) {
        _history_button = make_icon_tool_button(QStringLiteral("history"), QStringLiteral("Lịch sử lớp"),
                                                [this] { _on_history(); });
        _history_button->setParent(this);
        _shell.add_action(_history_button);
    }
    _create_button =
        make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Tạo lớp"),
                              [this] { open_create_dialog(); }, {.tone = QStringLiteral("primary")});
    _create_button->setParent(this);
    _create_button->setObjectName(tour_targets::CREATE_CLASS);
    // The button exists in every view and is merely hidden for teachers and oversight viewers, so
    // code that uses the pointer needs no null check.
    _create_button->setVisible(!_teacher_view && !_oversight);
    _shell.add_action(_create_button);

    _shell.set_panel_caption(QStringLiteral("Danh sách lớp đang hoạt động"));
    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("classesTable"));
    QStringList headers{
        QStringLiteral("Mã lớp"), QStringLiteral("Tên lớp"), QStringLiteral("Khung chương trình"),
        QStringLiteral("Tháng"),  QStringLiteral("Năm"),     QStringLiteral("Số HV")};
    // The first number of each spec is the column index and must match the order of the headers.
    std::vector<ColumnSpec> specs{{0, QHeaderView::Fixed, 90},
                                  {1, QHeaderView::Stretch, 260},
                                  {2, QHeaderView::Stretch, {}, ColumnText::Free},
                                  {3, QHeaderView::Fixed, 70},
                                  {4, QHeaderView::Fixed, 64},
                                  {5, QHeaderView::Fixed, 58}};
    // The teacher column shifts the action column: with it there are eight columns and the actions
    // sit at 7, without it seven columns and the actions sit at 6. Code that needs the action
    // column therefore takes the last one instead of a fixed index.
    if (!_teacher_view) {
        headers << QStringLiteral("GV phụ trách");
        specs.push_back({6, QHeaderView::Fixed, 130});
    }
    headers << QStringLiteral("Thao tác");
    _table->setColumnCount(int(headers.size()));
    _table->setHorizontalHeaderLabels(headers);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table, specs,
                             {.action_col = int(headers.size()) - 1, .action_width = ACTION_MIN_WIDTH});
    _table->setTextElideMode(Qt::ElideRight);
    widen_to_headers(_table, specs);
    _shell.add_table(_table);

    // Refreshing calls through this member rather than the reload method itself, so it has to be
    // set before anything can trigger a refresh.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

void ClassesView::refresh() {
    _reload_method();
}

// Built from the current user on each call, so an action runs with the identity held at that
// moment and not the one the view was created with.
ActorScope ClassesView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Decides both whether the form lets the fee be edited and whether a missing fee is refused. The
// two must agree, or a user could be asked for a fee that the form does not let them enter.
bool ClassesView::_fee_editable() const {
    return is_center_owner(_auth.get_role());
}

// ---- loading and drawing --------------------------------------------------

void ClassesView::_reload() {
    // Replaces the titles the constructor chose, which differ only between teachers and everyone
    // else.
    if (_oversight) {
        _shell.set_title(QStringLiteral("Danh sách lớp học"));
        _shell.set_subtitle(QStringLiteral("Xem lớp của toàn bộ hoặc từng cơ sở — chỉ xem."));
    }
    // Must come before the two period fields are read below.
    _binder->ensure();
    const std::optional<int> month = combo_number(_month);
    const std::optional<int> year = combo_number(_year);
    const ActorScope actor = _actor();

    ListClassesOptions options;
    // The class listing takes 0 where no month or year is chosen; the unpaid summaries further
    // down take the optionals as they are.
    options.class_month = month.value_or(0);
    options.class_year = year.value_or(0);
    std::vector<Document> classes = _classes.list_classes(actor, options);
    _teacher_names = names_by_id(_teachers.list_teachers(actor), u"full_name");
    // Emptied on each reload because names looked up one by one are added to it later; keeping
    // them would show stale plan names.
    _plan_names.clear();
    for (const Document& plan : _curriculum.list_plans(actor))
        _plan_names.insert(id_of(plan), plan["name"].text().trimmed());

    // Keyword and texts are folded the same way before comparing. A class is kept when its code,
    // name, plan name, main teacher or one of its further teachers contains the keyword.
    const QString keyword = fold_case(_search->text().trimmed());
    if (!keyword.isEmpty()) {
        const auto matches = [&keyword](const QString& text) { return fold_case(text).contains(keyword); };
        std::vector<Document> kept;
        for (Document& classroom : classes) {
            bool found = matches(classroom["class_code"].text()) || matches(classroom["name"].text());
            const QString plan_id = classroom["curriculum_plan_id"].text();
            // Only names from the listing just made are searched. A plan missing from it is not
            // fetched for the search, so its class can still match by the other fields but not by
            // its plan.
            if (!found && !plan_id.isEmpty() && _plan_names.contains(plan_id))
                found = matches(_plan_names.value(plan_id));
            if (!found)
                found = matches(_teacher_names.value(classroom["teacher_id"].text()));
            for (const Value& teacher : classroom["teacher_ids"].as_array()) {
                if (found)
                    break;
                found = matches(_teacher_names.value(teacher.text()));
            }
            if (found)
                kept.push_back(std::move(classroom));
        }
        classes = std::move(kept);
    }
    // The roster counts, the slots and the unpaid summaries below are all read for these rows, so
    // the member has to be set first.
    _rows = std::move(classes);

    _shell.set_result_count(qint64(_rows.size()), QStringLiteral("lớp"));
    // Going through zero rows drops the old items and button cells; setting the new count alone
    // would leave old buttons in rows that exist both before and after.
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    _roster_counts = _classes.roster_student_counts(_rows, true);
    QStringList ids;
    for (const Document& classroom : _rows)
        ids << id_of(classroom);
    _slots = _schedule.map_slots_by_class_ids(ids);
    _unpaid = _unpaid_summaries(actor, year, month);

    // Text cells are filled for all rows in one go, so the list is readable before its buttons
    // arrive. The tooltips are written here too, which is why slots, counts and debts are loaded
    // beforehand.
    for (int row = 0; row < int(_rows.size()); ++row) {
        _fill_row(row, _rows[size_t(row)], actor);
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
    // The buttons are what costs: a few rows' worth at a time, so a center
    // with hundreds of classes never holds the window while they are made.
    _pending_row = 0;
    // Starting again from the minimum lets the column shrink when the widest row of the last
    // reload is no longer listed.
    _action_width = ACTION_MIN_WIDTH;
    // Raising the round makes a batch still waiting from an earlier reload stop when it runs, so
    // it cannot go on with the new rows.
    _add_row_actions(++_draw_round);
}

// Adds button cells from the first pending row on, until the rows or the time run out, then queues
// itself for the rest. The position and the widest width so far live in members because they must
// survive between batches.
void ClassesView::_add_row_actions(quint64 round) {
    if (round != _draw_round)
        return;
    QElapsedTimer spent;
    spent.start();
    const int action_column = _table->columnCount() - 1;
    const int rows = int(_rows.size());
    // The time is checked before a row is started, not during it, so a batch can overrun by one
    // row: at 15 ms a row, rows start at 0, 15 and 30 ms and the batch ends near 45 ms.
    while (_pending_row < rows && spent.elapsed() < ACTION_BATCH_MS) {
        int width = 0;
        _table->setCellWidget(_pending_row, action_column, _row_actions(_rows[size_t(_pending_row)], width));
        _action_width = std::max(_action_width, width);
        ++_pending_row;
    }
    _table->setColumnWidth(action_column, _action_width);
    if (_pending_row < rows) {
        // A zero timer returns to the event loop, letting input and painting happen between
        // batches. With this view as its context, the call is dropped if the view is destroyed
        // first.
        QTimer::singleShot(0, this, [this, round] { _add_row_actions(round); });
        return;
    }
    // Counts a reload only once its last row has buttons; a round overtaken by a newer one is
    // never counted, and an empty list counts at once.
    ++_reload_count;
}

// Sums the unpaid lines per listed class with one query for the whole actor instead of one per
// class. It reads the current rows, so it must run after they are set.
QMap<QString, UnpaidSummary> ClassesView::_unpaid_summaries(const ActorScope& actor, std::optional<int> year,
                                                            std::optional<int> month) const {
    QMap<QString, UnpaidSummary> summaries;
    if (_rows.empty())
        return summaries;
    // Each listed class gets an empty entry first, so a missing entry below means the line belongs
    // to a class that the filters left out.
    for (const Document& classroom : _rows)
        summaries.insert(id_of(classroom), {});
    std::vector<UnpaidLine> lines;
    try {
        ListUnpaidLinesOptions options;
        options.year = year;
        options.month = month;
        lines = _tuition.list_unpaid_lines(actor, options);
    } catch (const std::exception&) {
        // The tooltips then show no debt; the list itself still loads.
        return {};
    }
    for (const UnpaidLine& line : lines) {
        const auto it = summaries.find(line.class_id);
        if (it == summaries.end())
            continue;
        QString label = dash_if_empty(line.student_name.trimmed());
        if (!line.period.isEmpty())
            label += QStringLiteral(" (") + line.period + u')';
        it->total = add_money(it->total, line.amount_remain);
        // Counts lines, not students: a student who owes for two periods adds two lines, each
        // labelled with its own period.
        it->count += 1;
        it->students.emplace_back(label, line.amount_remain);
    }
    return summaries;
}

// Returns the plan's name for a class, empty when it has no plan. It adds to the name cache, which
// is why it is not const.
QString ClassesView::_plan_name(const Document& classroom, const ActorScope& actor) {
    const QString plan_id = classroom["curriculum_plan_id"].text();
    if (plan_id.isEmpty())
        return {};
    // A plan the actor may not list, or a deactivated one, is asked for once
    // per reload.
    if (!_plan_names.contains(plan_id))
        _plan_names.insert(plan_id, _curriculum.get_attached_plan_name(actor, id_of(classroom)).trimmed());
    return _plan_names.value(plan_id);
}

// Joins the main teacher's name with the further ones, leaving out unknown names and repeats;
// repeats are judged by name, so two teachers with the same name appear once. The teacher's own
// view names the main teacher only.
QString ClassesView::_teacher_label(const Document& classroom) const {
    const QString main = _teacher_names.value(classroom["teacher_id"].text());
    QStringList names{dash_if_empty(main)};
    if (!_teacher_view) {
        for (const Value& teacher : classroom["teacher_ids"].as_array()) {
            const QString name = _teacher_names.value(teacher.text());
            if (name.isEmpty() || name == names.front() || names.contains(name))
                continue;
            names << name;
        }
        // The main teacher's place holds a dash when the name is unknown. With others known it is
        // dropped, so a dash followed by A and B reads "A, B"; alone, the dash stays.
        if (names.size() > 1 && names.front() == DASH)
            names.removeFirst();
    }
    return names.join(QStringLiteral(", "));
}

// Builds the text from what the last reload stored and makes no requests. A class absent from the
// slot, roster or debt maps is shown with no schedule, 0 students or no debt.
QString ClassesView::_summary_tooltip(const Document& classroom, const QString& plan_name) const {
    const QString id = id_of(classroom);
    const std::vector<Document> schedule_slots = _slots.value(id);
    const auto count = _roster_counts.find(id);
    QStringList lines{
        QStringLiteral("Mã lớp: ") + dash_if_empty(classroom["class_code"].text().trimmed()),
        QStringLiteral("Tên lớp: ") + dash_if_empty(classroom["name"].text()),
        QStringLiteral("Khung chương trình: ") + dash_if_empty(plan_name),
        QStringLiteral("Tháng/Năm mở lớp: ") + format_class_period(classroom),
        QStringLiteral("Thời gian dự kiến: ") +
            dash_if_empty(classroom["expected_start_date"].text().trimmed()) + QStringLiteral(" → ") +
            dash_if_empty(classroom["expected_end_date"].text().trimmed()),
        QStringLiteral("Lịch học: ") + dash_if_empty(format_schedule_summary(schedule_slots)),
        QStringLiteral("Phòng: ") + dash_if_empty(summarize_schedule_rooms(schedule_slots)),
        QStringLiteral("Số học viên: ") + QString::number(count == _roster_counts.end() ? 0 : count->second),
        QStringLiteral("Giáo viên: ") + _teacher_label(classroom),
        QString(),
    };
    const UnpaidSummary unpaid = _unpaid.value(id);
    if (unpaid.count == 0) {
        lines << QStringLiteral("Học phí chưa đóng: 0 đ");
        return lines.join(u'\n');
    }
    lines << QStringLiteral("Tổng học phí chưa đóng: ") + format_money_vnd(unpaid.total)
          << QStringLiteral("Học sinh chưa đóng: %1 dòng").arg(unpaid.count);
    const qsizetype shown = std::min<qsizetype>(qsizetype(unpaid.students.size()), UNPAID_LINES_SHOWN);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto& [label, amount] = unpaid.students[size_t(i)];
        lines << QStringLiteral("  • ") + label + QStringLiteral(" — ") + format_money_vnd(amount);
    }
    if (const qsizetype left = qsizetype(unpaid.students.size()) - shown; left > 0)
        lines << QStringLiteral("  … và %1 dòng khác").arg(left);
    return lines.join(u'\n');
}

// Fills all columns but the actions, which are added later. The teacher column shows the main
// teacher alone, while the tooltip can name the others.
void ClassesView::_fill_row(int row, const Document& classroom, const ActorScope& actor) {
    const QString plan_name = _plan_name(classroom, actor);
    const auto count = _roster_counts.find(id_of(classroom));
    _table->setItem(row, 0, make_table_item(dash_if_empty(classroom["class_code"].text())));
    QTableWidgetItem* name = make_table_item(classroom["name"].text());
    name->setToolTip(plain_tooltip(_summary_tooltip(classroom, plan_name)));
    _table->setItem(row, 1, name);
    _table->setItem(row, 2, make_table_item(dash_if_empty(plan_name)));
    _table->setItem(row, 3, make_table_item(month_cell(classroom)));
    _table->setItem(row, 4, make_table_item(year_cell(classroom)));
    _table->setItem(row, 5,
                    make_table_item(QString::number(count == _roster_counts.end() ? 0 : count->second)));
    // In the teacher's view index 6 is the action column, so nothing may be written there.
    if (!_teacher_view)
        _table->setItem(row, 6,
                        make_table_item(dash_if_empty(_teacher_names.value(classroom["teacher_id"].text()))));
}

// Builds the button cell and reports through the second parameter the width it needs. Oversight
// viewers can only enter a class, teachers can also assign a curriculum, and other users get edit,
// finish and delete as well.
QWidget* ClassesView::_row_actions(const Document& classroom, int& width) {
    QPushButton* enter = make_colored_action(
        QStringLiteral("Vào lớp"), [this, classroom] { _on_enter(classroom); }, QStringLiteral("primary"),
        78);
    QList<QPushButton*> menu;
    if (!_oversight) {
        menu << make_outline_action(QStringLiteral("Gắn Khung"),
                                    [this, classroom] { _on_assign_curriculum(classroom); });
    }
    if (!_oversight && !_teacher_view) {
        menu << make_outline_action(QStringLiteral("Sửa"), [this, classroom] { _on_edit(classroom); })
             << make_outline_action(QStringLiteral("Kết thúc"), [this, classroom] { _on_finish(classroom); })
             << make_danger_action(QStringLiteral("Xóa"), [this, classroom] { _on_delete(classroom); });
    }
    QWidget* cell = make_action_widget(menu, {.leading = {enter}});
    // The styled bold texts come out wider than the estimate before the cell
    // is shown; the slack keeps the drop-down whole.
    width =
        std::max(recommended_leading_action_width({enter}), cell->sizeHint().width()) + CLASS_ACTION_SLACK;
    return cell;
}

// ---- actions ------------------------------------------------------------------

void ClassesView::_on_enter(const Document& classroom) {
    // The oversight flag travels with the id so that the receiver knows in which role the class
    // was opened.
    emit enter_class_requested(id_of(classroom), _oversight);
}

void ClassesView::_on_assign_curriculum(const Document& classroom) {
    const CurriculumOpener& opener = curriculum_opener();
    // Reloads only when the opener reports true, since the plan column and the tooltip may then be
    // out of date.
    if (opener && opener(this, _curriculum, _actor(), id_of(classroom), classroom["name"].text()))
        refresh();
}

// Gathers what create and edit have in common. The class itself, the class names, the existing
// slots and the excluded id are left for the caller to set.
ClassFormRequest ClassesView::_form_request(const ActorScope& actor) const {
    ClassFormRequest request;
    request.teachers = _teachers.list_teachers(actor, {.active_only = true});
    request.options.fee_editable = _fee_editable();
    request.options.rooms = _rooms.list_rooms(actor);
    request.options.holiday_days = _holidays.holiday_date_set(actor);
    request.options.holiday_titles = _holidays.holiday_title_map(actor);
    request.options.actor = actor;
    return request;
}

// Checks the answer before anything is stored, stopping at the first problem with a warning. A
// request without a class means creating, which decides both the fee rule and the closing line of
// a clash message.
bool ClassesView::_form_accepted(const ActorScope& actor, const ClassFormRequest& request,
                                 const ClassFormAnswer& answer) {
    const bool creating = !request.cls;
    if (answer.data["name"].text().trimmed().isEmpty()) {
        show_warning(this, ERROR_TITLE, MSG_CLASS_NAME_REQUIRED);
        return false;
    }
    // The fee is demanded only for a new class and only from a user who may edit it; an edit with
    // a zero fee passes this point.
    if (creating && _fee_editable() && read_monthly_fee(answer.data["monthly_fee"]) == 0) {
        show_warning(this, ERROR_TITLE, MSG_FEE_REQUIRED);
        return false;
    }
    if (answer.schedule_slots.empty()) {
        show_warning(this, SCHEDULE_TITLE, MSG_SLOTS_REQUIRED);
        return false;
    }
    // For a new class the excluded id is empty. When editing it is the class's own id, so that its
    // stored slots do not count as clashes with the new ones.
    const ServiceResult check = validate_schedule_slots(actor, answer.schedule_slots,
                                                        request.options.exclude_class_id.value_or(QString()),
                                                        as_map(request.options.class_names));
    if (!check.ok) {
        show_warning(this, SCHEDULE_TITLE,
                     schedule_message(check.message, creating ? CREATE_CLASH_TAIL : EDIT_CLASH_TAIL));
        return false;
    }
    return true;
}

// The answer is checked first, then the class is stored, then its slots one by one, since each
// slot needs the id that storing the class yields.
void ClassesView::open_create_dialog() {
    const ActorScope actor = _actor();
    ClassFormRequest request = _form_request(actor);
    request.options.class_names = names_by_id(_classes.list_classes(actor), u"name");
    const std::optional<ClassFormAnswer> answer = open_class_form(this, request);
    if (!answer || !_form_accepted(actor, request, *answer))
        return;

    const Document& data = answer->data;
    const ServiceResult created = _classes.create_class(actor, data);
    if (created.ok) {
        const QString class_id = created.id.value_or(QString());
        // A class is stored with its whole schedule or not at all: when a
        // slot is refused, or the store fails half-way, the class and the
        // slots already written go again.
        std::optional<ServiceResult> refused;
        try {
            for (const Document& slot : answer->schedule_slots) {
                const ServiceResult written = _schedule.create_slot(actor, class_id, slot);
                if (!written.ok) {
                    refused = written;
                    break;
                }
            }
        } catch (...) {
            // The new class is removed before the exception travels on, so the caller sees the
            // failure but no half-written class.
            _classes.discard_new_class(actor, class_id);
            throw;
        }
        if (refused) {
            _classes.discard_new_class(actor, class_id);
            show_warning(this, SCHEDULE_TITLE, schedule_message(refused->message, CREATE_CLASH_TAIL));
            // Leaves without a reload or a result message: the class has been withdrawn, so the
            // table already matches the store.
            return;
        }
    }
    // Also reached when creating the class itself was refused; the result is then shown without
    // any slot having been written.
    if (show_result(this, created, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

void ClassesView::_on_edit(const Document& classroom) {
    const ActorScope actor = _actor();
    const QString class_id = id_of(classroom);
    ClassFormRequest request = _form_request(actor);
    request.cls = classroom;
    ListClassesOptions every_status;
    // Lifts the status filter so that a clash with a class in whatever status can be reported by
    // name.
    every_status.class_status = std::nullopt;
    request.options.class_names = names_by_id(_classes.list_classes(actor, every_status), u"name");
    // Only the day, times and room are handed to the form; other slot fields are not passed on.
    for (const Document& slot : _schedule.list_slots(actor, class_id)) {
        request.options.existing_slots.push_back(Document{
            {QStringLiteral("day_of_week"), slot_day(slot)},
            {QStringLiteral("start_time"), slot["start_time"].text()},
            {QStringLiteral("end_time"), slot["end_time"].text()},
            {QStringLiteral("room"), slot["room"].text()},
        });
    }
    request.options.exclude_class_id = class_id;
    const std::optional<ClassFormAnswer> answer = open_class_form(this, request);
    if (!answer || !_form_accepted(actor, request, *answer))
        return;

    // The form's map as it came: the form carries over what it does not show.
    const ServiceResult updated = _classes.update_class(actor, class_id, answer->data);
    // The schedule is touched only after the class data was stored. A refusal of the slots gets
    // its own warning, and the result of the class update is still shown afterwards.
    if (updated.ok) {
        if (const ServiceResult replaced = _schedule.replace_slots(actor, class_id, answer->schedule_slots);
            !replaced.ok)
            show_warning(this, SCHEDULE_TITLE, replaced.message);
    }
    if (show_result(this, updated, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

// Two steps stand before the change, a confirmation and then a dialog for the note; cancelling
// either leaves the class as it is.
void ClassesView::_on_finish(const Document& classroom) {
    const QString name = classroom["name"].text();
    if (!confirm(this, QStringLiteral("Kết thúc lớp"),
                 QStringLiteral("Xác nhận kết thúc lớp «%1»?\nLớp sẽ chuyển sang Lịch sử lớp.").arg(name)))
        return;
    FinishClassDialog dialog(name, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result = _classes.finish_class(_actor(), id_of(classroom), dialog.get_note());
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

void ClassesView::_on_delete(const Document& classroom) {
    const QString id = id_of(classroom);
    // The roster is counted afresh rather than taken from the last reload, so the confirmation
    // names the number of students at this moment.
    const std::map<QString, qint64> counts = _classes.roster_student_counts({classroom}, true);
    const auto count = counts.find(id);
    const QString details =
        QStringLiteral(
            "Lịch học, buổi chương trình và điểm danh của lớp sẽ bị xóa. Học viên trong lớp (%1) "
            "không bị xóa hồ sơ, chỉ gỡ khỏi lớp này.")
            .arg(count == counts.end() ? 0 : count->second);
    if (!confirm_permanent_delete(this, QStringLiteral("lớp \"%1\"").arg(classroom["name"].text()), details))
        return;
    const ServiceResult result = _classes.delete_class(_actor(), id);
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

// Finished classes are fetched on demand, apart from the table's rows, and closing the dialog
// triggers no reload.
void ClassesView::_on_history() {
    const ActorScope actor = _actor();
    std::vector<Document> finished = _classes.list_finished_classes(actor);
    ClassHistoryDialog dialog(std::move(finished), names_by_id(_teachers.list_teachers(actor), u"full_name"),
                              this);
    MessageBoxSeam::run(dialog);
}
