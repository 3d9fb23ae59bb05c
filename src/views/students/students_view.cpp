/*
 * Shows students one page at a time and lets the user search, edit, delete, import, export and
 * assign them. A search, a year choice or a page step changes the fields or _page and then calls
 * refresh(), which runs _reload through _reload_method. _reload fetches one page into _rows and
 * rebuilds the table from it, so table row n stands for _rows[n] until the next reload. The flows
 * at the end open a dialog or ask for confirmation, call a service, and refresh when something has
 * changed. Deleting several ticked students runs on a worker, whose signals update a progress
 * window and finish the job back on the page.
 */
#include "views/students/students_view.h"

#include "access/permissions.h"
#include "core/errors.h"
#include "diagnostics/logging.h"
#include "models/student_pipeline.h"
#include "reports/student_list_excel.h"
#include "services/auth_service.h"
#include "services/student_delete_worker.h"
#include "services/student_pipeline.h"
#include "utils/display_dates.h"
#include "views/personnel/personnel_page.h"
#include "views/personnel/save_file_chooser.h"
#include "views/students/assign_class_dialog.h"
#include "views/students/student_dialogs.h"
#include "views/students/student_import_dialog.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/tours/tour_targets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>

TESMORA_LOGGING_CATEGORY(lc_students_view, "tesmora.views.students")

namespace {

// The order is the column order on screen: the header labels in _build are listed by position, so
// a new column needs its label at the same place there. The last entry is no column but their
// number, here 10, and has to stay last.
enum StudentColumn {
    STUDENT_TICK,
    CODE,
    STUDENT_NAME,
    BIRTH,
    STUDENT_ADMISSION,
    STUDENT_SCHOOL,
    STUDENT_SCHOOL_CLASS,
    STUDENT_PHONE,
    STUDENT_STATUS,
    STUDENT_ACTIONS,
    STUDENT_COLUMN_COUNT
};

const QString DELETE_TITLE = QStringLiteral("Xóa học viên");
const QString DELETE_DETAILS =
    QStringLiteral("Hồ sơ sẽ bị xóa khỏi danh sách và khỏi các lớp đang tham gia.");
const QString ALL_YEARS = QStringLiteral("Tất cả");
// Name of the dynamic property that ties a row's box to its student. _fill_row writes it and
// ticked_ids reads it back, so both must use the same name.
const QString ID_PROPERTY = QStringLiteral("student_id");
constexpr int HEADER_BOX_SIZE = 20;
// Counts the "all" entry as well, so each year box offers 15 years.
constexpr int YEAR_CHOICES = 16;

// The name, or the id of a student without one.
QString name_or_id(const Document& student) {
    const QString name = student.value(u"full_name").text();
    return name.isEmpty() ? profile_id(student) : name;
}

// An open bound is shown as dots: a range from 2023 with no upper year reads "2023 – ..." in the
// export messages.
QString bound_label(std::optional<int> year) {
    return year ? QString::number(*year) : QStringLiteral("...");
}

// The header box and the row boxes keep the shared box look, with no gap for a label.
QString tick_style() {
    return QStringLiteral("QCheckBox { background: transparent; spacing: 0px; }");
}

// Null when the tick cell holds no widget, as in the rows of a view-only user. Callers have to
// check before using the box.
QCheckBox* student_row_box(const QTableWidget* table, int row) {
    const QWidget* cell = table->cellWidget(row, STUDENT_TICK);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

}  // namespace

StudentsView::StudentsView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QStringLiteral("Quản lý học viên"),
                    QStringLiteral("Theo dõi hồ sơ ghi danh, trạng thái học tập và phân lớp."),
                    QStringLiteral("Đào tạo")}) {
    setObjectName(QStringLiteral("studentsView"));
    // The widgets must exist before the reload function is handed on, since _reload uses them
    // without null checks.
    _build();
    // refresh() calls this stored function and not _reload itself, so a refresh takes whatever
    // path the function holds. It has to be filled before the shell receives it.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

StudentsView::~StudentsView() {
    // The worker is a child of the page and would be deleted along with it. Deleting a thread
    // object that is still running aborts the program, so the page blocks here until the deletion
    // has ended.
    if (_worker)
        _worker->wait();
    // The table's children report their own teardown; the page is half gone by then.
    QObject::disconnect(_table->horizontalHeader(), nullptr, this, nullptr);
    QObject::disconnect(_table->verticalScrollBar(), nullptr, this, nullptr);
}

void StudentsView::_build() {
    _shell.set_panel_caption(QStringLiteral("Danh sách học viên"));

    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm theo mã, tên, SĐT, trường..."));
    _shell.add_filter_widget(_search);
    // Typing reloads after a pause, not at each key. The timer is kept so that _go_to_first_page
    // can cancel a reload still pending when Enter or a button gets there first.
    _search_timer =
        _shell.connect_debounced(_search, &QLineEdit::textChanged, [this] { _go_to_first_page(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _go_to_first_page(); });

    // The years are a group of their own: a narrow page moves them down
    // whole beside the actions instead of squeezing the boxes.
    _shell.add_extra_filter_label(QStringLiteral("Năm ghi danh"));
    const int next_year = today_year() + 1;
    // Each pass writes its new box through the pointer into the member, so both boxes get the same
    // entries. The year entries carry their number as item data; the "all" entry carries an
    // invalid QVariant instead.
    for (QComboBox** slot : {&_year_from, &_year_to}) {
        auto* combo = new QComboBox(this);
        combo->setMinimumWidth(90);
        combo->setMinimumHeight(34);
        combo->addItem(ALL_YEARS, QVariant());
        // Newest first, starting with next year: if today is in 2025, i runs from 0 to 14 and
        // gives 2026 down to 2012.
        for (int i = 0; i < YEAR_CHOICES - 1; ++i)
            combo->addItem(QString::number(next_year - i), next_year - i);
        *slot = combo;
    }
    _shell.add_extra_filter_widget(_year_from);
    _shell.add_extra_filter_label(QStringLiteral("→"));
    _shell.add_extra_filter_widget(_year_to);
    // The page opens on this year's students; afterwards the user's choice stays.
    for (QComboBox* combo : {_year_from, _year_to}) {
        const QSignalBlocker quiet(combo);
        select_current_year(combo);
    }
    // Connected after the starting years are set, so choosing them above starts no reload.
    for (QComboBox* combo : {_year_from, _year_to})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { _go_to_first_page(); });

    // Makes one action button, gives it the page as parent and hands it to the shell. The object
    // name stays unset when the caller passes none.
    const auto tool = [this](const QString& icon, const QString& tip, const QString& tone,
                             std::function<void()> handler, const QString& name = {}) {
        QToolButton* button = make_icon_tool_button(icon, tip, std::move(handler), {.tone = tone});
        button->setParent(this);
        if (!name.isEmpty())
            button->setObjectName(name);
        _shell.add_action(button);
        return button;
    };
    const QString outline = QStringLiteral("outline");
    const QString primary = QStringLiteral("primary");
    _search_button =
        tool(QStringLiteral("search"), QStringLiteral("Tìm kiếm"), outline, [this] { _go_to_first_page(); });
    _export_button = tool(QStringLiteral("download"), EXPORT_TITLE, outline, [this] { _on_export(); });
    _import_button = tool(
        QStringLiteral("upload"), QStringLiteral("Import Excel"), primary, [this] { _on_import(); },
        tour_targets::IMPORT_STUDENTS);
    _assign_button = tool(
        QStringLiteral("people"), QStringLiteral("Thêm học viên vào lớp"), outline, [this] { _on_assign(); },
        tour_targets::ASSIGN_CLASS);
    _create_button = tool(
        QStringLiteral("plus"), QStringLiteral("Thêm học viên"), primary, [this] { _on_create(); },
        tour_targets::CREATE_STUDENT);
    _delete_button = tool(
        QStringLiteral("trash"), QStringLiteral("Xóa học viên đã chọn"), QStringLiteral("danger"),
        [this] { _on_delete_ticked(); }, QStringLiteral("btnDeleteStudents"));

    _table = new QTableWidget(this);
    _table->setObjectName(tour_targets::STUDENTS_TABLE);
    _table->setColumnCount(STUDENT_COLUMN_COUNT);
    _table->setHorizontalHeaderLabels({QString(), QStringLiteral("Mã HV"), QStringLiteral("Họ tên"),
                                       QStringLiteral("Ngày sinh"), QStringLiteral("Ngày ghi danh"),
                                       QStringLiteral("Trường"), QStringLiteral("Lớp"), QStringLiteral("SĐT"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Thao tác")});
    // The tick column is fixed at 44 pixels, wide enough for _place_header_box to centre the 20
    // pixel box in it. The action column is not in the list; it is described by the separate
    // options at the end.
    configure_balanced_table(_table,
                             {{STUDENT_TICK, QHeaderView::Fixed, 44},
                              {CODE, QHeaderView::ResizeToContents, {}},
                              {STUDENT_NAME, QHeaderView::Stretch, {}},
                              {BIRTH, QHeaderView::ResizeToContents, {}},
                              {STUDENT_ADMISSION, QHeaderView::ResizeToContents, {}},
                              {STUDENT_SCHOOL, QHeaderView::Stretch, {}, ColumnText::Free},
                              {STUDENT_SCHOOL_CLASS, QHeaderView::ResizeToContents, {}},
                              {STUDENT_PHONE, QHeaderView::ResizeToContents, {}},
                              {STUDENT_STATUS, QHeaderView::ResizeToContents, {}}},
                             {.action_col = STUDENT_ACTIONS, .action_width = 150});
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setItemDelegate(new ColoredItemDelegate(_table));
    _shell.add_table(_table);
    // A click in a row opens the student's classes, except in the two columns that hold widgets of
    // their own. The row number indexes _rows directly, hence the range check.
    connect(_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == STUDENT_TICK || column == STUDENT_ACTIONS || row < 0 || row >= int(_rows.size()))
            return;
        _open_classes(_rows[size_t(row)]);
    });

    QHeaderView* header = _table->horizontalHeader();
    // A header section cannot hold a widget, so the box is a child of the header that floats over
    // the tick column. Nothing lays it out, which is why the signals below move it whenever the
    // header's geometry changes.
    _header_box = new QCheckBox(header);
    _header_box->setFixedSize(HEADER_BOX_SIZE, HEADER_BOX_SIZE);
    _header_box->setToolTip(QStringLiteral("Chọn / bỏ chọn tất cả (cột Họ tên)"));
    _header_box->setStyleSheet(tick_style());
    // This fires for changes made in code too. Code that only mirrors the rows' state must block
    // the box's signals, or it would tick or untick the whole page.
    connect(_header_box, &QCheckBox::toggled, this, [this](bool ticked) { _set_all_ticked(ticked); });
    connect(header, &QHeaderView::sectionResized, this, [this] { _place_header_box(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { _place_header_box(); });
    connect(_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _place_header_box(); });

    auto* pager = new QHBoxLayout();
    pager->setContentsMargins(0, 10, 0, 0);
    pager->setSpacing(8);
    _page_label = new QLabel(this);
    _page_label->setStyleSheet(QStringLiteral("color: #64748B; font-size: 13px;"));
    pager->addWidget(_page_label);
    pager->addStretch(1);
    _previous = new QPushButton(QStringLiteral("‹ Trước"), this);
    _next = new QPushButton(QStringLiteral("Sau ›"), this);
    for (QPushButton* button : {_previous, _next}) {
        style_outline_button(button, 90);
        button->setFixedWidth(90);
        pager->addWidget(button);
    }
    connect(_previous, &QPushButton::clicked, this, [this] {
        // _reload disables the button on the first page; the check keeps _page from going below
        // zero whatever the button's state.
        if (_page <= 0)
            return;
        --_page;
        refresh();
    });
    connect(_next, &QPushButton::clicked, this, [this] {
        // Pages count from 0, and taking one off first keeps a full last page from adding an empty
        // one. With 50 per page, 100 students give 99 / 50 = 1 as the last index, and 101 give 2.
        const qint64 last = _total > 0 ? (_total - 1) / DEFAULT_PAGE_SIZE : 0;
        if (_page >= last)
            return;
        ++_page;
        refresh();
    });
    _shell.content->addLayout(pager);
}

void StudentsView::refresh() {
    _reload_method();
}

// Asked of the auth service at each call and not cached, so a changed role takes effect with the
// next reload or action.
bool StudentsView::is_view_only() const {
    return is_oversight_viewer(_auth.get_role());
}

// Built anew for each use, so a service call acts for the user signed in at that moment.
ActorScope StudentsView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Used by both _reload and _on_export, so an export covers the same years as the list.
StudentListFilter StudentsView::_filter() const {
    StudentListFilter filter;
    filter.year_from = combo_number(_year_from);
    filter.year_to = combo_number(_year_to);
    return filter;
}

void StudentsView::_go_to_first_page() {
    // The reload below already uses the current search text. A timer left running would load the
    // same page a second time.
    _search_timer->stop();
    // A new keyword or year range gives another result, in which the old page number means
    // nothing.
    _page = 0;
    refresh();
}

// ---- loading and drawing --------------------------------------------------

void StudentsView::_reload() {
    const bool view_only = is_view_only();
    // These are the controls that change data or serve the ticking of rows. Search and export stay
    // visible for a view-only user. Since this runs with each reload, the titles and buttons
    // follow the current role.
    for (QWidget* widget : {static_cast<QWidget*>(_import_button), static_cast<QWidget*>(_assign_button),
                            static_cast<QWidget*>(_create_button), static_cast<QWidget*>(_delete_button),
                            static_cast<QWidget*>(_header_box)})
        widget->setVisible(!view_only);
    if (view_only) {
        _shell.set_title(QStringLiteral("Danh sách học viên"));
        _shell.set_subtitle(QStringLiteral("Xem học viên của toàn bộ hoặc từng cơ sở — chỉ xem."));
    } else {
        _shell.set_title(QStringLiteral("Quản lý học viên"));
        _shell.set_subtitle(QStringLiteral("Theo dõi hồ sơ ghi danh, trạng thái học tập và phân lớp."));
    }
    {
        // The new rows start unticked, so the header box must too. Unblocked, the change would run
        // _set_all_ticked over the old rows that are about to be removed.
        const QSignalBlocker quiet(_header_box);
        _header_box->setChecked(false);
    }

    // Actor, keyword and filter are read once, so a second query further down asks for exactly the
    // same list.
    const ActorScope actor = _actor();
    const QString keyword = _search->text().trimmed();
    const StudentListFilter filter = _filter();
    StudentPageResult result = _students.list_students_page(actor, keyword, filter, _page, DEFAULT_PAGE_SIZE);
    _total = result.total;
    const qint64 last = _total > 0 ? (_total - 1) / DEFAULT_PAGE_SIZE : 0;
    // Deleting the last rows of the last page leaves the page past the end.
    if (_page > last) {
        // With 50 per page, being on index 2 when only 100 students remain gives last = 1, and
        // that page is fetched instead. With no students left, last is 0 and the empty result
        // already in hand will do, so no second query is made.
        _page = last;
        if (_total > 0) {
            result = _students.list_students_page(actor, keyword, filter, _page, DEFAULT_PAGE_SIZE);
            _total = result.total;
        }
    }
    // From here until _fill_table has run, the table still shows the previous rows. Keep the two
    // steps in the same reload, because clicks look up students by row number.
    _rows = std::move(result.rows);

    if (_total > 0) {
        // With 50 per page and 120 students, index 1 gives first = 50, so the text reads 51–100 of
        // 120 and the pager shows 2/3. A page without rows shows 0 as its start.
        const qint64 first = _page * DEFAULT_PAGE_SIZE;
        const qint64 start = _rows.empty() ? 0 : first + 1;
        const qint64 end = first + qint64(_rows.size());
        _shell.set_meta_text(QStringLiteral("Hiển thị %1–%2 / %3 học viên (mới nhất, %4/trang)")
                                 .arg(start)
                                 .arg(end)
                                 .arg(_total)
                                 .arg(DEFAULT_PAGE_SIZE));
        _page_label->setText(QStringLiteral("Trang %1/%2").arg(_page + 1).arg(last + 1));
    } else {
        _shell.set_meta_text(QStringLiteral("Không có học viên"));
        _page_label->setText(QStringLiteral("Trang 0/0"));
    }
    _previous->setEnabled(_page > 0);
    _next->setEnabled(_page < last);

    _fill_table();
    // Placed after filling, because fitting the columns can change the width of the tick section.
    _place_header_box();
    ++_reload_count;
}

void StudentsView::_fill_table() {
    const bool view_only = is_view_only();
    _table->clearSelection();
    // Dropping to zero rows first discards the old items and cell widgets. Without it, a view-only
    // reload could keep old tick boxes, since _fill_row sets no tick widget in that mode.
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    for (int row = 0; row < int(_rows.size()); ++row) {
        _fill_row(row, _rows[size_t(row)], view_only);
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
    // The short columns take their contents' width; the name and the school share the rest.
    fit_table_columns(_table);
}

void StudentsView::_fill_row(int row, const Document& student, bool view_only) {
    const bool active = profile_active(student);
    const bool muted = !active;
    // Without boxes, ticked_ids returns an empty list for a view-only user.
    if (!view_only) {
        auto* cell = new QWidget(_table);
        auto* centre = new QHBoxLayout(cell);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->setAlignment(Qt::AlignCenter);
        auto* box = new QCheckBox(cell);
        box->setToolTip(QStringLiteral("Chọn học viên"));
        // The id travels with the box, so reading the ticks needs no lookup in _rows. The byte
        // array from toUtf8 is a temporary that lasts until the end of this statement; a pointer
        // to it kept in a variable would dangle.
        box->setProperty(ID_PROPERTY.toUtf8().constData(), profile_id(student));
        box->setStyleSheet(tick_style());
        connect(box, &QCheckBox::toggled, this, [this] { _sync_header_box(); });
        centre->addWidget(box);
        _table->setCellWidget(row, STUDENT_TICK, cell);
    }
    _table->setItem(row, STUDENT_TICK, make_table_item(QString(), muted));

    _table->setItem(row, CODE, make_table_item(dash_if_empty(student.value(u"student_code").text()), muted));
    QTableWidgetItem* name = make_table_item(student.value(u"full_name").text(), muted);
    name->setToolTip(QStringLiteral("Bấm để xem lớp đang học và ngày nhập học"));
    // Only active students get the link look, but a click on an inactive row opens the classes as
    // well, since the click handler does not check the state.
    if (active) {
        name->setForeground(QColor(Palette::current().PRIMARY_COLOR));
        QFont font = name->font();
        font.setUnderline(true);
        name->setFont(font);
    }
    _table->setItem(row, STUDENT_NAME, name);
    _table->setItem(row, BIRTH, make_table_item(format_birth_date(student.value(u"date_of_birth")), muted));
    _table->setItem(row, STUDENT_ADMISSION, make_table_item(student_admission_date(student), muted));
    _table->setItem(row, STUDENT_SCHOOL, make_table_item(student.value(u"school_name").text(), muted));
    _table->setItem(row, STUDENT_SCHOOL_CLASS, make_table_item(student.value(u"school_class").text(), muted));
    _table->setItem(row, STUDENT_PHONE, make_table_item(student.value(u"contact_phone").text(), muted));
    _table->setItem(row, STUDENT_STATUS,
                    make_table_item(pipeline_status_label(student.value(u"pipeline_status").text()), muted));
    _table->setCellWidget(row, STUDENT_ACTIONS, _row_actions(student, view_only));
}

QWidget* StudentsView::_row_actions(const Document& student, bool view_only) {
    // The handlers capture the student by value. A reference into _rows would dangle once a reload
    // replaces the rows.
    QList<QPushButton*> buttons{make_outline_action(
        QStringLiteral("Xem"), [this, student] { _open_classes(student); }, 68)};
    if (!view_only) {
        buttons << make_outline_action(
            QStringLiteral("Sửa"), [this, student] { _on_edit(student); }, 68);
        // The label shows what the click will do, while both buttons lead to _on_toggle, which
        // looks at the state again to decide whether to ask first.
        if (profile_active(student))
            buttons << make_danger_action(
                QStringLiteral("Vô hiệu"), [this, student] { _on_toggle(student); }, 78);
        else
            buttons << make_outline_action(
                QStringLiteral("Kích hoạt"), [this, student] { _on_toggle(student); }, 88);
        buttons << make_danger_action(
            QStringLiteral("Xóa"), [this, student] { _on_delete_one(student); }, 68);
    }
    return make_action_widget(buttons);
}

// ---- ticking rows ---------------------------------------------------------

void StudentsView::_place_header_box() {
    const QHeaderView* header = _table->horizontalHeader();
    // The position is relative to the visible part of the header, so it already takes horizontal
    // scrolling into account.
    const int left = header->sectionViewportPosition(STUDENT_TICK);
    // At left 0 and width 44 the box goes to (44 - 20) / 2 = 12. Below 28 pixels there is no room
    // for it: a width of 20 puts it at 20 + 8 = 28, past the section's end.
    const int width = header->sectionSize(STUDENT_TICK);
    // A section too narrow for the box pushes it into the next one.
    const int x = width < HEADER_BOX_SIZE + 8 ? left + width + 8 : left + (width - HEADER_BOX_SIZE) / 2;
    // A header 36 pixels high gives 8; one lower than the box is held at 0 and not moved above the
    // edge.
    const int y = std::max(0, (header->height() - HEADER_BOX_SIZE) / 2);
    _header_box->move(x, y);
    // Keeps the box above the header's viewport, which draws the sections.
    _header_box->raise();
}

// The header box is ticked when there is at least one row and all rows are ticked. A row without a
// box counts as unticked, so an empty or view-only table leaves it clear.
void StudentsView::_sync_header_box() {
    bool all = _table->rowCount() > 0;
    for (int row = 0; all && row < _table->rowCount(); ++row) {
        const QCheckBox* box = student_row_box(_table, row);
        all = box && box->isChecked();
    }
    // Needed for the case where all rows are ticked and the user unticks one. The header box is
    // then cleared here, and its signal would make _set_all_ticked clear the other rows as well.
    const QSignalBlocker quiet(_header_box);
    _header_box->setChecked(all);
}

void StudentsView::_set_all_ticked(bool ticked) {
    for (int row = 0; row < _table->rowCount(); ++row) {
        if (QCheckBox* box = student_row_box(_table, row)) {
            // Each box would otherwise call _sync_header_box, scanning the table once per row. One
            // call after the loop does the same work.
            const QSignalBlocker quiet(box);
            box->setChecked(ticked);
        }
    }
    // Also corrects the header box when there was nothing to tick: on an empty table it goes
    // straight back to unticked.
    _sync_header_box();
}

// Covers the page on screen only. Ticks live in the row widgets, so a reload or a page change
// drops them.
QStringList StudentsView::ticked_ids() const {
    QStringList ids;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QCheckBox* box = student_row_box(_table, row);
        if (box && box->isChecked())
            ids << box->property(ID_PROPERTY.toUtf8().constData()).toString();
    }
    return ids;
}

// ---- flows ----------------------------------------------------------------

void StudentsView::_open_classes(const Document& student) {
    // Covers building the dialog as well as running it. A failure is logged with its text, while
    // the user gets the general error box.
    try {
        StudentClassesDialog dialog(_actor(), student, this);
        const bool read_only = is_view_only();
        // Capturing the local dialog by reference works because the connection ends when the
        // dialog is destroyed. The emit is an ordinary call for directly connected receivers, so
        // the reload after it sees what they changed.
        connect(&dialog, &StudentClassesDialog::enter_class_requested, this,
                [this, &dialog, read_only](const QString& class_id) {
                    emit enter_class_requested(class_id, read_only);
                    dialog.reload();
                });
        MessageBoxSeam::run(dialog);
    } catch (...) {
        qCWarning(lc_students_view, "Open student classes failed: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
        show_system_error(this);
    }
}

// Shared by creating and editing. An empty result means the form was not accepted, and the callers
// then stop without a message.
std::optional<Document> StudentsView::_run_form(const std::optional<Document>& student) {
    const ActorScope actor = _actor();
    const QString center_id = _auth.get_center_id();
    std::vector<Document> branches;
    // Branches are loaded for a center owner only; for other roles the dialog receives an empty
    // list.
    if (is_center_owner(_auth.get_role()))
        branches = _branches.list_branches(actor);
    StudentDialogOptions options;
    options.pipeline_choices = pipeline_status_choices(_settings, center_id);
    options.center_id = center_id;
    // The dialog gets a pointer to the page's own settings service, which outlives this local
    // dialog.
    options.settings = &_settings;
    StudentDialog dialog(student, branches, options, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.get_data();
}

void StudentsView::_on_create() {
    const std::optional<Document> data = _run_form(std::nullopt);
    if (!data)
        return;
    // Trimmed first, so a name made of spaces counts as missing.
    if (data->value(u"full_name").text().trimmed().isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"), QStringLiteral("Vui lòng nhập họ tên."));
        return;
    }
    // show_result displays the outcome and also decides whether to go on. The list is newest
    // first, so the page returns to the start, where a new student appears if it matches the
    // search and years.
    if (show_result(this, _students.create_student(_actor(), *data), RESULT_TITLE)) {
        _page = 0;
        refresh();
    }
}

void StudentsView::_on_edit(const Document& student) {
    const std::optional<Document> data = _run_form(student);
    if (!data)
        return;
    // Unlike creation, an edit leaves _page alone, so the user stays on the same page.
    if (show_result(this, _students.update_student(_actor(), profile_id(student), *data), RESULT_TITLE))
        refresh();
}

void StudentsView::_on_toggle(const Document& student) {
    // Only deactivating asks first; activating goes straight to the service. The service is given
    // the id and no wanted state, so the question rests on the row's copy of the student.
    if (profile_active(student)) {
        const QString question = u"Vô hiệu hóa hồ sơ học viên \"" + student.value(u"full_name").text() +
                                 u"\"?\nHọc viên sẽ không xuất hiện khi thêm vào lớp mới.";
        if (!confirm(this, QStringLiteral("Xác nhận"), question))
            return;
    }
    if (show_result(this, _students.toggle_active(_actor(), profile_id(student)), RESULT_TITLE))
        refresh();
}

void StudentsView::_on_delete_one(const Document& student) {
    // The row has no delete button in view-only mode, but the role may have changed since it was
    // drawn, so it is asked again here.
    if (is_view_only())
        return;
    if (!confirm_permanent_delete(this, name_or_id(student), DELETE_DETAILS))
        return;
    if (show_result(this, _students.delete_students(_actor(), {profile_id(student)}), RESULT_TITLE))
        refresh();
}

void StudentsView::_on_delete_ticked() {
    // _worker is set while a bulk deletion runs, and a second one must not start beside it.
    if (is_view_only() || _worker)
        return;
    const QStringList ids = ticked_ids();
    if (ids.isEmpty()) {
        show_warning(this, DELETE_TITLE, QStringLiteral("Hãy chọn ít nhất một học viên."));
        return;
    }
    QStringList names;
    // Looks up the names in tick order. name_or_id keeps students without a name recognisable in
    // the question.
    for (const QString& id : ids)
        for (const Document& student : _rows)
            if (profile_id(student) == id)
                names << name_or_id(student);
    // Shows at most five names: with 7 ticked, the first five are followed by "+2".
    QString preview = names.mid(0, 5).join(QStringLiteral(", "));
    if (names.size() > 5)
        preview += QStringLiteral(" (+%1 học viên)").arg(names.size() - 5);
    if (!confirm_permanent_delete(this, QStringLiteral("%1 học viên đã chọn").arg(ids.size()),
                                  DELETE_DETAILS + u'\n' + preview))
        return;

    // One student is deleted directly, without a progress window or thread. Two or more go to the
    // worker.
    if (ids.size() == 1) {
        if (show_result(this, _students.delete_students(_actor(), ids), RESULT_TITLE))
            refresh();
        return;
    }
    _start_delete_worker(ids);
}

void StudentsView::_start_delete_worker(const QStringList& ids) {
    const int count = int(ids.size());
    // The null button text leaves out the cancel button, as the running deletion has no way to
    // stop. The range is provisional: 7 students start with a maximum of 8, until the worker's
    // first progress signal brings its own total.
    auto* progress = new QProgressDialog(QStringLiteral("Đang xóa %1 học viên…").arg(count), QString(), 0,
                                         count + 1, this);
    progress->setWindowTitle(DELETE_TITLE);
    progress->setWindowModality(Qt::ApplicationModal);
    // Shows the window at once; by default Qt waits to see whether the work takes long enough.
    progress->setMinimumDuration(0);
    progress->setMinimumWidth(420);
    // Left on, these two would reset and hide the window as soon as the value reached the maximum,
    // before the worker reports its result.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    progress->show();
    _progress = progress;
    _delete_button->setEnabled(false);

    auto* worker = new DeleteStudentsWorker(_actor(), ids, this);
    _worker = worker;
    connect(worker, &DeleteStudentsWorker::progress, this,
            [progress](int done, int total, const QString& label) {
                // A maximum of 0 would turn the bar into an endless busy display, so it is at
                // least 1, and the value is held within it.
                const int maximum = std::max(1, total);
                progress->setMaximum(maximum);
                progress->setValue(std::min(done, maximum));
                progress->setLabelText(label.isEmpty() ? QStringLiteral("Đang xóa học viên…") : label);
            });
    // Despite its name the signal also reports failure, through ok. With 5 students chosen, ok and
    // 3 deleted gives a warning and a reload; ok and 5 deleted goes through show_result as a
    // success.
    connect(worker, &DeleteStudentsWorker::finished_ok, this,
            [this, worker, progress, count](bool ok, const QString& message, int deleted) {
                progress->close();
                progress->deleteLater();
                // The signal can arrive while the thread is still finishing, and a thread object
                // must not be deleted before it has ended.
                worker->wait();
                worker->deleteLater();
                // deleteLater acts only when control returns to the event loop, so the pointer
                // would not clear itself yet. Clearing it now, before a message box opens, lets
                // the next bulk deletion pass the check in _on_delete_ticked.
                _worker = nullptr;
                _delete_button->setEnabled(true);
                // Some deleted and some not is no plain success: the box says so as a warning.
                if (ok && deleted < count)
                    show_warning(this, RESULT_TITLE, message);
                else if (!show_result(this,
                                      ok ? ServiceResult::success(message) : ServiceResult::failure(message),
                                      RESULT_TITLE))
                    return;
                refresh();
            });
    // Sent before start, so a listener can connect to the worker before its first signal.
    emit delete_started(worker);
    worker->start();
}

void StudentsView::_on_export() {
    // Exports all students that match, not just the page on screen. The keyword comes straight
    // from the field, so text typed a moment ago counts even if the list has not reloaded yet.
    const StudentListFilter filter = _filter();
    const std::vector<Document> students =
        _students.list_all_students(_actor(), _search->text().trimmed(), filter);
    const bool ranged = filter.year_from || filter.year_to;
    // Checked before asking for a path, so the user does not pick a file for an empty list.
    if (students.empty()) {
        show_warning(this, EXPORT_TITLE,
                     ranged ? QStringLiteral("Không có học viên ghi danh trong khoảng %1 – %2.")
                                  .arg(bound_label(filter.year_from), bound_label(filter.year_to))
                            : QStringLiteral("Không có học viên để xuất."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất danh sách học viên"),
                                               QStringLiteral("danh_sach_hoc_vien.xlsx"));
    if (path.isEmpty())
        return;
    StudentListOptions options;
    // The center's name is optional: without a center id, or when the center is not found, the
    // options keep their default.
    if (const QString center_id = _auth.get_center_id(); !center_id.isEmpty())
        if (const std::optional<Document> center = _centers.get_center(center_id))
            options.center_name = center->value(u"name").text();
    // A FileError carries a message that is shown as it stands. Any other exception gets a general
    // introduction before its text. Both end the export before the success message.
    try {
        export_student_list(path, students, options);
    } catch (const FileError& error) {
        show_warning(this, ERROR_TITLE, QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        show_warning(this, ERROR_TITLE, u"Không thể xuất file: " + exception_text(std::current_exception()));
        return;
    }
    const QString range =
        ranged
            ? QStringLiteral(" (năm %1–%2)").arg(bound_label(filter.year_from), bound_label(filter.year_to))
            : QString();
    show_info(this, EXPORT_TITLE,
              QStringLiteral("Đã xuất %1 học viên theo mẫu%2.").arg(students.size()).arg(range));
}

void StudentsView::_on_import() {
    StudentImportDialog dialog(_actor(), _students, _classes, &_settings, this);
    MessageBoxSeam::run(dialog);
    // Judged by the count and not by how the dialog was closed, so students imported before a
    // cancel still show up.
    if (dialog.imported_count() > 0)
        refresh();
}

void StudentsView::_on_assign() {
    // The ticked students are passed along, possibly none. If nobody is added, the list is not
    // reloaded and the ticks stay as they were.
    AssignStudentsToClassDialog dialog(_classes, _students, _actor(), this, ticked_ids());
    MessageBoxSeam::run(dialog);
    if (dialog.added_count() > 0)
        refresh();
}
