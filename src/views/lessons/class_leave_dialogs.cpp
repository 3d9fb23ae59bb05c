/*
 * Builds the dialogs through which students leave a class or move to another, and the two tables
 * that list those events. The leave form only collects and checks input, which its caller reads
 * with get_data after acceptance; the transfer form calls the classroom service itself and closes
 * only when that succeeds. The history dialogs read their records once, in the constructor, and
 * show them in read-only tables. Only the leave history keeps its records afterwards, because its
 * Excel export writes the same rows the table was filled from.
 */
#include "views/lessons/class_leave_dialogs.h"

#include "models/classroom.h"
#include "reports/class_leave_excel.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_helpers.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// How many names the leave form spells out; the rest are counted. Seven students give five names
// followed by " (+2)".
constexpr int SHOWN_NAMES = 5;
// The widest "Chuyển sang lớp" field: with its label and the margins it still
// fits a dialog on a 1024 px screen.
constexpr int MAX_TARGET_WIDTH = 760;

// The button belongs to the given parent through Qt's object tree, so callers keep a plain pointer
// and never delete it.
QPushButton* primary_button(const QString& text, QWidget* parent, int min_width = 140) {
    auto* button = new QPushButton(text, parent);
    style_primary_button(button, min_width);
    return button;
}

// The width at which the line edit shows the text whole: the text, the
// style's room around it and the margin the edit keeps on each side.
int line_edit_width_for(QLineEdit* edit, const QString& text) {
    // Style and font are settled only once the widget is polished. Without this, a field that was
    // never shown could be measured with metrics it will not have on screen.
    edit->ensurePolished();
    // An arbitrary trial width. The style is asked how much of it remains for the contents, and
    // the difference is the room taken by frame and padding.
    constexpr int PROBE_WIDTH = 400;
    constexpr int TEXT_MARGINS = 4;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(0, 0, PROBE_WIDTH, edit->sizeHint().height());
    // A frameless edit must report no line width, or the style would subtract a border that is not
    // drawn.
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const int contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width();
    const QMargins margins = edit->textMargins();
    // For a text 300 px wide, a contents width of 380 and no text margins, this gives 300 + 400 -
    // 380 + 4 = 324 px.
    return edit->fontMetrics().horizontalAdvance(text) + PROBE_WIDTH - contents + margins.left() +
           margins.right() + TEXT_MARGINS;
}

// The row and its columns must already exist, so callers set both counts first. Texts go in from
// column 0 in the order given, which has to match the header labels, and the table takes ownership
// of the items.
void fill_row(QTableWidget* table, int row, const QStringList& texts) {
    for (int column = 0; column < texts.size(); ++column)
        table->setItem(row, column, make_table_item(texts[column]));
}

}  // namespace

// --- LeaveClassDialog ------------------------------------------------------

LeaveClassDialog::LeaveClassDialog(const QStringList& student_names, const QString& class_name,
                                   QWidget* parent)
    : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Xóa khỏi lớp / Ghi nhận nghỉ học"));
    setModal(true);
    setMinimumWidth(460);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(12);

    // With five names or fewer, mid returns the whole list and no count is added.
    QString names = student_names.mid(0, SHOWN_NAMES).join(QStringLiteral(", "));
    if (student_names.size() > SHOWN_NAMES)
        names += QStringLiteral(" (+%1)").arg(student_names.size() - SHOWN_NAMES);
    // Both values go into one arg call, which replaces the markers in a single pass. A class name
    // that itself contains "%2" is therefore left as typed.
    _intro = new QLabel(
        QStringLiteral("Xóa khỏi lớp «%1» và lưu lịch sử nghỉ học:\n%2").arg(class_name, names), this);
    // Class and student names are typed text; as plain text they cannot be taken for markup, and
    // the "\n" still breaks the line.
    _intro->setTextFormat(Qt::PlainText);
    _intro->setWordWrap(true);
    root->addWidget(_intro);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    _date = new QDateEdit(local_today(), this);
    _date->setCalendarPopup(true);
    _date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    _date->setMinimumHeight(36);
    form->addRow(QStringLiteral("Ngày nghỉ"), _date);
    _reason = new QLineEdit(this);
    _reason->setPlaceholderText(QStringLiteral("vd: Chuyển trường, hoàn cảnh gia đình..."));
    _reason->setMinimumHeight(36);
    form->addRow(QStringLiteral("Lý do *"), _reason);
    // The example of a reason reads whole; a screen too narrow for that
    // leaves the field what it has.
    const int wanted = line_edit_width_for(_reason, _reason->placeholderText());
    // The full width is set first because the size hint taken at the end of the constructor has to
    // include it.
    _reason->setMinimumWidth(wanted);
    _notes = new QPlainTextEdit(this);
    _notes->setPlaceholderText(QStringLiteral("Ghi chú thêm (tuỳ chọn)"));
    _notes->setMaximumHeight(80);
    form->addRow(QStringLiteral("Ghi chú"), _notes);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel = outline_button(QStringLiteral("Hủy"), this);
    _confirm = primary_button(QStringLiteral("Xác nhận xóa khỏi lớp"), this, 180);
    buttons->addWidget(cancel);
    buttons->addWidget(_confirm);
    root->addLayout(buttons);

    // Cancelling rejects directly, while confirming goes through _confirm_leave, so an accepted
    // dialog closed by its button has a reason.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, [this] { _confirm_leave(); });
    watch_unsaved_changes(_confirm);
    // Done last, since the minimum size hint counts only once the whole layout is in place. If the
    // field wants 420 px and the dialog is 50 px too wide for the screen, the field's minimum
    // drops to 370. The lower bound of 0 keeps a very narrow screen from producing a negative
    // width.
    const int room = available_rect(parent).width() - 2 * dialog_utils::MARGIN;
    if (const int over = minimumSizeHint().width() - room; over > 0)
        _reason->setMinimumWidth(std::max(0, wanted - over));
}

// The day is formatted as text, so 5 March 2024 becomes "05/03/2024". The reason is certain to be
// filled only after _confirm_leave has accepted the dialog; read earlier, it may be empty.
RosterEventDetails LeaveClassDialog::get_data() const {
    return {_date->date().toString(QStringLiteral("dd/MM/yyyy")), _reason->text().trimmed(),
            _notes->toPlainText().trimmed()};
}

// A reason made only of spaces counts as missing. On a warning the dialog stays open with
// everything typed so far, and notes may stay empty because they are not checked.
void LeaveClassDialog::_confirm_leave() {
    if (_reason->text().trimmed().isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"), QStringLiteral("Nhập lý do nghỉ học."));
        return;
    }
    accept();
}

// --- LeaveHistoryDialog ----------------------------------------------------

LeaveHistoryDialog::LeaveHistoryDialog(ClassroomService& classes, const ActorScope& actor,
                                       const RosterHistoryFilter& filter, const QString& title,
                                       QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("leaveHistoryTable"));
    _table->setColumnCount(5);
    _table->setHorizontalHeaderLabels({QStringLiteral("Ngày nghỉ"), QStringLiteral("Học viên"),
                                       QStringLiteral("Lớp"), QStringLiteral("Lý do"),
                                       QStringLiteral("Ghi chú")});
    configure_balanced_table(_table, {{0, QHeaderView::Fixed, 110},
                                      {1, QHeaderView::Stretch, {}},
                                      {2, QHeaderView::Stretch, {}},
                                      {3, QHeaderView::Stretch, {}},
                                      {4, QHeaderView::Stretch, {}}});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    root->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout();
    _export = primary_button(QStringLiteral("Xuất Excel"), this, 120);
    QPushButton* close = outline_button(QStringLiteral("Đóng"), this);
    buttons->addWidget(_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(_export, &QPushButton::clicked, this, [this] { export_excel(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Kept in a member rather than a local, because export_excel later writes these very records.
    // The export thus matches the table even if the history changes while the dialog is open.
    _rows = classes.list_leave_history(actor, filter.student_id, filter.class_id);
    // Rows have to exist before fill_row runs, as setItem does not add them.
    _table->setRowCount(int(_rows.size()));
    for (int row = 0; row < int(_rows.size()); ++row) {
        const Document& record = _rows[size_t(row)];
        fill_row(_table, row,
                 {record["leave_date"].text(), record["student_name"].text(), record["class_name"].text(),
                  record["reason"].text(), record["notes"].text()});
    }
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// With no records, the user is warned before any file chooser opens. Closing the chooser without a
// path ends the export silently, and a failed export is reported while the dialog stays open for
// another try.
void LeaveHistoryDialog::export_excel() {
    if (_rows.empty()) {
        show_warning(this, QStringLiteral("Trống"), QStringLiteral("Chưa có lịch sử nghỉ học để xuất."));
        return;
    }
    // On 5 March 2024 the proposed name is lich_su_nghi_hoc_20240305.xlsx; with year first, files
    // of several days sort in date order.
    const QString proposed =
        QStringLiteral("lich_su_nghi_hoc_%1.xlsx").arg(local_today().toString(QStringLiteral("yyyyMMdd")));
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất lịch sử nghỉ học"), proposed);
    if (path.isEmpty())
        return;
    try {
        // The message names the path the export returns, not the one that was chosen, so it shows
        // the file the export says it wrote.
        const QString written = export_class_leaves_excel(_rows, path);
        show_info(this, QStringLiteral("Thành công"),
                  QStringLiteral("Đã xuất: ") + QFileInfo(written).fileName());
    } catch (const std::exception& error) {
        show_warning(this, QStringLiteral("Lỗi"),
                     QStringLiteral("Không xuất được Excel: ") + QString::fromUtf8(error.what()));
    }
}

// --- TransferClassDialog ---------------------------------------------------

TransferClassDialog::TransferClassDialog(ClassroomService& classes, const ActorScope& actor,
                                         const Document& student, const QString& source_class_id,
                                         const QString& source_class_name, QWidget* parent)
    : FormDialog(parent),
      _classes(classes),
      _actor(actor),
      _student_id(student["_id"].text()),
      _source_class_id(source_class_id) {
    const QString full_name = student["full_name"].text();
    setWindowTitle(QStringLiteral("Chuyển lớp — ") + full_name);
    setModal(true);
    setMinimumWidth(480);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(12);
    // Names are typed by people: escaped, so a name is never read as markup.
    auto* intro = new QLabel(QStringLiteral("Học viên: <b>%1</b><br>Lớp hiện tại: <b>%2</b>")
                                 .arg(full_name.toHtmlEscaped(), source_class_name.toHtmlEscaped()),
                             this);
    intro->setTextFormat(Qt::RichText);
    root->addWidget(intro);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    _target = new QComboBox(this);
    // Applies before the items are added, so the combo's size hint follows the minimum content
    // length of 20 characters and not its longest entry.
    _target->setMinimumHeight(36);
    // Long class names scroll inside the list instead of squeezing the labels.
    _target->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _target->setMinimumContentsLength(20);
    // Collects the same texts as the combo's entries, for the width calculation after the loop.
    QStringList targets;
    for (const Document& classroom : classes.list_classes(actor)) {
        const QString id = classroom["_id"].text();
        // The class the student is in now is left out, so it cannot be picked as the destination.
        if (id == source_class_id)
            continue;
        targets << classroom["name"].text() + QStringLiteral(" (") + format_class_period(classroom) + u')';
        // The entry shows name and period, but its data is the class id, which is what
        // _transfer_student reads. Two classes with equal names therefore stay distinct.
        _target->addItem(targets.last(), id);
    }
    // Without another class, the combo gets one entry whose id is empty. _transfer_student refuses
    // an empty id, so this entry can be shown but never used for a move.
    if (_target->count() == 0)
        _target->addItem(QStringLiteral("— Không có lớp khác —"), QString());
    // The chosen class reads whole, its period included, up to a width that
    // still fits the form on a 1024 px screen.
    keep_combo_text_whole(_target, targets, MAX_TARGET_WIDTH);
    form->addRow(QStringLiteral("Chuyển sang lớp *"), _target);
    // This is a line edit, unlike the QDateEdit of the leave form, so it can be empty or hold an
    // unfinished day; _transfer_student deals with both.
    _date = make_date_line_edit(local_today(), false, this);
    _date->setMinimumHeight(36);
    form->addRow(QStringLiteral("Ngày chuyển"), _date);
    _reason = new QLineEdit(this);
    _reason->setPlaceholderText(QStringLiteral("VD: Chuyển cấp, đổi ca học…"));
    _reason->setMinimumHeight(36);
    form->addRow(QStringLiteral("Lý do"), _reason);
    _notes = new QLineEdit(this);
    _notes->setMinimumHeight(36);
    form->addRow(QStringLiteral("Ghi chú"), _notes);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel = outline_button(QStringLiteral("Hủy"), this);
    _transfer = primary_button(QStringLiteral("Chuyển lớp"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(_transfer);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_transfer, &QPushButton::clicked, this, [this] { _transfer_student(); });
    watch_unsaved_changes(_transfer);
    // Room for the form's labels beside a class name of some length.
    resize(std::max(600, sizeHint().width()), sizeHint().height());
}

// Checks run before the service call, and each failure returns with the dialog still open, so
// nothing typed is lost.
void TransferClassDialog::_transfer_student() {
    const QString target = _target->currentData().toString();
    if (target.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Chọn lớp đích."));
        return;
    }
    // A half-typed day would be stored as it is in the history; a cleared
    // field still means today.
    const QString day = date_line_edit_text(_date);
    // The parsed day serves only as a test. What goes to the service is the text itself, and an
    // empty one skips the test.
    if (!day.isEmpty() && !parse_display_date(Value(day))) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Ngày chuyển không hợp lệ."));
        return;
    }
    const ServiceResult result =
        _classes.transfer_student(_actor, _student_id, _source_class_id, target,
                                  {day, _reason->text().trimmed(), _notes->text().trimmed()});
    // The dialog is accepted only when show_result returns true; otherwise it stays open so the
    // user can change the input and try again.
    if (show_result(this, result, QStringLiteral("Kết quả")))
        accept();
}

// --- TransferHistoryDialog -------------------------------------------------

TransferHistoryDialog::TransferHistoryDialog(ClassroomService& classes, const ActorScope& actor,
                                             const RosterHistoryFilter& filter, const QString& title,
                                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumSize(720, 360);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("transferHistoryTable"));
    _table->setColumnCount(6);
    _table->setHorizontalHeaderLabels({QStringLiteral("Ngày"), QStringLiteral("Học viên"),
                                       QStringLiteral("Từ lớp"), QStringLiteral("Sang lớp"),
                                       QStringLiteral("Lý do"), QStringLiteral("Ghi chú")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->setVisible(false);
    root->addWidget(_table, 1);

    // A local is enough here: the cells take copies of the texts, and nothing reads the records
    // after the constructor.
    const std::vector<Document> rows =
        classes.list_transfer_history(actor, filter.student_id, filter.class_id);
    _table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& record = rows[size_t(row)];
        // The values follow the order of the header labels. Reason and notes pass through
        // blank_as_dash, because the transfer form lets both be left empty.
        fill_row(_table, row,
                 {record["transfer_date"].text(), record["student_name"].text(),
                  record["from_class_name"].text(), record["to_class_name"].text(),
                  blank_as_dash(record["reason"].text()), blank_as_dash(record["notes"].text())});
    }
    // Must follow the filling loop, since the widths are taken from the cell contents present at
    // this moment.
    _table->resizeColumnsToContents();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* close = outline_button(QStringLiteral("Đóng"), this);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
