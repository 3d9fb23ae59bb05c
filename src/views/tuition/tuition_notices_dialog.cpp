/*
 * Prepares tuition notices for the students on one bill, previews them, exports them as PNG
 * pictures and reopens earlier ones. A map keyed by student id holds a working copy of each listed
 * notice; picking a row loads that copy into one shared form, and applying or exporting writes the
 * form back. List rows and the id order run in parallel, so a row number leads to its student. A
 * loading flag stops account changes made by the code from being stored as the user's choice.
 * Applied previews are files in a temporary folder that goes when the dialog is done, while the
 * second tab lists saved notices and can paint a lost picture again.
 */
#include "views/tuition/tuition_notices_dialog.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/transfer_note.h"
#include "models/tuition.h"
#include "reports/vietqr.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "services/tuition_service.h"
#include "utils/file_names.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/data_folder_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/wrap_row.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString EXEMPT_TEXT = QStringLiteral("Miễn");

const QString VIEWER_TITLE = QStringLiteral("Xem thông báo học phí");
const QString PREVIEW_PROMPT = QStringLiteral("Bấm «Áp dụng cho HV này» để xem trước ảnh");
// The margin keeps the scaled picture inside the label's border. The smallest side is a floor for
// the space offered to the picture: a label 100 pixels wide would leave 92, which is raised to
// 120.
constexpr int PREVIEW_MARGIN = 8;
constexpr int PREVIEW_MIN_SIDE = 120;

// H_COUNT stands last so that it equals the number of columns, here 5, and sizes the table. A new
// column goes before it, and the header labels in _build_history_tab must follow the same order.
enum NoticeHistoryColumn { H_TIME = 0, H_STUDENT, H_NOTICE_TOTAL, H_DEADLINE, H_ACTION, H_COUNT };

// The transparent background lets the label take on whatever lies behind it. Wrapping is on by
// default here; the counter turns it off for itself.
QLabel* notice_small_label(const QString& text, const QString& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;").arg(colour));
    return label;
}

// "ThongBaoHocPhi_<name>.png" with what Windows refuses in names dropped.
QString notice_file_proposal(const QString& student_name) {
    return QStringLiteral("ThongBaoHocPhi_") +
           windows_safe_file_name(student_name, 80, QStringLiteral("hoc_sinh")) + QStringLiteral(".png");
}

// A notice painted again from its history document.
NoticePayload stored_payload(const Document& notice) {
    // The amounts are handed over as raw stored values, while the other fields pass through this
    // helper as text.
    const auto text = [&notice](QStringView key) { return field_text(notice, key); };
    NoticePayloadFields fields{
        .center_name = text(u"center_name"),
        .student_name = text(u"student_name"),
        .class_name = text(u"class_name"),
        .study_period = text(u"study_period"),
        .tuition_amount = notice.value(u"tuition_amount"),
        .material_fee = notice.value(u"material_fee"),
        .fee_start_date = text(u"fee_start_date"),
        .payment_deadline = text(u"payment_deadline"),
        .account_holder = text(u"account_holder"),
        .bank_name = text(u"bank_name"),
        .bank_branch = text(u"bank_branch"),
        .account_number = text(u"account_number"),
        .transfer_content = text(u"transfer_content"),
        .support_contact = text(u"support_contact"),
        .bank_account_id = text(u"bank_account_id"),
        .bank_bin = text(u"bank_bin"),
        .is_exempt = notice.value(u"is_exempt").truthy(),
        .fee_note = text(u"fee_note"),
    };
    NoticePayload payload = build_notice_payload(fields);
    // The total is known only once the payload is built, so the exemption is decided here and not
    // in the fields above. Fees of 0 and 0 make the notice exempt even if the record did not say
    // so. A stored note is kept and the standard one fills an empty note, unlike form_payload,
    // which sets the standard note regardless.
    if (payload.total() == 0) {
        payload.is_exempt = true;
        if (payload.fee_note.isEmpty())
            payload.fee_note = NOTICE_EXEMPT_NOTE;
    }
    return payload;
}

}  // namespace

// Turns a stored time, either a real date-time or text, into "dd/MM/yyyy HH:mm". It tries the
// exact forms first and falls back to cutting up the text, so an odd value still shows something;
// null or blank gives a dash.
QString format_notice_time(const Value& value) {
    const auto shown = [](const DateTime& instant) {
        return instant.to_qdatetime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    };
    if (value.is_date_time())
        return shown(value.as_date_time());
    const QString text = value.is_null() ? QString() : value.text().trimmed();
    if (text.isEmpty())
        return DASH;
    if (const std::optional<DateTime> instant = DateTime::from_iso(text))
        return shown(*instant);
    // Reached when from_iso refuses the text. The part before the T is turned round if it has
    // three pieces, and five characters of time follow: a text starting "2024-05-07T09:30" would
    // read "07/05/2024 09:30". A day part with another number of pieces is shown as it stands.
    const qsizetype t = text.indexOf(u'T');
    if (t >= 0) {
        const QStringList day = text.left(t).split(u'-');
        const QString date = day.size() == 3 ? day[2] + u'/' + day[1] + u'/' + day[0] : text.left(t);
        return date + u' ' + text.mid(t + 1, 5);
    }
    // Without a T the first 16 characters are shown, the length of "2024-05-07 09:30", which drops
    // seconds and whatever follows.
    return text.left(16);
}

// --- Viewer ----------------------------------------------------------------

NoticeImageViewer::NoticeImageViewer(const QString& image_path, const QString& title, QWidget* parent)
    : QDialog(parent) {
    // Shows one picture at its own size in a scroll area, so a tall notice is scrolled and not
    // shrunk. An empty title falls back to the general one.
    setWindowTitle(title.isEmpty() ? VIEWER_TITLE : title);
    setModal(true);
    style_dialog(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setAlignment(Qt::AlignCenter);
    _image = new QLabel(scroll);
    _image->setAlignment(Qt::AlignCenter);
    // The picture has to be set before setWidget. This scroll area does not resize its widget, so
    // it takes the label's size from the size hint at that moment, and a label still without its
    // picture would be given next to no room.
    _image->setPixmap(QPixmap(image_path));
    scroll->setWidget(_image);
    root->addWidget(scroll, 1);
    auto* footer = new QHBoxLayout();
    footer->addWidget(notice_small_label(QStringLiteral("Nhấn Esc hoặc Đóng để thoát xem toàn màn hình."),
                                         QStringLiteral("#64748B"), this),
                      1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    root->addLayout(footer);
    apply_responsive_minimum(this, parent, {.preferred_width = 900, .preferred_height = 700});
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// --- Notices dialog ------------------------------------------------------

TuitionNoticesDialog::TuitionNoticesDialog(const Document& center, const Document& bill,
                                           const ActorScope& actor, QWidget* parent)
    : QDialog(parent), _center(center), _bill(bill), _actor(actor) {
    // Builds the widgets first and fills them afterwards, because the loading methods write
    // straight into the combo box, the list and the table.
    setWindowTitle(QStringLiteral("Thông báo học phí — ") + trimmed_field(bill, u"class_name") +
                   QStringLiteral(" (") + format_bill_period(bill) + u')');
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(10);
    // Checked once, when the dialog opens. A center whose bank details are not ready gets the
    // reason in red in place of the usage hint, but the dialog stays usable, since exempt notices
    // need no account.
    const BankReadiness readiness = center_bank_ready(&_center);
    _hint = readiness.ready
                ? notice_small_label(
                      QStringLiteral("Tick chọn học viên cần xuất (có thể chọn nhiều). Điền hạn đóng / tài "
                                     "liệu nếu còn thiếu — dữ liệu sẵn có được điền tự động."),
                      QStringLiteral("#64748B"), this)
                : notice_small_label(readiness.message, QStringLiteral("#DC2626"), this);
    root->addWidget(_hint);

    _tabs = new QTabWidget(this);
    _tabs->addTab(_build_create_tab(), QStringLiteral("Tạo thông báo"));
    _tabs->addTab(_build_history_tab(), QStringLiteral("Lịch sử"));
    root->addWidget(_tabs, 1);
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    root->addLayout(footer);

    // Accounts come before working copies: _load_working_copies ends by selecting the first row,
    // and _select then looks up that student's account in the combo box, which must already be
    // filled.
    _load_accounts();
    _load_working_copies();
    _reload_history();
    setMinimumSize(980, 640);
    fit_dialog_to_window(this, parent);
}

// Defined after the QTemporaryDir include, so the type is complete where the smart pointer in
// _preview_dir has to delete it.
TuitionNoticesDialog::~TuitionNoticesDialog() = default;

QWidget* TuitionNoticesDialog::_build_create_tab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    // Clear of the tab frame on every side: the list and the buttons end on
    // its border otherwise.
    layout->setContentsMargins(8, 8, 8, 8);
    auto* splitter = new QSplitter(Qt::Horizontal, tab);
    splitter->addWidget(_build_list_side(splitter));
    splitter->addWidget(_build_form_side(splitter));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter);
    return tab;
}

// Builds the tick list. Ticking and selecting are separate here: ticks choose who goes into the
// batch export, while the current row decides whose notice the form shows.
QWidget* TuitionNoticesDialog::_build_list_side(QWidget* parent) {
    auto* side = new QWidget(parent);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Học viên"), side);
    title->setStyleSheet(QStringLiteral("background: transparent; font-weight: 700;"));
    header->addWidget(title);
    header->addStretch(1);
    _counter = notice_small_label(QString(), Palette::current().TEXT_MUTED, side);
    // Wrapping is switched off so the count stays on one line beside the title.
    _counter->setWordWrap(false);
    header->addWidget(_counter);
    column->addLayout(header);

    auto* buttons = new QHBoxLayout();
    _select_all = new QPushButton(QStringLiteral("Chọn tất cả"), side);
    style_outline_button(_select_all, 100);
    _clear = new QPushButton(QStringLiteral("Bỏ chọn"), side);
    style_outline_button(_clear, 80);
    buttons->addWidget(_select_all);
    buttons->addWidget(_clear);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(_select_all, &QPushButton::clicked, this, [this] { _set_all_ticked(true); });
    connect(_clear, &QPushButton::clicked, this, [this] { _set_all_ticked(false); });

    _list = new QListWidget(side);
    _list->setMinimumWidth(240);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    // "border: none" makes the style sheet paint the whole item (and so its
    // selection too). An item rule with padding alone leaves it to the base
    // style, which paints its own small check box beside the sheet's and lays
    // the name out for the small one, under the sheet's wider box.
    const Palette& palette = Palette::current();
    _list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 4px; border: none; }"
                                        "QListWidget::item:selected { background-color: %1; color: %2; }")
                             .arg(palette.CONTENT_SELECT, palette.TEXT_PRIMARY));
    column->addWidget(_list, 1);
    // itemChanged fires when a check box changes, whether by a click or through _set_all_ticked,
    // so the counter is kept right from this one place.
    connect(_list, &QListWidget::itemChanged, this, [this] { _update_counter(); });
    // The row is -1 when nothing is current, hence the range check. Moving to another row loads
    // that student's copy over the form without storing the text typed for the previous one; that
    // text has to be applied or exported first.
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < _order.size())
            _select(_order[row]);
    });
    return side;
}

// Builds the shared form, the preview under it and the action buttons. The signals are connected
// at the end, once the widgets their slots read have been created.
QWidget* TuitionNoticesDialog::_build_form_side(QWidget* parent) {
    auto* side = new QWidget(parent);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(8);

    // Made without a parent: adding it to body_column makes it a child of body, and setWidget then
    // gives body to the scroll area, which owns and deletes the whole tree.
    auto* content = new QWidget();
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* form = new QFormLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    const auto line = [content](const QString& placeholder = {}) {
        auto* edit = new QLineEdit(content);
        edit->setMinimumHeight(32);
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    _center_name = line();
    _student_name = line();
    _class_name = line();
    _study_period = line();
    _tuition = new MoneyLineEdit(0, content);
    _material = new MoneyLineEdit(0, content);
    _fee_start = line(QStringLiteral("dd/mm/yyyy"));
    _total = new QLabel(QStringLiteral("0 đ"), content);
    _total->setStyleSheet(QStringLiteral("background: transparent; font-weight: 700; color: #B45309;"));
    _deadline = line(QStringLiteral("dd/mm/yyyy"));
    _account = new QComboBox(content);
    _account->setMinimumHeight(34);
    // The width follows the 24-character minimum set below and not the longest entry, so a long
    // account label cannot push the form wider than its side of the splitter.
    _account->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _account->setMinimumContentsLength(24);
    style_combo_box(_account);
    _account_hint = notice_small_label(QString(), Palette::current().TEXT_MUTED, content);
    _transfer = line(QStringLiteral("VD: NguyenVanA_0900000000_Toan10 (admin có thể sửa)"));
    _support = line();
    for (MoneyLineEdit* money : {_tuition, _material})
        money->setMinimumHeight(32);

    form->addRow(QStringLiteral("Cơ sở dạy học"), _center_name);
    form->addRow(QStringLiteral("Họ và tên học viên"), _student_name);
    form->addRow(QStringLiteral("Lớp"), _class_name);
    form->addRow(QStringLiteral("Thời gian học"), _study_period);
    form->addRow(QStringLiteral("Học phí (VND)"), _tuition);
    form->addRow(QStringLiteral("Tài liệu (VND)"), _material);
    form->addRow(QStringLiteral("Ngày bắt đầu tính học phí"), _fee_start);
    form->addRow(QStringLiteral("Tổng cần đóng"), _total);
    form->addRow(QStringLiteral("Hạn đóng"), _deadline);
    form->addRow(QStringLiteral("Tài khoản nhận"), _account);
    form->addRow(QString(), _account_hint);
    form->addRow(QStringLiteral("Nội dung chuyển khoản"), _transfer);
    form->addRow(QStringLiteral("Hỗ trợ (SĐT/Zalo)"), _support);

    // The form and the preview under it scroll together, so the form always
    // has its full height: a short screen scrolls to the preview instead of
    // squeezing the fields into a few rows of their own scroll area.
    auto* body = new QWidget();
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* body_column = new QVBoxLayout(body);
    body_column->setContentsMargins(0, 0, 8, 0);
    body_column->setSpacing(8);
    body_column->addWidget(content);

    _preview = new QLabel(PREVIEW_PROMPT, body);
    // The style rule below selects this name, which limits the dashed border and background to
    // this label.
    _preview->setObjectName(QStringLiteral("noticePreviewArea"));
    _preview->setMinimumHeight(180);
    _preview->setAlignment(Qt::AlignCenter);
    _preview->setWordWrap(true);
    _preview->setCursor(Qt::PointingHandCursor);
    _preview->setToolTip(QStringLiteral("Bấm để xem toàn màn hình"));
    _preview->setStyleSheet(
        QStringLiteral("QLabel#noticePreviewArea { border: 1px dashed #CBD5E1; background: "
                       "#F8FAFC; border-radius: 8px; color: #64748B; }"));
    // QLabel has no clicked signal, so eventFilter watches this label for mouse releases and opens
    // the full-size view.
    _preview->installEventFilter(this);
    body_column->addWidget(_preview, 1);

    _form_scroll = new QScrollArea(side);
    _form_scroll->setObjectName(QStringLiteral("noticeFormScroll"));
    _form_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the scroll area, which is why the horizontal bar can stay off;
    // extra height goes to the preview through its stretch factor.
    _form_scroll->setWidgetResizable(true);
    _form_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _form_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _form_scroll->setWidget(body);
    column->addWidget(_form_scroll, 1);

    // One line of buttons where they fit leaves the height to the form; a
    // narrow window puts the export buttons on a second line.
    auto* actions = new WrapRow(8);
    QHBoxLayout* look = add_wrap_group(actions, side, false, 8);
    QHBoxLayout* send = add_wrap_group(actions, side, false, 8);
    _full_screen = new QPushButton(QStringLiteral("Xem toàn màn hình"), side);
    style_outline_button(_full_screen, 150);
    // Starts disabled because there is no picture yet. _show_preview enables it and _clear_preview
    // disables it again.
    _full_screen->setEnabled(false);
    _apply = new QPushButton(QStringLiteral("Áp dụng cho HV này"), side);
    style_outline_button(_apply);
    _export_one = new QPushButton(QStringLiteral("Xuất ảnh HV này"), side);
    style_primary_button(_export_one);
    _export_selected = new QPushButton(QStringLiteral("Xuất đã chọn"), side);
    style_primary_button(_export_selected, 130);
    keep_off_return(_export_one);
    keep_off_return(_export_selected);
    look->addWidget(_full_screen);
    look->addWidget(_apply);
    send->addWidget(_export_one);
    send->addWidget(_export_selected);
    column->addLayout(actions);

    connect(_full_screen, &QPushButton::clicked, this, [this] { _open_full_screen(); });
    connect(_apply, &QPushButton::clicked, this, [this] { _apply_current(); });
    connect(_export_one, &QPushButton::clicked, this, [this] { _export_current(); });
    connect(_export_selected, &QPushButton::clicked, this, [this] { _export_ticked(); });
    // These two signals are not held back by _loading. While _select fills the form the total may
    // briefly mix two students: going from 500 + 50 to 800 + 0, it reads 850 after the first
    // field. _select therefore sets the total again when it has finished.
    connect(_tuition, &QLineEdit::textChanged, this, [this] { _update_total(); });
    connect(_material, &QLineEdit::textChanged, this, [this] { _update_total(); });
    connect(_account, &QComboBox::currentIndexChanged, this, [this] { _on_account_changed(); });
    return side;
}

QWidget* TuitionNoticesDialog::_build_history_tab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 8, 8, 8);
    // Starts with no rows; _reload_history fills it when the dialog opens and again after exports
    // that add records.
    _history = new QTableWidget(0, H_COUNT, tab);
    _history->setHorizontalHeaderLabels({QStringLiteral("Thời gian"), QStringLiteral("Học viên"),
                                         QStringLiteral("Tổng"), QStringLiteral("Hạn đóng"),
                                         QStringLiteral("Thao tác")});
    _history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_history,
                             {{H_TIME, QHeaderView::Fixed, 160},
                              {H_STUDENT, QHeaderView::Stretch, {}},
                              {H_NOTICE_TOTAL, QHeaderView::Fixed, 120},
                              {H_DEADLINE, QHeaderView::Fixed, 110}},
                             {.action_col = H_ACTION, .action_width = 100});
    layout->addWidget(_history);
    return tab;
}

void TuitionNoticesDialog::_load_accounts() {
    // Clearing and filling the combo box changes its index and fires _on_account_changed. The flag
    // keeps that slot from writing these passing values into a student's copy.
    _loading = true;
    _accounts = list_bank_accounts(&_center);
    _account->clear();
    if (_accounts.empty()) {
        // The placeholder carries an empty id, which _selected_account reads as no account, so
        // validate refuses a notice with an amount to pay while this entry is selected.
        _account->addItem(QStringLiteral("— Chưa cấu hình TK tại Thông tin cơ sở —"), QString());
    } else {
        // The account id travels as item data, so lookups go by id and do not depend on the label
        // text or the position. The account resolved for this bill is preselected if it is in the
        // list; otherwise the first entry stays selected.
        for (const BankAccount& account : _accounts)
            _account->addItem(format_bank_account_label(account), account.id);
        if (const std::optional<BankAccount> resolved = resolve_payment_bank(&_center, {.bill = &_bill}))
            if (const int index = _account->findData(resolved->id); index >= 0)
                _account->setCurrentIndex(index);
    }
    _loading = false;
    _update_account_hint();
}

// Makes one working copy and one list row for each student on the bill who still has something to
// be told. The class is fetched once and shared by all the lines.
void TuitionNoticesDialog::_load_working_copies() {
    std::optional<Document> classroom;
    if (const QString class_id = field_text(_bill, u"class_id"); !class_id.isEmpty())
        classroom = ClassroomService().get_class(_actor, class_id);
    StudentService students;
    const Value lines = _bill.value(u"lines");
    for (const Value& value : lines.as_array()) {
        if (!value.is_document())
            continue;
        const Document& line = value.as_document();
        // Lines without a student id are passed over. If a student appears on two lines, the first
        // makes the notice and the second is skipped, so the map, the order and the list keep one
        // entry per student.
        const QString student_id = field_text(line, u"student_id");
        // A paid-up line asks for nothing: its notice would read as an exemption.
        if (student_id.isEmpty() || _working.contains(student_id) || TuitionService::is_line_paid_up(line))
            continue;
        // The student record may be missing. build_defaults then gets a null pointer and works
        // from the bill line and the other documents, so the student still has a row.
        const std::optional<Document> student = students.get_student(_actor, student_id);
        _working.insert(student_id,
                        _notices.build_defaults({.center = &_center,
                                                 .bill = &_bill,
                                                 .line = &line,
                                                 .student = student ? &*student : nullptr,
                                                 .classroom = classroom ? &*classroom : nullptr}));
        // A line with a blank name shows the student id, so the row can still be told apart from
        // others.
        const QString name = trimmed_field(line, u"student_name");
        _names.insert(student_id, name.isEmpty() ? student_id : name);
        // Appended before the list item is made. Setting the check state of an item already in the
        // list emits itemChanged, and the counter it triggers reads _order, which has to cover the
        // new row by then.
        _order << student_id;
        auto* item = new QListWidgetItem(_names.value(student_id), _list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Needed when no line was taken, as no item signal has filled in the counter. Selecting row 0
    // afterwards runs _select through the list's signal; with an empty list _current stays empty,
    // and the single-student actions return at once.
    _update_counter();
    if (!_order.isEmpty())
        _list->setCurrentRow(0);
}

// Finds the account behind the combo box entry by its id and returns a copy. The result is empty
// for the placeholder and for an id that is not in _accounts, so callers must check it.
std::optional<BankAccount> TuitionNoticesDialog::_selected_account() const {
    const QString id = _account->currentData().toString();
    if (id.isEmpty())
        return std::nullopt;
    for (const BankAccount& account : _accounts)
        if (account.id == id)
            return account;
    return std::nullopt;
}

// Loads a student's working copy into the form and brings up that student's last applied preview.
// Unknown ids are ignored and leave the form as it was.
void TuitionNoticesDialog::_select(const QString& student_id) {
    if (!_working.contains(student_id))
        return;
    _current = student_id;
    const NoticePayload& copy = _working[student_id];
    // _current already names the new student, so without this flag the account change below would
    // be taken as the user's choice, overwriting the bank fields of the copy being read and
    // clearing its branch.
    _loading = true;
    _center_name->setText(copy.center_name);
    _student_name->setText(copy.student_name);
    _class_name->setText(copy.class_name);
    _study_period->setText(copy.study_period);
    _tuition->set_value(copy.tuition_amount);
    _material->set_value(copy.material_fee);
    _fee_start->setText(copy.fee_start_date);
    _deadline->setText(copy.payment_deadline);
    _transfer->setText(copy.transfer_content);
    _support->setText(copy.support_contact);
    // The stored id is tried first. If it is empty or no longer in the list, the digits of the
    // stored account number are compared with the known accounts, which finds an account that is
    // now kept under another id.
    int index = copy.bank_account_id.isEmpty() ? -1 : _account->findData(copy.bank_account_id);
    if (index < 0 && !copy.account_number.isEmpty()) {
        const QString digits = ascii_digits(copy.account_number);
        for (int i = 0; i < int(_accounts.size()); ++i)
            if (_accounts[size_t(i)].account_number == digits) {
                index = _account->findData(_accounts[size_t(i)].id);
                break;
            }
    }
    if (index >= 0)
        _account->setCurrentIndex(index);
    // The flag is dropped before the hint and the total are refreshed, so both settle on the
    // finished form and not on a state halfway through loading.
    _loading = false;
    _update_account_hint();
    _show_total(copy);

    // Only pictures made by applying are remembered here. The file may have been removed from disk
    // since, so its existence is checked, and the prompt comes back if it is gone.
    const QString remembered = _preview_paths.value(student_id);
    if (!remembered.isEmpty() && QFileInfo::exists(remembered))
        _show_preview(remembered);
    else
        _clear_preview();
}

void TuitionNoticesDialog::_on_account_changed() {
    // The hint follows the combo box even while loading; the flag below holds back only the
    // writing into the working copy.
    _update_account_hint();
    if (_loading || _current.isEmpty())
        return;
    // The account is the one choice that sticks to the student without "Áp dụng".
    const std::optional<BankAccount> account = _selected_account();
    // The bank fields are replaced together, so the id, BIN, number and holder in the copy
    // describe the same account; with no account they are all emptied. The branch is cleared
    // because it belonged to the earlier account, and form_payload leaves it empty too.
    NoticePayload& copy = _working[_current];
    copy.bank_account_id = account ? account->id : QString();
    copy.bank_bin = account ? account->bank_bin : QString();
    copy.bank_name = account ? account->bank_name : QString();
    copy.account_number = account ? account->account_number : QString();
    copy.account_holder = account ? account->account_holder : QString();
    copy.bank_branch.clear();
}

void TuitionNoticesDialog::_update_account_hint() {
    if (_accounts.empty()) {
        _account_hint->setText(QStringLiteral("Thêm tài khoản nhận học phí tại Thông tin cơ sở rồi mở lại."));
        return;
    }
    const std::optional<BankAccount> account = _selected_account();
    // One arg call with three texts fills the markers in a single pass, so a percent sign followed
    // by a digit in a holder's name is not mistaken for another marker.
    _account_hint->setText(account ? QStringLiteral("Chủ TK: %1  ·  %2  ·  STK: %3")
                                         .arg(dash_if_empty(account->account_holder),
                                              dash_if_empty(account->bank_name),
                                              dash_if_empty(account->account_number))
                                   : QString());
}

// Goes through form_payload and does not add the two fields itself, so the label uses the same
// exemption rule as the exported notice.
void TuitionNoticesDialog::_update_total() {
    _show_total(form_payload());
}

void TuitionNoticesDialog::_show_total(const NoticePayload& payload) {
    // An exempt student reads "Miễn", not an empty fee and a total of nothing.
    const bool exempt = payload.exempt();
    // A placeholder shows only in an empty field, so the word does not cover a typed amount. It is
    // cleared again as soon as the notice stops being exempt.
    for (QLineEdit* fee : {static_cast<QLineEdit*>(_tuition), static_cast<QLineEdit*>(_material)})
        fee->setPlaceholderText(exempt ? EXEMPT_TEXT : QString());
    _total->setText(exempt ? EXEMPT_TEXT : format_money_vnd(payload.total()));
}

// Counts the ticks afresh each time: 3 ticked of 12 listed students gives "Đã chọn: 3/12".
void TuitionNoticesDialog::_update_counter() {
    _counter->setText(QStringLiteral("Đã chọn: %1/%2").arg(_ticked_ids().size()).arg(_order.size()));
}

// No counter update is needed here, because each row whose state really changes emits itemChanged,
// which is connected to _update_counter.
void TuitionNoticesDialog::_set_all_ticked(bool ticked) {
    for (int row = 0; row < _list->count(); ++row)
        _list->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Translates ticked rows into student ids by position. This holds as long as the list is not
// sorted or reordered apart from _order. The result keeps the order of the bill lines.
QStringList TuitionNoticesDialog::_ticked_ids() const {
    QStringList ids;
    for (int row = 0; row < _list->count() && row < _order.size(); ++row)
        if (_list->item(row)->checkState() == Qt::Checked)
            ids << _order[row];
    return ids;
}

// Reads the form as it stands and stores nothing; callers decide whether it becomes the working
// copy. The bank details come from the selected account, not from the copy.
NoticePayload TuitionNoticesDialog::form_payload() const {
    const std::optional<BankAccount> account = _selected_account();
    NoticePayload payload = build_notice_payload({
        .center_name = _center_name->text(),
        .student_name = _student_name->text(),
        .class_name = _class_name->text(),
        .study_period = _study_period->text(),
        .tuition_amount = _tuition->value(),
        .material_fee = _material->value(),
        .fee_start_date = _fee_start->text(),
        .payment_deadline = _deadline->text(),
        .account_holder = account ? account->account_holder : QString(),
        .bank_name = account ? account->bank_name : QString(),
        .bank_branch = {},
        .account_number = account ? account->account_number : QString(),
        .transfer_content = _transfer->text(),
        .support_contact = _support->text(),
        .bank_account_id = account ? account->id : QString(),
        .bank_bin = account ? account->bank_bin : QString(),
    });
    // Two fees of 0 turn the notice into an exemption with the standard note, and validate then
    // asks for no account. A fee of 1,200,000 with material at 0 has a total above zero and keeps
    // what build_notice_payload returned.
    if (payload.total() == 0) {
        payload.is_exempt = true;
        payload.fee_note = NOTICE_EXEMPT_NOTE;
    }
    return payload;
}

// Returns the first problem as text for the user, or nothing if the notice can go out. Name and
// deadline are required of exempt notices as well; the bank checks come after the exemption test,
// so a center without bank details can still issue exemptions.
std::optional<QString> TuitionNoticesDialog::validate(const NoticePayload& payload) const {
    if (payload.student_name.trimmed().isEmpty())
        return QStringLiteral("Thiếu tên học viên.");
    if (payload.payment_deadline.trimmed().isEmpty())
        return QStringLiteral("Vui lòng nhập hạn đóng.");
    if (payload.exempt())
        return std::nullopt;
    if (const BankReadiness readiness = center_bank_ready(&_center); !readiness.ready)
        return readiness.message;
    if (!_selected_account())
        return QStringLiteral("Vui lòng chọn tài khoản nhận học phí.");
    return std::nullopt;
}

// Empty until the first preview is made and again once the dialog is done.
QString TuitionNoticesDialog::preview_folder() const {
    return _preview_dir ? _preview_dir->path() : QString();
}

// Gives a fresh file name in the temporary folder, which is created on first use, so a dialog that
// makes no preview leaves nothing on disk. An empty result means the folder could not be made.
QString TuitionNoticesDialog::_new_preview_file() {
    if (!_preview_dir) {
        _preview_dir =
            std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tesmora_tbhp_XXXXXX")));
        if (!_preview_dir->isValid()) {
            // An unusable folder object is dropped, so the next call tries again and does not
            // build paths inside it.
            _preview_dir.reset();
            return {};
        }
    }
    // The count goes up before use, giving 1, 2, 3 and so on. A new name each time leaves the
    // previous picture untouched until its replacement has been painted.
    return QDir(_preview_dir->path()).filePath(QStringLiteral("tesmora_tbhp_%1.png").arg(++_preview_count));
}

// Stores the form as the student's working copy, paints a preview from it and opens it at full
// size. A form that fails validation is neither stored nor painted.
void TuitionNoticesDialog::_apply_current() {
    if (_current.isEmpty())
        return;
    const NoticePayload payload = form_payload();
    if (const std::optional<QString> problem = validate(payload)) {
        show_warning(this, MISSING_INFO, *problem);
        return;
    }
    // Stored before painting, so a failed picture does not lose what was typed; the warning below
    // tells the user as much.
    _working[_current] = payload;
    const QString path = _new_preview_file();
    // A missing preview folder is turned into a failed result, so both kinds of failure take the
    // same path below.
    const ServiceResult painted = path.isEmpty()
                                      ? ServiceResult::failure({})
                                      : _notices.export_notice_image(_center, payload, path, &_bill);
    if (!painted.ok || !painted.path) {
        // A failed paint may leave a partial file behind, which is removed. The student's earlier
        // preview is still on disk and still remembered.
        if (!path.isEmpty())
            QFile::remove(path);
        show_warning(
            this, QStringLiteral("Không xem trước được"),
            QStringLiteral("Đã lưu nội dung nhưng không tạo được ảnh xem trước. Kiểm tra tài khoản ngân "
                           "hàng (BIN) hoặc thử Xuất ảnh."));
        return;
    }
    // Only the newest preview of a student is kept.
    if (const QString old = _preview_paths.value(_current); !old.isEmpty() && old != *painted.path)
        QFile::remove(old);
    _preview_paths.insert(_current, *painted.path);
    _show_preview(*painted.path);
    // Must follow _show_preview, which sets the path that the full-size view opens.
    _open_full_screen();
}

// Exports the student in the form to a file the user picks and records it in the history. It
// paints straight from the form, so the user need not apply first.
void TuitionNoticesDialog::_export_current() {
    if (_current.isEmpty())
        return;
    const NoticePayload payload = form_payload();
    if (const std::optional<QString> problem = validate(payload)) {
        show_warning(this, MISSING_INFO, *problem);
        return;
    }
    // Stored before the file dialog opens, so cancelling the save still keeps the edits in the
    // working copy.
    _working[_current] = payload;
    const QString path = SaveFileChooserSeam::get_save_file_name(
        this, QStringLiteral("Lưu thông báo học phí"), notice_file_proposal(payload.student_name),
        QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    const ServiceResult exported = _notices.export_notice_image(_center, payload, path, &_bill);
    if (!exported.ok || !exported.path) {
        show_warning(this, QStringLiteral("Lỗi"), exported.message);
        return;
    }
    // The picture is written; a history record that fails does not undo it.
    _notices.save_notice(
        _actor, {.bill = _bill, .student_id = _current, .payload = payload, .image_path = *exported.path});
    // The exported file is shown but not added to _preview_paths. Entries there are deleted when a
    // newer preview replaces them, and this file has to stay where the user saved it.
    _show_preview(*exported.path);
    _reload_history();
    show_info(this, QStringLiteral("Thành công"), exported.message);
}

// Exports the ticked students into one folder from their working copies. Nothing is written until
// every ticked copy has passed validation.
void TuitionNoticesDialog::_export_ticked() {
    // Only the open student can have edits that are still just in the form, so they are stored
    // first. They are not validated at this point; that happens below with the others if the
    // student is ticked.
    if (!_current.isEmpty())
        _working[_current] = form_payload();
    const QStringList ticked = _ticked_ids();
    if (ticked.isEmpty()) {
        show_warning(this, QStringLiteral("Chưa chọn học viên"),
                     QStringLiteral("Tick chọn ít nhất một học viên (hoặc bấm «Chọn tất cả»)."));
        return;
    }
    const QString folder =
        choose_data_folder(this, QStringLiteral("Chọn thư mục xuất thông báo đã chọn"), QString());
    if (folder.isEmpty())
        return;
    // The first problem stops the whole batch before any picture is made: with 10 students ticked
    // and no deadline on the fourth, none is exported and the message names the fourth.
    std::vector<NoticeBatchItem> items;
    for (const QString& id : ticked) {
        const NoticePayload& copy = _working[id];
        if (const std::optional<QString> problem = validate(copy)) {
            const QString who = copy.student_name.isEmpty() ? id : copy.student_name;
            show_warning(this, MISSING_INFO, who + QStringLiteral(": ") + *problem);
            return;
        }
        items.push_back({id, copy});
    }

    QProgressDialog progress(QStringLiteral("Đang xuất thông báo học phí…"), QStringLiteral("Hủy"), 0,
                             int(items.size()), this);
    progress.setWindowTitle(QStringLiteral("Xuất thông báo học phí"));
    progress.setWindowModality(Qt::WindowModal);
    // A batch expected to finish within 400 ms shows no progress window. Automatic closing and
    // resetting are off, so the window does not vanish when the last step is reported and is
    // closed below by hand.
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const NoticeBatchResult result = _notices.export_batch(_actor, {.center = _center,
                                                                    .bill = _bill,
                                                                    .items = items,
                                                                    .output_dir = folder,
                                                                    .save_history = true,
                                                                    .progress = [&progress](int done, int) {
                                                                        // The export blocks the event loop, so processEvents
                                                                        // is what lets a click on the cancel button arrive.
                                                                        // Returning false then reports the cancel to
                                                                        // export_batch. The callback touches widgets and so
                                                                        // must run on the GUI thread.
                                                                        progress.setValue(done);
                                                                        QApplication::processEvents();
                                                                        return !progress.wasCanceled();
                                                                    }});
    // Closed before the result is looked at, so no message box opens with the progress window
    // still up.
    progress.close();
    if (!result.ok) {
        show_warning(this, QStringLiteral("Lỗi"), result.message);
        return;
    }
    _reload_history();
    // Compares the pictures written with the students ticked, for example 8/10. The folder is
    // joined on after the arg calls, so a percent sign in its path is not read as a marker.
    show_info(this, QStringLiteral("Thành công"),
              result.message +
                  QStringLiteral("\nĐã xuất %1/%2 học viên.\nThư mục: ")
                      .arg(result.paths.size())
                      .arg(ticked.size()) +
                  folder);
}

// Opens the current picture in the modal viewer. The path is checked again at this point because
// an exported picture can be moved or deleted while the dialog is open; the user then gets a
// warning and no empty viewer.
void TuitionNoticesDialog::_open_full_screen() {
    if (_preview_path.isEmpty() || !QFileInfo::exists(_preview_path)) {
        show_warning(this, QStringLiteral("Chưa có ảnh"),
                     QStringLiteral("Bấm «Áp dụng cho HV này» để tạo xem trước trước."));
        return;
    }
    const QString name = _working.value(_current).student_name;
    NoticeImageViewer viewer(
        _preview_path, name.isEmpty() ? VIEWER_TITLE : QStringLiteral("Thông báo học phí — ") + name, this);
    MessageBoxSeam::run(viewer);
}

// Makes the picture at this path the current one and fits it to the label. A file that cannot be
// read as a picture brings back the prompt, so _preview_path holds only a path that loaded.
void TuitionNoticesDialog::_show_preview(const QString& path) {
    const QPixmap image(path);
    if (image.isNull()) {
        _clear_preview();
        return;
    }
    _preview_path = path;
    // A label of 600 by 180 offers 592 by 172, and a picture of 1000 by 2000 is then drawn at 86
    // by 172. Scaling starts from the file each time, so repeated resizing does not blur it.
    const QSize room(std::max(PREVIEW_MIN_SIDE, _preview->width() - PREVIEW_MARGIN),
                     std::max(PREVIEW_MIN_SIDE, _preview->height() - PREVIEW_MARGIN));
    _preview->setPixmap(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    _full_screen->setEnabled(true);
}

// The text is set after the empty pixmap because a QLabel holds one or the other, and setting a
// pixmap, even a null one, would wipe the prompt.
void TuitionNoticesDialog::_clear_preview() {
    _preview_path.clear();
    _preview->setPixmap(QPixmap());
    _preview->setText(PREVIEW_PROMPT);
    _full_screen->setEnabled(false);
}

// Rebuilds the table from the stored notices of this bill. Dropping to zero rows first removes the
// old cells along with their action buttons.
void TuitionNoticesDialog::_reload_history() {
    const std::vector<Document> notices = _notices.list_for_bill(_actor, field_text(_bill, u"_id"));
    _history->setRowCount(0);
    _history->setRowCount(int(notices.size()));
    for (int row = 0; row < int(notices.size()); ++row) {
        const Document& notice = notices[size_t(row)];
        _history->setItem(row, H_TIME, make_table_item(format_notice_time(notice.value(u"created_at"))));
        _history->setItem(row, H_STUDENT,
                          make_table_item(dash_if_empty(trimmed_field(notice, u"student_name"))));
        _history->setItem(row, H_NOTICE_TOTAL,
                          make_table_item(format_money_vnd(parse_money(notice.value(u"total_amount")))));
        _history->setItem(row, H_DEADLINE,
                          make_table_item(dash_if_empty(trimmed_field(notice, u"payment_deadline"))));
        // The button's handler keeps its own copy of the notice, because the vector it comes from
        // is gone once this method returns.
        _history->setCellWidget(
            row, H_ACTION,
            make_action_widget({make_outline_action(
                QStringLiteral("Mở"), [this, notice] { _open_history_notice(notice); }, 56)}));
    }
}

// Shows a saved notice. If its picture is still on disk it is opened as it is; otherwise the
// notice is painted again from the stored fields into a file the user chooses.
void TuitionNoticesDialog::_open_history_notice(const Document& notice) {
    const QString image = trimmed_field(notice, u"image_path");
    if (!image.isEmpty() && QFileInfo(image).isFile()) {
        _show_preview(image);
        // The preview label sits on the first tab, so that tab is brought forward before the
        // viewer opens. The index relies on the order in which the constructor adds the tabs.
        _tabs->setCurrentIndex(0);
        _open_full_screen();
        return;
    }
    const NoticePayload payload = stored_payload(notice);
    const QString path = SaveFileChooserSeam::get_save_file_name(this, QStringLiteral("Tải lại thông báo"),
                                                                 notice_file_proposal(payload.student_name),
                                                                 QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    // Painting a stored notice again does not save another history record, so reopening old
    // notices does not lengthen the list.
    const ServiceResult exported = _notices.export_notice_image(_center, payload, path, &_bill);
    if (!exported.ok || !exported.path) {
        show_warning(this, QStringLiteral("Lỗi"), exported.message);
        return;
    }
    _show_preview(*exported.path);
    _tabs->setCurrentIndex(0);
    _open_full_screen();
    show_info(this, QStringLiteral("Thành công"), exported.message);
}

// Treats a mouse release on the preview as a click and consumes it. Without a picture the click
// leads to the warning in _open_full_screen. Other events go on to the base class.
bool TuitionNoticesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _preview && event->type() == QEvent::MouseButtonRelease) {
        _open_full_screen();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TuitionNoticesDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Fits the picture to the new label size by loading it again. If the file has gone in the
    // meantime, _show_preview falls back to the prompt.
    if (!_preview_path.isEmpty())
        _show_preview(_preview_path);
}

// The closing routes of a QDialog, such as the close button, Esc and the window frame, end up
// here, which makes it the one place for cleaning up.
void TuitionNoticesDialog::done(int result) {
    // Previews show students' names and amounts: they go with the dialog.
    _preview_paths.clear();
    // The current path is cleared before the folder is removed, so a late resize does not try to
    // load a deleted picture.
    if (_preview)
        _clear_preview();
    // Destroying the QTemporaryDir deletes the folder and the previews in it. Exported pictures
    // lie in places the user chose and stay.
    _preview_dir.reset();
    QDialog::done(result);
}
