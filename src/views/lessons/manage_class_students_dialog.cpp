/*
 * Edits a class roster in a modal dialog: a table of members and, when editing is allowed, a
 * second table of active students who could join. reload() caches the rows as documents, _fill()
 * draws them with the student id kept in the tick cell, and ticked_ids() reads those ids back, so
 * actions work on ids and not on row numbers. Adding and leaving go through _run_batch(), which
 * reloads at its end; an accepted transfer reloads by itself. Read-only mode has no pool widgets,
 * so code that needs them tests the mode or the table pointer first.
 */
#include "views/lessons/manage_class_students_dialog.h"

#include "services/classroom_service.h"
#include "services/student_service.h"
#include "utils/search_text.h"
#include "views/classes/column_widths.h"
#include "views/join_day_field.h"
#include "views/lessons/class_leave_dialogs.h"
#include "views/view_helpers.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// These positions are shared by the headings, the column widths and _fill(), so a new column needs
// a change in all three. MEMBER_COLUMN_COUNT has to stay last, because its value is the number of
// columns.
enum MemberColumn {
    MEMBER_TICK = 0,
    MEMBER_NAME,
    MEMBER_PHONE,
    MEMBER_SCHOOL,
    MEMBER_SCHOOL_CLASS,
    MEMBER_COLUMN_COUNT
};

const QString MISSING_CHOICE = QStringLiteral("Thiếu lựa chọn");

// Joins the four visible text fields with spaces before folding them, so one keyword is tried
// against the whole row and can even run from the end of one field into the start of the next.
QString member_search_text(const Document& student) {
    return fold_case(QStringList{student["full_name"].text(), student["contact_phone"].text(),
                                 student["school_name"].text(), student["school_class"].text()}
                         .join(u' '));
}

// A heading with, in edit mode, its table's "Chọn tất cả" and "Bỏ chọn".
QHBoxLayout* table_heading(QWidget* parent, const QString& html, QTableWidget* table, bool with_ticks) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    row->addWidget(label);
    row->addStretch(1);
    if (with_ticks) {
        QPushButton* all = outline_button(QStringLiteral("Chọn tất cả"), parent);
        QPushButton* none = outline_button(QStringLiteral("Bỏ chọn"), parent);
        // The lambda copies the table pointer, so the table must be created before its heading is.
        QObject::connect(all, &QPushButton::clicked, parent,
                         [table] { ManageClassStudentsDialog::set_all_ticked(table, true); });
        QObject::connect(none, &QPushButton::clicked, parent,
                         [table] { ManageClassStudentsDialog::set_all_ticked(table, false); });
        row->addWidget(all);
        row->addWidget(none);
    }
    return row;
}

}  // namespace

ManageClassStudentsDialog::ManageClassStudentsDialog(ClassroomService& classes, StudentService& students,
                                                     const ActorScope& actor, const QString& class_id,
                                                     bool read_only, QWidget* parent)
    : QDialog(parent),
      _classes(classes),
      _students(students),
      _actor(actor),
      _class_id(class_id),
      _read_only(read_only) {
    setWindowTitle(read_only ? QStringLiteral("Danh sách học viên trong lớp")
                             : QStringLiteral("Quản lý học viên trong lớp"));
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);

    _class_table = _make_table(QStringLiteral("classStudentsTable"));
    root->addLayout(
        table_heading(this,
                      read_only ? QStringLiteral("<b>Học viên trong lớp</b> (chỉ xem)")
                                : QStringLiteral("<b>Học viên trong lớp</b> — tick để xóa / chuyển lớp"),
                      _class_table, !read_only));
    root->addWidget(_class_table, 1);

    auto* buttons = new QHBoxLayout();
    // The read-only form ends with the member table and the close button; the history buttons are
    // left out along with the pool and the editing buttons.
    if (!read_only) {
        // Assigning this pointer also switches on the height limit in _fill() and lets
        // add_ticked() proceed.
        _pool_table = _make_table(QStringLiteral("addableStudentsTable"));
        root->addLayout(table_heading(
            this, QStringLiteral("<b>Thêm học viên</b> — tick rồi bấm «Thêm vào lớp»"), _pool_table, true));
        auto* search_row = new QHBoxLayout();
        _search = style_search_field(new QLineEdit(this), 260);
        _search->setPlaceholderText(QStringLiteral("Tìm theo tên, SĐT, trường..."));
        QPushButton* find = outline_button(QStringLiteral("Tìm"), this);
        search_row->addWidget(_search, 1);
        search_row->addWidget(find);
        search_row->addSpacing(16);
        search_row->addWidget(new QLabel(QStringLiteral("Ngày vào lớp:"), this));
        _join_day = make_join_day_edit(this);
        search_row->addWidget(_join_day);
        root->addLayout(search_row);
        root->addWidget(_pool_table, 1);
        // The pool is in memory: every key filters at once, without a query.
        connect(_search, &QLineEdit::textChanged, this, [this] { _apply_search(); });
        connect(_search, &QLineEdit::returnPressed, this, [this] { _apply_search(); });
        connect(find, &QPushButton::clicked, this, [this] { _apply_search(); });

        auto* add = new QPushButton(QStringLiteral("← Thêm vào lớp"), this);
        style_primary_button(add);
        QPushButton* leave = outline_button(QStringLiteral("Xóa khỏi lớp →"), this);
        QPushButton* transfer = outline_button(QStringLiteral("Chuyển lớp"), this);
        QPushButton* transfers = outline_button(QStringLiteral("Lịch sử chuyển lớp"), this);
        QPushButton* leaves = outline_button(QStringLiteral("Lịch sử nghỉ học"), this);
        for (QPushButton* button : {add, leave, transfer, transfers, leaves})
            buttons->addWidget(button);
        connect(add, &QPushButton::clicked, this, [this] { add_ticked(); });
        connect(leave, &QPushButton::clicked, this, [this] { leave_ticked(); });
        connect(transfer, &QPushButton::clicked, this, [this] { transfer_ticked(); });
        connect(transfers, &QPushButton::clicked, this, [this] { show_transfer_history(); });
        connect(leaves, &QPushButton::clicked, this, [this] { show_leave_history(); });
    }
    buttons->addStretch(1);
    QPushButton* close = outline_button(QStringLiteral("Đóng"), this);
    buttons->addWidget(close);
    root->addLayout(buttons);
    // Closing accepts, as nothing is pending: every action has already gone to the service when
    // its button was used.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    fit_dialog_to_window(this, parent, {.maximize = true});
    // Has to be last, since it fills the tables and reads the search field created above.
    reload();
}

// Both tables get the same columns, which lets _fill(), ticked_ids() and set_all_ticked() work on
// either one.
QTableWidget* ManageClassStudentsDialog::_make_table(const QString& object_name) {
    auto* table = new QTableWidget(this);
    table->setObjectName(object_name);
    table->setColumnCount(MEMBER_COLUMN_COUNT);
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("Họ tên"), QStringLiteral("SĐT"),
                                      QStringLiteral("Trường"), QStringLiteral("Lớp trường")});
    // A whole phone number ("0903 112 233") needs a little more than 120 px
    // in the kit's padded cells, and the bold "Lớp trường" more than 90.
    const std::vector<ColumnSpec> specs{{MEMBER_TICK, QHeaderView::Fixed, 36},
                                        {MEMBER_NAME, QHeaderView::Stretch, {}},
                                        {MEMBER_PHONE, QHeaderView::Fixed, 140},
                                        {MEMBER_SCHOOL, QHeaderView::Stretch, {}},
                                        {MEMBER_SCHOOL_CLASS, QHeaderView::Fixed, 90}};
    configure_balanced_table(table, specs);
    widen_to_headers(table, specs);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return table;
}

// Rebuilds the table from nothing, so earlier ticks are lost. The height limit at the end counts
// at least one row, so an empty table still has room for one. With 3 rows of 30 px it allows 90 px
// for rows, plus the frame, the header and the horizontal scroll bar.
void ManageClassStudentsDialog::_fill(QTableWidget* table, const std::vector<Document>& students) {
    table->clearSelection();
    // Going through zero rows deletes the old items, and their check states with them.
    table->setRowCount(0);
    table->setRowCount(int(students.size()));
    for (int row = 0; row < int(students.size()); ++row) {
        const Document& student = students[size_t(row)];
        auto* tick = new QTableWidgetItem();
        // ticked_ids() reads the id from this same role, so the two must change together.
        tick->setData(Qt::UserRole, student["_id"].text());
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Without a check state no box is drawn, and without the checkable flag the tick helpers
        // pass the row over. The flags are set in both modes because a new table item is checkable
        // by default.
        if (!_read_only) {
            flags |= Qt::ItemIsUserCheckable;
            tick->setCheckState(Qt::Unchecked);
        }
        tick->setFlags(flags);
        table->setItem(row, MEMBER_TICK, tick);
        table->setItem(row, MEMBER_NAME, make_table_item(student["full_name"].text()));
        table->setItem(row, MEMBER_PHONE, make_table_item(student["contact_phone"].text()));
        table->setItem(row, MEMBER_SCHOOL, make_table_item(student["school_name"].text()));
        table->setItem(row, MEMBER_SCHOOL_CLASS, make_table_item(student["school_class"].text()));
    }
    // With two tables, one that needs fewer rows than its half leaves the
    // rest to the other, instead of both getting half and the longer roster
    // showing two rows and a half.
    if (_pool_table)
        table->setMaximumHeight(2 * table->frameWidth() + table->horizontalHeader()->sizeHint().height() +
                                std::max(1, table->rowCount()) *
                                    table->verticalHeader()->defaultSectionSize() +
                                table->horizontalScrollBar()->sizeHint().height());
}

// Loads the members first, because the pool is what remains of the active students once they are
// taken out.
void ManageClassStudentsDialog::reload() {
    _class_rows = _classes.get_class_students(_actor, _class_id);
    _fill(_class_table, _class_rows);
    // The search field and pool table do not exist in this mode, so _apply_search() must not be
    // reached.
    if (_read_only)
        return;

    // Ids in a set keep the test below to one hash lookup per student. With A, B and C active and
    // B in the class, the pool becomes A and C.
    QSet<QString> members;
    for (const Document& student : _class_rows)
        members.insert(student["_id"].text());
    StudentListFilter filter;
    filter.active_only = true;
    _pool.clear();
    for (const Document& student : _students.list_students(_actor, {}, filter))
        if (!members.contains(student["_id"].text()))
            _pool.push_back(student);
    // Draws the pool through the search, so a keyword still in the field stays in force after a
    // reload.
    _apply_search();
}

// Narrows _pool into _shown_pool and leaves _pool whole, so clearing the field brings everyone
// back. Each redraw unticks the pool, so ticks made under one keyword do not carry over to the
// next.
void ManageClassStudentsDialog::_apply_search() {
    // The keyword is folded like the row text, otherwise the two would not match. Spaces alone
    // trim to an empty keyword, which shows the whole pool.
    const QString keyword = fold_case(_search->text().trimmed());
    _shown_pool.clear();
    for (const Document& student : _pool)
        if (keyword.isEmpty() || member_search_text(student).contains(keyword))
            _shown_pool.push_back(student);
    _fill(_pool_table, _shown_pool);
}

// Gives the ids of the ticked rows from top to bottom. A cell without an item, or one that is not
// checkable, counts as unticked, so a read-only table gives an empty list.
QStringList ManageClassStudentsDialog::ticked_ids(const QTableWidget* table) {
    QStringList ids;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* tick = table->item(row, MEMBER_TICK);
        if (tick && (tick->flags() & Qt::ItemIsUserCheckable) && tick->checkState() == Qt::Checked)
            ids << tick->data(Qt::UserRole).toString();
    }
    return ids;
}

// Reaches only the rows now in the table: if a search shows 3 of 40 pool students, ticking all
// marks those 3.
void ManageClassStudentsDialog::set_all_ticked(QTableWidget* table, bool ticked) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (QTableWidgetItem* tick = table->item(row, MEMBER_TICK);
            tick && (tick->flags() & Qt::ItemIsUserCheckable))
            tick->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Turns the ticks back into the cached documents, for callers that need names as well as ids. It
// relies on _class_rows being the list the table was last filled from.
std::vector<Document> ManageClassStudentsDialog::_ticked_class_students() const {
    const QStringList ids = ticked_ids(_class_table);
    std::vector<Document> ticked;
    for (const Document& student : _class_rows)
        if (ids.contains(student["_id"].text()))
            ticked.push_back(student);
    return ticked;
}

// Asks the service on each call; a class that cannot be loaded gives an empty name, and the
// dialogs still open with it.
QString ManageClassStudentsDialog::_class_name() const {
    const std::optional<Document> classroom = _classes.get_class(_actor, _class_id);
    return classroom ? (*classroom)["name"].text() : QString();
}

// Calls the service once per id and carries on after a refusal, so the batch is not all or
// nothing. With 5 ids and 2 refusals, the user sees the success text with 3 in place of %1, then a
// partial-failure warning with the message of the last refusal only.
void ManageClassStudentsDialog::_run_batch(const QStringList& ids,
                                           const std::function<ServiceResult(const QString&)>& call,
                                           const QString& success_text) {
    int done = 0;
    QString last_failure;
    for (const QString& id : ids) {
        const ServiceResult result = call(id);
        if (result.ok)
            ++done;
        else
            last_failure = result.message;
    }
    if (done > 0)
        show_info(this, QStringLiteral("Thành công"), success_text.arg(done));
    if (done < ids.size())
        show_warning(this, done > 0 ? QStringLiteral("Một phần thất bại") : QStringLiteral("Lỗi"),
                     last_failure);
    // Runs even when every call was refused, so the tables return to the stored state with no
    // ticks.
    reload();
}

void ManageClassStudentsDialog::add_ticked() {
    // No pool table means the dialog is read-only.
    if (!_pool_table)
        return;
    const QStringList ids = ticked_ids(_pool_table);
    if (ids.isEmpty()) {
        show_warning(this, MISSING_CHOICE, QStringLiteral("Tick ít nhất một học viên ở bảng bên dưới."));
        return;
    }
    // The join day is read once, when the lambda is made, so the whole batch gets the same day.
    _run_batch(
        ids,
        [this, day = join_day_text(_join_day)](const QString& id) {
            return _classes.add_student(_actor, _class_id, id, day);
        },
        QStringLiteral("Đã thêm %1 học viên vào lớp."));
}

void ManageClassStudentsDialog::leave_ticked() {
    if (_read_only)
        return;
    // Documents are collected rather than ids, because the leave dialog needs the names and the
    // batch needs the ids.
    const std::vector<Document> ticked = _ticked_class_students();
    if (ticked.empty()) {
        show_warning(this, MISSING_CHOICE, QStringLiteral("Tick ít nhất một học viên trong lớp."));
        return;
    }
    QStringList names;
    for (const Document& student : ticked)
        names << student["full_name"].text();
    LeaveClassDialog dialog(names, _class_name(), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // One set of details serves every ticked student. The lambda below may hold it by reference
    // because _run_batch() finishes all its calls before returning.
    const RosterEventDetails details = dialog.get_data();
    QStringList ids;
    for (const Document& student : ticked)
        ids << student["_id"].text();
    _run_batch(
        ids,
        [this, &details](const QString& id) {
            return _classes.leave_student(_actor, _class_id, id, details);
        },
        QStringLiteral("Đã xóa khỏi lớp và lưu lịch sử nghỉ học cho %1 học viên."));
}

void ManageClassStudentsDialog::transfer_ticked() {
    if (_read_only)
        return;
    const std::vector<Document> ticked = _ticked_class_students();
    // Rules out both no tick and several, which also makes front() below valid.
    if (ticked.size() != 1) {
        show_warning(this, QStringLiteral("Chuyển lớp"),
                     QStringLiteral("Chọn đúng một học viên để chuyển lớp."));
        return;
    }
    // No transfer call is made here: the dialog receives the service and the student, and
    // acceptance leads only to a reload. Cancelling keeps the tick.
    TransferClassDialog dialog(_classes, _actor, ticked.front(), _class_id, _class_name(), this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        reload();
}

void ManageClassStudentsDialog::show_transfer_history() {
    const QStringList ids = ticked_ids(_class_table);
    // The filter takes a student id first and a class id second, and just one of them is set. One
    // tick gives that student's history without a class limit; 0 or 3 ticks give the history of
    // the whole class.
    const RosterHistoryFilter filter =
        ids.size() == 1 ? RosterHistoryFilter{ids.front(), {}} : RosterHistoryFilter{{}, _class_id};
    TransferHistoryDialog dialog(_classes, _actor, filter, TransferHistoryDialog::DEFAULT_TITLE, this);
    MessageBoxSeam::run(dialog);
}

void ManageClassStudentsDialog::show_leave_history() {
    const QStringList ids = ticked_ids(_class_table);
    // Chooses between student and class as show_transfer_history() does. Neither history reloads
    // afterwards, so the ticks are still there when it closes.
    const RosterHistoryFilter filter =
        ids.size() == 1 ? RosterHistoryFilter{ids.front(), {}} : RosterHistoryFilter{{}, _class_id};
    LeaveHistoryDialog dialog(_classes, _actor, filter, LeaveHistoryDialog::DEFAULT_TITLE, this);
    MessageBoxSeam::run(dialog);
}
