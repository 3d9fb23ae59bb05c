/*
 * Lets the user choose the period, receiving account, transfer note parts, calculation mode and
 * classes for a batch of tuition bills, and returns these choices without creating bills itself.
 * The constructor builds the cards first and then runs the mode and period handlers. A change of
 * period refills the class table and the note preview; a change of mode or course length
 * recomputes the estimate cells. Estimates come from estimate_tuition, with attendance counts read
 * through a cache. The name cell of a row keeps the class id and fee for later steps.
 */
#include "views/tuition/create_tuition_dialog.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/bank_accounts.h"
#include "models/classroom.h"
#include "models/transfer_note.h"
#include "models/tuition.h"
#include "reports/vietqr.h"
#include "services/center_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString CREATE_TUITION_TITLE = QStringLiteral("Tạo học phí theo lớp");
const QString NO_FEE_TIP = QStringLiteral("Admin cần quy định mức thu HP/tháng khi tạo/sửa lớp.");

// The order must match the header labels set in _build_class_panel; the last entry is the number
// of columns, not a column.
enum CreateTuitionColumn { FEE_TICK = 0, FEE_NAME, PERIOD, FEE, ESTIMATE, FEE_SESSIONS, FEE_COLUMN_COUNT };
constexpr int FEE_ROLE = Qt::UserRole + 1;
// The holder's name after the number may be cut past this width.
constexpr int MAX_ACCOUNT_FIELD_WIDTH = 560;

// Returns the frame and hands back its layout through body, which the caller fills. An empty title
// leaves out the heading, so the caller can put its own row on top.
QFrame* section_card(const QString& title, QWidget* parent, QVBoxLayout*& body) {
    const Palette& palette = Palette::current();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("tuitionDialogCard"));
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would draw
    // the border around the labels in the card as well.
    card->setStyleSheet(
        QStringLiteral(
            "QFrame#tuitionDialogCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR));
    body = new QVBoxLayout(card);
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(10);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, card);
        heading->setStyleSheet(
            QStringLiteral("background: transparent; font-size: 14px; font-weight: 700; color: %1;")
                .arg(palette.PRIMARY_DARK));
        body->addWidget(heading);
    }
    return card;
}

QLabel* field_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("background: transparent; font-size: 13px; font-weight: 600; color: %1;")
            .arg(Palette::current().TEXT_SECONDARY));
    return label;
}

QLabel* tuition_muted_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; font-size: 12px; color: %1;")
                             .arg(Palette::current().TEXT_MUTED));
    return label;
}

QString note_box_style() {
    const Palette& palette = Palette::current();
    return QStringLiteral(
               "QCheckBox { background: #F8FAFC; border: 1px solid %1; border-radius: 8px;"
               " padding: 6px 10px; font-size: 13px; }"
               "QCheckBox:checked { background: %2; border: 1px solid %3; }")
        .arg(palette.BORDER_COLOR, palette.PRIMARY_SOFT, palette.PRIMARY_COLOR);
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = make_table_item(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(alignment);
    return item;
}

// Only a stored boolean false makes a class inactive; a missing field or a value of another type
// leaves it active.
bool class_inactive(const Document& classroom) {
    const Value* active = classroom.find(u"is_active");
    return active && active->is_bool() && !active->as_bool();
}

}  // namespace

// Works out the amount and session texts for one class from its arguments alone. A dash stands
// where no figure applies: without a fee both are dashes, and modes that ignore attendance have no
// session text.
TuitionEstimate estimate_tuition(const QString& calc_mode, qint64 fee, int course_months,
                                 const MonthAttendance& attendance) {
    if (fee <= 0)
        return {DASH, DASH};
    // The course fee is the monthly fee times the months, with at least one month: 500,000 for 3
    // months gives 1,500,000, and 0 months counts as 1.
    if (calc_mode == CALC_MODE_FULL_COURSE)
        return {format_money_vnd(multiply_money(fee, qint64(std::max(1, course_months)))), DASH};
    // A mode that is neither of the two named here, an unknown one included, is estimated at the
    // plain monthly fee.
    if (calc_mode != CALC_MODE_BY_ATTENDANCE)
        return {format_money_vnd(fee), DASH};
    // Must come before the division by the number of sessions further down.
    if (attendance.sessions <= 0)
        return {QStringLiteral("Chưa có buổi ĐD"), QStringLiteral("0 / 0")};
    qint64 attended = 0;
    int students = 0;
    // Students without a single attended session are left out of the mean. Counts of 8, 6 and 0
    // give 14 sessions over 2 students, a mean of 7, not 14 over 3.
    for (const qint64 present : attendance.present)
        if (present > 0) {
            attended += present;
            ++students;
        }
    const QString of_sessions = QStringLiteral(" / %1").arg(attendance.sessions);
    // Sessions took place but nobody attended: the estimate is 0, and the mean below is not
    // computed, as it would divide by 0.
    if (students == 0)
        return {format_money_vnd(0), QStringLiteral("0") + of_sessions};
    // The amount uses the unrounded mean, the session text a rounded one. For a fee of 800,000, 8
    // sessions and counts of 7 and 6, the mean is 6.5: the amount is 100,000 x 6.5 = 650,000,
    // while the text shows "6 / 8" because halves go to the even number.
    const double mean = double(attended) / double(students);
    // Exact halves go to the even neighbour, as the bills themselves round.
    const auto amount = qint64(std::nearbyint(double(fee) / double(attendance.sessions) * mean));
    return {QStringLiteral("~") + format_money_vnd(amount),
            QString::number(qint64(std::nearbyint(mean))) + of_sessions};
}

CreateTuitionDialog::CreateTuitionDialog(const std::vector<Document>& classes,
                                         const CreateTuitionDialogOptions& options, QWidget* parent)
    : FormDialog(parent), _classes(classes), _actor(options.actor) {
    setWindowTitle(CREATE_TUITION_TITLE);
    setModal(true);
    style_dialog(this);
    const Palette& palette = Palette::current();

    // The center is read again so that the account list follows the stored record. If it has no
    // id, is not found or the database fails, the copy passed in stays in use. This must happen
    // before the period card is built, which lists the accounts.
    if (options.center) {
        _center = *options.center;
        QString center_id = field_text(_center, u"_id");
        if (center_id.isEmpty())
            center_id = field_text(_center, u"center_id");
        try {
            if (!center_id.isEmpty())
                if (std::optional<Document> fresh = CenterService().get_center(center_id))
                    _center = *fresh;
        } catch (const DatabaseError&) {
            // The page's copy still offers the accounts it knew of.
        }
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);
    auto* heading = new QLabel(CREATE_TUITION_TITLE, this);
    heading->setStyleSheet(
        QStringLiteral("background: transparent; font-size: 18px; font-weight: 700; color: %1;")
            .arg(palette.PRIMARY_DARK));
    root->addWidget(heading);
    auto* subtitle = new QLabel(
        QStringLiteral("Chọn kỳ, tài khoản nhận, nội dung CK và danh sách lớp cần tạo bảng học phí."), this);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(palette.TEXT_MUTED));
    root->addWidget(subtitle);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    auto* column = new QWidget(splitter);
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 6, 0);
    cards->setSpacing(12);
    cards->addWidget(_build_period_card(column, options.default_year, options.default_month));
    cards->addWidget(_build_note_card(column));
    cards->addWidget(_build_mode_card(column));
    cards->addStretch(1);
    // The cards scroll down but never sideways: the panel is at least as wide
    // as they need, and the class list beside it gives way (and scrolls) first.
    QScrollArea* scroll = make_dialog_scroll_body(column, splitter);
    splitter->addWidget(scroll);
    splitter->addWidget(_build_class_panel(splitter));
    // Extra width is shared 3 to 4 between the cards and the class list; 520 and 640 are the
    // widths to begin with.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 4);
    splitter->setSizes({520, 640});
    root->addWidget(splitter, 1);
    root->addWidget(_build_footer());

    // Both run only now because they touch widgets from several cards: the period handler needs
    // the table, the deadline and the note preview. The mode handler goes first over an empty
    // table, and the period handler then fills the rows and their estimates.
    _on_mode_changed();
    _on_period_changed();

    apply_responsive_minimum(this, parent, {.preferred_width = 960, .preferred_height = 720});
    fit_dialog_to_window(this, parent);
}

QWidget* CreateTuitionDialog::_build_period_card(QWidget* parent, std::optional<int> default_year,
                                                 std::optional<int> default_month) {
    QVBoxLayout* body = nullptr;
    QFrame* card = section_card(QStringLiteral("Kỳ & thanh toán"), parent, body);
    const QDate today = local_today();

    auto* form = new QFormLayout();
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    _month = new QComboBox(card);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng %1").arg(month, 2, 10, QLatin1Char('0')), month);
    _month->setMinimumHeight(34);
    style_combo_box(_month);
    _month_label = field_label(QStringLiteral("Tháng"), card);
    form->addRow(_month_label, _month);

    _year = new QSpinBox(card);
    // The spin box pulls a default year outside this range to the nearer end.
    _year->setRange(2020, 2100);
    _year->setMinimumHeight(34);
    // The shared sheet leaves no room for step arrows; keys and the wheel still step.
    _year->setButtonSymbols(QAbstractSpinBox::NoButtons);
    form->addRow(field_label(QStringLiteral("Năm"), card), _year);

    _deadline = make_date_line_edit(Value(), false, card);
    _deadline->setPlaceholderText(QStringLiteral("dd/mm/yyyy"));
    _deadline->setMinimumHeight(34);
    // textEdited fires for typing but not for setText, so the default date written by
    // _on_period_changed does not count as typed.
    connect(_deadline, &QLineEdit::textEdited, this, [this] { _deadline_typed = true; });
    form->addRow(field_label(QStringLiteral("Hạn nộp chậm nhất"), card), _deadline);

    // The number the money goes to is read whole at any width: the label,
    // the bank and the holder give way around it.
    _account = new KeyTextComboBox(card);
    _account->setMinimumHeight(34);
    style_combo_box(_account);
    const std::vector<BankAccount> accounts = list_bank_accounts(&_center);
    _account->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _account->setMinimumContentsLength(20);
    QStringList numbers;
    for (const BankAccount& account : accounts) {
        _account->addItem(format_bank_account_label(account), account.id);
        const QString number = account.account_number.trimmed();
        // The bare number goes with the item under its own role, so the combo box can tell it from
        // the rest of the label.
        _account->setItemData(_account->count() - 1, number, KeyTextComboBox::KEY_TEXT_ROLE);
        numbers << QStringLiteral("… · ") + number;
    }
    keep_combo_text_whole(_account, numbers, MAX_ACCOUNT_FIELD_WIDTH);
    // The placeholder carries an empty id, which get_data passes on as an empty bank_account_id.
    if (accounts.empty()) {
        _account->addItem(QStringLiteral("— Chưa có tài khoản (cấu hình ở Thông tin cơ sở) —"), QString());
    } else if (const std::optional<BankAccount> chosen = get_bank_account(&_center)) {
        // If the preferred account is not among the items, findData gives -1 and the first account
        // is taken.
        _account->setCurrentIndex(std::max(0, _account->findData(chosen->id)));
    }
    // The account's label (bank, number, holder) is the longest of the card:
    // it takes the card's whole width under its caption.
    form->addRow(field_label(QStringLiteral("TK nhận học phí *"), card));
    form->addRow(_account);
    body->addLayout(form);

    _account_hint = tuition_muted_label(
        accounts.empty()
            ? QStringLiteral("Chưa có tài khoản. Thêm tại Thông tin cơ sở rồi mở lại hộp thoại này.")
            : QStringLiteral("Có %1 tài khoản — chọn TK gắn vào bảng học phí (QR / thông báo).")
                  .arg(accounts.size()),
        card);
    body->addWidget(_account_hint);

    // The defaults are set before any handler is connected: they are no user change.
    _year->setValue(default_year.value_or(today.year()));
    // Month 1 sits at index 0. The clamp keeps a default outside 1 to 12 on the list: 13 becomes
    // 12, index 11.
    _month->setCurrentIndex(std::clamp(default_month.value_or(today.month()), 1, 12) - 1);
    connect(_month, &QComboBox::currentIndexChanged, this, [this] { _on_period_changed(); });
    connect(_year, &QSpinBox::valueChanged, this, [this] { _on_period_changed(); });
    return card;
}

QWidget* CreateTuitionDialog::_build_note_card(QWidget* parent) {
    QVBoxLayout* body = nullptr;
    QFrame* card = section_card(QStringLiteral("Nội dung chuyển khoản"), parent, body);
    body->addWidget(
        tuition_muted_label(QStringLiteral("Ghép bằng dấu _. Mục tích trước đứng đầu chuỗi."), card));

    // The first class (in the given order) that has its own choice sets the start.
    _part_order = DEFAULT_TRANSFER_NOTE_PARTS;
    for (const Document& classroom : _classes)
        if (classroom.value(u"transfer_note_parts").truthy()) {
            _part_order = normalize_transfer_note_parts(classroom.value(u"transfer_note_parts"));
            break;
        }

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int index = 0;
    for (const auto& [key, text] : TRANSFER_NOTE_TOKENS) {
        auto* box = new QCheckBox(text, card);
        box->setObjectName(QStringLiteral("transferPart_") + key);
        box->setStyleSheet(note_box_style());
        // Set before the handler is connected; otherwise ticking the boxes here would rearrange
        // _part_order into the order of the boxes.
        box->setChecked(_part_order.contains(key));
        connect(box, &QCheckBox::toggled, this, [this, key = key](bool on) {
            // The key is removed in either case and added at the end when ticked, so it never
            // appears twice and a part ticked again goes last: with parts 1, 2, 3, unticking and
            // ticking 1 gives 2, 3, 1.
            _part_order.removeAll(key);
            if (on)
                _part_order << key;
            _refresh_preview();
        });
        grid->addWidget(box, index / 2, index % 2);
        _note_boxes.insert(key, box);
        ++index;
    }
    body->addLayout(grid);

    _note_preview = new QLabel(card);
    _note_preview->setObjectName(QStringLiteral("transferPreview"));
    _note_preview->setWordWrap(true);
    _note_preview->setStyleSheet(
        QStringLiteral("background: %1; color: %2; font-weight: 700; border-radius: 8px; padding: 8px 10px;")
            .arg(Palette::current().PRIMARY_SOFT, Palette::current().PRIMARY_DARK));
    body->addWidget(_note_preview);
    _note_too_long = new QLabel(card);
    _note_too_long->setObjectName(QStringLiteral("transferTooLong"));
    _note_too_long->setWordWrap(true);
    // The text quotes the note, which is to be shown character by character and not read as
    // markup.
    _note_too_long->setTextFormat(Qt::PlainText);
    _note_too_long->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;")
                                      .arg(Palette::current().DANGER_COLOR));
    _note_too_long->hide();
    body->addWidget(_note_too_long);
    return card;
}

QWidget* CreateTuitionDialog::_build_mode_card(QWidget* parent) {
    QVBoxLayout* body = nullptr;
    QFrame* card = section_card(QStringLiteral("Cách tính học phí"), parent, body);
    auto* group = new QButtonGroup(card);
    for (const auto& [key, label] : CALC_MODE_LABELS) {
        auto* button = new QRadioButton(label, card);
        group->addButton(button);
        body->addWidget(button);
        _mode_buttons.insert(key, button);
        // Switching modes toggles two buttons, one off and one on; reacting to the one turned on
        // runs the handler once.
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                _on_mode_changed();
        });
    }
    {
        // The signal is blocked because the handler uses _course_row, which is created further
        // down. The constructor runs the handler itself once the cards exist.
        const QSignalBlocker blocker(_mode_buttons.value(CALC_MODE_FULL_MONTH));
        _mode_buttons.value(CALC_MODE_FULL_MONTH)->setChecked(true);
    }

    _course_row = new QWidget(card);
    _course_row->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(_course_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field_label(QStringLiteral("Số tháng khóa học"), _course_row));
    _course_months = new QSpinBox(_course_row);
    _course_months->setRange(1, 36);
    // The start value is set before the signal is connected, since _refresh_estimates needs the
    // class table, which is built later.
    _course_months->setValue(3);
    _course_months->setMinimumHeight(34);
    _course_months->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _course_months->setMinimumWidth(90);
    row->addWidget(_course_months);
    row->addStretch(1);
    body->addWidget(_course_row);
    connect(_course_months, &QSpinBox::valueChanged, this, [this] { _refresh_estimates(); });

    body->addWidget(tuition_muted_label(QStringLiteral("• Toàn tháng: đủ HP tháng; trừ buổi trùng nghỉ.\n"
                                                       "• Theo điểm danh: (HP ÷ buổi) × buổi đi học.\n"
                                                       "• Toàn khóa: 1 bảng cả khóa (HP tháng × số tháng)."),
                                        card));
    return card;
}

QWidget* CreateTuitionDialog::_build_class_panel(QWidget* parent) {
    QVBoxLayout* body = nullptr;
    // Headed by a row with the count and the buttons instead of a title.
    QFrame* card = section_card(QString(), parent, body);

    auto* header = new QHBoxLayout();
    _class_header = new QLabel(card);
    _class_header->setStyleSheet(
        QStringLiteral("background: transparent; font-size: 14px; font-weight: 700; color: %1;")
            .arg(Palette::current().PRIMARY_DARK));
    header->addWidget(_class_header);
    header->addStretch(1);
    _select_all = new QPushButton(QStringLiteral("Chọn tất cả"), card);
    style_outline_button(_select_all, 110);
    _clear = new QPushButton(QStringLiteral("Bỏ chọn"), card);
    style_outline_button(_clear, 90);
    header->addWidget(_select_all);
    header->addWidget(_clear);
    body->addLayout(header);
    connect(_select_all, &QPushButton::clicked, this, [this] { _set_all_ticked(true); });
    connect(_clear, &QPushButton::clicked, this, [this] { _set_all_ticked(false); });

    _table = new QTableWidget(0, FEE_COLUMN_COUNT, card);
    _table->setHorizontalHeaderLabels({QString(), QStringLiteral("Lớp"), QStringLiteral("Kỳ"),
                                       QStringLiteral("Mức HP/tháng"), QStringLiteral("Ước tính"),
                                       QStringLiteral("Buổi (điểm danh)")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table, {{FEE_TICK, QHeaderView::Fixed, 44},
                                      {FEE_NAME, QHeaderView::Stretch, 140},
                                      {PERIOD, QHeaderView::Fixed, 150},
                                      {FEE, QHeaderView::Fixed, 130},
                                      {ESTIMATE, QHeaderView::Fixed, 112},
                                      {FEE_SESSIONS, QHeaderView::Fixed, 110}});
    body->addWidget(_table, 1);

    // Takes the place of the table when no class qualifies; _rebuild_table shows one of the two.
    _empty_notice = new QLabel(
        QStringLiteral(
            "Không có lớp đang học trong kỳ đã chọn. Lớp đã kết thúc / đã xóa không được tạo học phí."),
        card);
    _empty_notice->setWordWrap(true);
    _empty_notice->setAlignment(Qt::AlignCenter);
    _empty_notice->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 13px; padding: 24px;")
            .arg(Palette::current().TEXT_MUTED));
    body->addWidget(_empty_notice, 1);
    return card;
}

QWidget* CreateTuitionDialog::_build_footer() {
    QVBoxLayout* body = nullptr;
    QFrame* card = section_card(QString(), this, body);
    auto* row = new QHBoxLayout();
    row->addWidget(
        tuition_muted_label(
            QStringLiteral(
                "Chỉ hiện lớp đang học trong kỳ. Lớp đã kết thúc / đã xóa không tạo được học phí."),
            card),
        1);
    _cancel = new QPushButton(QStringLiteral("Hủy"), card);
    style_outline_button(_cancel);
    _create = new QPushButton(QStringLiteral("Tạo học phí"), card);
    style_primary_button(_create, 150);
    row->addWidget(_cancel);
    row->addWidget(_create);
    body->addLayout(row);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_create, &QPushButton::clicked, this, &QDialog::accept);
    watch_unsaved_changes(_create);
    return card;
}

int CreateTuitionDialog::_chosen_year() const {
    return _year->value();
}

int CreateTuitionDialog::_chosen_month() const {
    return _month->currentData().toInt();
}

// Relies on _build_mode_card having made a button for each key in the same list; falls back to the
// full month when none is checked.
QString CreateTuitionDialog::_calc_mode() const {
    for (const auto& [key, label] : CALC_MODE_LABELS)
        if (_mode_buttons.value(key)->isChecked())
            return key;
    return CALC_MODE_FULL_MONTH;
}

// Goes through _part_order rather than the boxes, so a part ticked later comes later. Keys without
// a box are dropped, and with every box cleared the default parts are returned in place of an
// empty list.
QStringList CreateTuitionDialog::chosen_parts() const {
    QStringList parts;
    for (const QString& key : _part_order)
        if (_note_boxes.value(key) && _note_boxes.value(key)->isChecked())
            parts << key;
    return parts.isEmpty() ? DEFAULT_TRANSFER_NOTE_PARTS : parts;
}

// The deadline follows the period until the user types one; after that a new month or year leaves
// it alone. The preview is refreshed as well because the sample note is built with the month and
// year.
void CreateTuitionDialog::_on_period_changed() {
    if (!_deadline_typed)
        _deadline->setText(default_payment_deadline(_chosen_year(), _chosen_month()));
    _rebuild_table();
    _refresh_preview();
}

// The months field belongs to the full course mode alone, where the chosen month is the first of
// the course.
void CreateTuitionDialog::_on_mode_changed() {
    const bool course = _calc_mode() == CALC_MODE_FULL_COURSE;
    _course_row->setVisible(course);
    _month_label->setText(course ? QStringLiteral("Tháng bắt đầu khóa") : QStringLiteral("Tháng"));
    if (_table)
        _refresh_estimates();
}

// Filters the classes anew for the chosen period: finished and inactive classes and those not
// running in it drop out. The rows are made from scratch, so the ticks start cleared after a
// change of period.
void CreateTuitionDialog::_rebuild_table() {
    const ClassPeriodFilter period{.year = _chosen_year(), .month = _chosen_month()};
    _eligible.clear();
    for (const Document& classroom : _classes)
        if (!is_class_finished(classroom) && !class_inactive(classroom) &&
            class_operating_in_period(classroom, period))
            _eligible.push_back(classroom);

    _class_header->setText(QStringLiteral("Chọn lớp (%1 lớp)").arg(_eligible.size()));
    // Going through 0 removes the old items first, so nothing of the former period stays in a
    // reused row.
    _table->setRowCount(0);
    _table->setRowCount(int(_eligible.size()));
    const QString muted = Palette::current().TEXT_MUTED;
    for (int row = 0; row < int(_eligible.size()); ++row) {
        const Document& classroom = _eligible[size_t(row)];
        const qint64 fee = parse_money(classroom.value(u"monthly_fee"));

        auto* tick = new QTableWidgetItem();
        // A class without a fee gets a box that cannot be ticked. _set_all_ticked and get_data
        // test the same checkable flag, so such a class does not enter the result.
        tick->setFlags(fee > 0 ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable
                               : Qt::ItemIsSelectable);
        tick->setCheckState(Qt::Unchecked);
        _table->setItem(row, FEE_TICK, tick);

        QTableWidgetItem* name = cell(field_text(classroom, u"name"));
        // The id and the fee travel with the row, so later steps read them from this cell and need
        // no index into _eligible.
        name->setData(Qt::UserRole, field_text(classroom, u"_id"));
        name->setData(FEE_ROLE, fee);
        if (fee <= 0) {
            name->setForeground(QColor(muted));
            name->setToolTip(NO_FEE_TIP);
        }
        _table->setItem(row, FEE_NAME, name);
        _table->setItem(row, PERIOD, cell(format_class_period(classroom)));
        _table->setItem(row, FEE,
                        cell(fee > 0 ? format_money_vnd(fee) : DASH, Qt::AlignRight | Qt::AlignVCenter));
    }
    _table->setVisible(!_eligible.empty());
    _empty_notice->setVisible(_eligible.empty());
    // Comes last because it fills the estimate and session cells from the name cells set above.
    _refresh_estimates();
}

// Counts are read once for each class, year and month, so going back to an earlier period or
// switching modes does not ask the service again. Without an actor the service is not asked and
// default counts are stored.
const MonthAttendance& CreateTuitionDialog::_attendance(const QString& class_id) {
    const auto key = std::make_tuple(class_id, _chosen_year(), _chosen_month());
    auto found = _attendance_cache.find(key);
    if (found == _attendance_cache.end()) {
        MonthAttendance counts;
        if (_actor)
            counts = _tuition.count_attendance_for_month(*_actor, class_id, _chosen_year(), _chosen_month());
        found = _attendance_cache.emplace(key, counts).first;
    }
    return found->second;
}

// Replaces only the estimate and session cells, so ticks survive a change of mode or course
// length.
void CreateTuitionDialog::_refresh_estimates() {
    const QString mode = _calc_mode();
    const bool by_attendance = mode == CALC_MODE_BY_ATTENDANCE;
    _table->setColumnHidden(FEE_SESSIONS, !by_attendance);
    static const MonthAttendance NONE;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QTableWidgetItem* name = _table->item(row, FEE_NAME);
        const qint64 fee = name->data(FEE_ROLE).toLongLong();
        // Attendance is read only for the mode that uses it and for classes with a fee, since
        // estimate_tuition does not look at the counts otherwise. This spares a service call for
        // rows that do not need one.
        const MonthAttendance& counts =
            by_attendance && fee > 0 ? _attendance(name->data(Qt::UserRole).toString()) : NONE;
        const TuitionEstimate estimate = estimate_tuition(mode, fee, _course_months->value(), counts);
        _table->setItem(row, ESTIMATE, cell(estimate.amount, Qt::AlignRight | Qt::AlignVCenter));
        _table->setItem(row, FEE_SESSIONS, cell(estimate.sessions, Qt::AlignCenter));
    }
}

// Builds the note for a made-up student with the parts, month and year now chosen, then checks
// whether it fits into the payment code.
void CreateTuitionDialog::_refresh_preview() {
    Array parts;
    for (const QString& part : chosen_parts())
        parts.push_back(part);
    const TransferNoteOptions sample{.student_name = QStringLiteral("Nguyen Van A"),
                                     .student_code = QStringLiteral("HV001"),
                                     .phone = QStringLiteral("0900000000"),
                                     .class_name = QStringLiteral("Toan10"),
                                     .month = _chosen_month(),
                                     .year = _chosen_year()};
    const QString note = build_transfer_note(parts, sample);
    _note_preview->setText(QStringLiteral("Ví dụ: ") + (note.isEmpty() ? DASH : note));
    // The payment code carries 25 characters: the notices and codes carry the
    // note shortened to them, which is worth knowing before the bills.
    const QString folded = ascii_transfer_text(note, std::numeric_limits<int>::max());
    // The length is taken after the conversion to ASCII and without a cut, as a note already
    // shortened could not show that it was too long. Exactly VIETQR_MAX_NOTE characters still fit.
    const bool too_long = folded.size() > VIETQR_MAX_NOTE;
    if (too_long)
        _note_too_long->setText(
            QStringLiteral("Nội dung dài %1 ký tự — mã QR chỉ mang %2 ký tự, thông báo và QR sẽ ghi «%3». "
                           "Bỏ bớt thành phần nếu cần đủ thông tin.")
                .arg(folded.size())
                .arg(VIETQR_MAX_NOTE)
                .arg(bank_transfer_note(parts, sample)));
    _note_too_long->setVisible(too_long);
}

// Both header buttons come here. Rows whose box is not checkable are passed over, so selecting all
// leaves out the classes without a fee.
void CreateTuitionDialog::_set_all_ticked(bool ticked) {
    for (int row = 0; row < _table->rowCount(); ++row) {
        QTableWidgetItem* tick = _table->item(row, FEE_TICK);
        if (tick && (tick->flags() & Qt::ItemIsUserCheckable))
            tick->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Reads the current state of the widgets; class_ids follows the order of the table and is empty
// when no row is ticked.
CreateTuitionData CreateTuitionDialog::get_data() const {
    CreateTuitionData data;
    data.year = _chosen_year();
    data.month = _chosen_month();
    data.calc_mode = _calc_mode();
    // Filled in for every mode, though the field is shown for the full course only.
    data.course_months = _course_months->value();
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QTableWidgetItem* tick = _table->item(row, FEE_TICK);
        if (tick && (tick->flags() & Qt::ItemIsUserCheckable) && tick->checkState() == Qt::Checked)
            data.class_ids << _table->item(row, FEE_NAME)->data(Qt::UserRole).toString();
    }
    data.bank_account_id = _account->currentData().toString();
    data.payment_deadline = date_line_edit_text(_deadline);
    data.transfer_note_parts = chosen_parts();
    return data;
}
