/*
 * Leads the user from picking an Excel file through a preview to creating the students and placing
 * them in classes. Choosing a file parses it, matches its class names against the active classes
 * and fills the list of preview rows, which the table, the filter and the counters read.
 * Confirming sends the importable rows without an outcome to a worker thread, waits in a local
 * event loop and merges the outcomes back by position. A stopped run leaves its unreached rows
 * without an outcome, so confirming again continues with just those. While the thread runs, the
 * window refuses to close.
 */
#include "views/students/student_import_dialog.h"

#include "services/classroom_service.h"
#include "services/settings_service.h"
#include "services/student_import_worker.h"
#include "services/student_pipeline.h"
#include "services/student_service.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/busy_work.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// One chip is made for each entry. Steps are counted from 1, so step 1 is the entry at index 0 and
// _set_step takes values from 1 to 5 here.
const QStringList StudentImportDialog::STEPS{QStringLiteral("Chọn file"), QStringLiteral("Xem trước"),
                                             QStringLiteral("Xác nhận"), QStringLiteral("Import"),
                                             QStringLiteral("Kết quả")};

namespace {

const QString STUDENT_IMPORT_TITLE = QStringLiteral("Import học viên từ Excel");
// Kept as a constant because a finished run changes the button's text, and both a newly chosen
// file and a stopped run have to put it back.
const QString CONFIRM_TEXT = QStringLiteral("Xác nhận import");
const QString EXCEL_FILTER = QStringLiteral("Excel (*.xlsx)");
const QString ALREADY_THERE = QStringLiteral("Đã có từ lần import trước, không tạo lại");

// The values are column indexes, so their order has to match the header labels set in _build. The
// last entry is not a column but their number.
enum StudentImportColumn {
    IMPORT_ROW,
    IMPORT_NAME,
    IMPORT_PHONE,
    IMPORT_ADMISSION,
    CLASSES,
    IMPORT_STATUS,
    DETAIL,
    IMPORT_COLUMN_COUNT
};
// These equal the positions of the filter combo's items; reordering one without the other would
// make the filter show the wrong rows.
enum Filter { ALL_ROWS, TO_IMPORT, WITH_ERRORS };
// Indexes into _counters, which is filled in the order of counter_specs in _build.
enum Counter { TOTAL, IMPORTS, ENROLMENTS, ERRORS };

QString field(const PreviewRow& row, const QString& key) {
    return row.item.values.value(key);
}

QString class_name(const Document& classroom) {
    return classroom.value(u"name").text().trimmed();
}

// Used on the names from the file as well as on the class names and codes, so both sides compare
// without regard to case or outer spaces: " TOÁN 6 " and "Toán 6" both become "toán 6". Spaces
// inside the text are kept.
QString fold(const QString& text) {
    return text.trimmed().toCaseFolded();
}

// Every active class under its name and its code; one class whose name and
// code are the same text is listed there once.
QMap<QString, std::vector<Document>> class_index(const std::vector<Document>& classes) {
    // Each key holds a list because different classes may share a name. A class named "Toán 6"
    // with the code "T6" is found under "toán 6" and under "t6".
    QMap<QString, std::vector<Document>> index;
    for (const Document& classroom : classes) {
        const QString id = classroom.value(u"_id").text();
        for (const QString& key :
             {fold(classroom.value(u"name").text()), fold(classroom.value(u"class_code").text())}) {
            // Skipping empty keys keeps classes without a code from being gathered under one empty
            // entry.
            if (key.isEmpty())
                continue;
            std::vector<Document>& entry = index[key];
            // Compares ids, not texts. Without it a class whose name equals its code would be
            // listed twice under that key and look like two classes in match_classes.
            const bool listed = std::any_of(entry.cbegin(), entry.cend(), [&id](const Document& other) {
                return other.value(u"_id").text() == id;
            });
            if (!listed)
                entry.push_back(classroom);
        }
    }
    return index;
}

// Sorts the row's class names into class_ok and class_errors. An unknown or ambiguous name adds an
// error but leaves will_import alone, so the student is still created. Names are taken in the
// order written, and each one considers just the classes this row has not chosen yet.
void match_classes(PreviewRow& row, const QMap<QString, std::vector<Document>>& index) {
    QSet<QString> chosen;
    for (const QString& name : split_class_names(field(row, QStringLiteral("class_name")))) {
        const auto listed = index.constFind(fold(name));
        if (listed == index.constEnd()) {
            row.class_errors << QStringLiteral("Không tìm thấy lớp đang hoạt động «") + name +
                                    QStringLiteral("» — HV vẫn được tạo, không xếp lớp này.");
            continue;
        }
        // If a row says "Toán 6, T6" and both texts mean one class, the first takes it and the
        // second is left with no candidate, so it is passed over silently. Two unchosen classes
        // sharing the name leave two candidates and give an error.
        std::vector<Document> candidates;
        for (const Document& classroom : *listed)
            if (!chosen.contains(classroom.value(u"_id").text()))
                candidates.push_back(classroom);
        // Nothing left: the row already named this class under its other text.
        if (candidates.size() == 1) {
            chosen.insert(candidates.front().value(u"_id").text());
            row.class_ok.push_back(candidates.front());
        } else if (candidates.size() > 1) {
            row.class_errors << QStringLiteral("Có nhiều lớp trùng tên «") + name +
                                    QStringLiteral("» — không xếp lớp này.");
        }
    }
}

// Both numbers count from 1. With current at 3, chips 1 and 2 get the green of finished steps,
// chip 3 the filled primary colour, and chips 4 and 5 keep the muted colours set first.
QString chip_style(int chip, int current) {
    const Palette& p = Palette::current();
    QString background = p.CARD_BG, border = p.BORDER_COLOR, color = p.TEXT_MUTED;
    if (chip < current) {
        background = QStringLiteral("#DCFCE7");
        border = QStringLiteral("#86EFAC");
        color = p.SUCCESS_COLOR;
    } else if (chip == current) {
        background = border = p.PRIMARY_COLOR;
        color = QStringLiteral("white");
    }
    return QStringLiteral(
               "QLabel { background: %1; border: 1px solid %2; color: %3; font-weight: 700;"
               " font-size: 12px; border-radius: 18px; padding: 6px 10px; }")
        .arg(background, border, color);
}

// The preview asks for no more height than its minimum and grows into what
// the dialog has left, so the dialog's body scrolls only when even that much
// does not fit.
class PreviewTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    QSize sizeHint() const override { return {QTableWidget::sizeHint().width(), minimumHeight()}; }
};

// The name is filled in last, so a name that itself contains something like "%1" is not mistaken
// for a placeholder by a later arg call.
QString student_progress_text(int done, int total, const QString& name) {
    return QStringLiteral("Đang import %1/%2: %3").arg(done).arg(total).arg(name);
}

}  // namespace

// imported has three states: unset before a run, then true or false. A known outcome is tested
// before the forecast in will_import, so a row that was due to be imported but failed reads as not
// imported.
QString PreviewRow::status_label() const {
    if (imported == true) {
        if (already_imported)
            return QStringLiteral("Đã có · không tạo lại");
        return class_errors.isEmpty() ? QStringLiteral("Đã import") : QStringLiteral("Đã import · lỗi lớp");
    }
    // Reached with false or unset. An unset row falls back on will_import, which is the preview's
    // view of it.
    if (imported == false || !will_import)
        return QStringLiteral("Không import");
    return class_errors.isEmpty() ? QStringLiteral("Sẽ import") : QStringLiteral("Sẽ import · lỗi lớp");
}

// Joins the reasons for refusal, the note on an earlier import, the classes and the class errors,
// in that order, with "; ". A row with one matched and one unknown class shows the matched class
// first and then the error. With no parts the row reads as valid.
QString PreviewRow::detail() const {
    QStringList parts = blocking;
    if (already_imported)
        parts << ALREADY_THERE;
    if (!class_ok.empty()) {
        QStringList names;
        for (const Document& classroom : class_ok)
            names << class_name(classroom);
        parts << QStringLiteral("Xếp lớp: ") + names.join(QStringLiteral(", "));
    }
    parts += class_errors;
    return parts.isEmpty() ? QStringLiteral("Hợp lệ") : parts.join(QStringLiteral("; "));
}

StudentImportDialog::StudentImportDialog(const ActorScope& actor, StudentService& student_service,
                                         ClassroomService& class_service, SettingsService* settings_service,
                                         QWidget* parent)
    : QDialog(parent),
      _actor(actor),
      _student_service(student_service),
      _class_service(class_service),
      _settings_service(settings_service) {
    setObjectName(QStringLiteral("studentImportDialog"));
    setWindowTitle(STUDENT_IMPORT_TITLE);
    setModal(true);
    style_dialog(this);
    // Must come before the calls below: they style the chips, write the counters and fill the
    // table that it creates.
    _build();
    fit_dialog_to_window(this, parent, {.maximize = true});
    _set_step(1);
    _update_counters();
    _fill_table();
}

// Lays the window out as a scrolling body above a fixed footer. Signals are connected at the very
// end, when the widgets their handlers use exist and hold their first values.
void StudentImportDialog::_build() {
    const Palette& p = Palette::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(12);
    // Everything above the footer scrolls in a window restored to a small
    // size, rather than being squeezed until the heading and the preview are cut.
    auto* body = new QWidget(this);
    auto* root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    outer->addWidget(make_dialog_scroll_body(body, this), 1);

    auto* hero = new QFrame(this);
    hero->setObjectName(QStringLiteral("importHero"));
    hero->setStyleSheet(QStringLiteral("QFrame#importHero { background: %1; border-radius: 14px; }"
                                       " QFrame#importHero QLabel { background: transparent; }")
                            .arg(p.PRIMARY_DEEP));
    auto* hero_layout = new QVBoxLayout(hero);
    hero_layout->setContentsMargins(22, 16, 22, 16);
    hero_layout->setSpacing(4);
    auto* eyebrow = new QLabel(QStringLiteral("HỌC VIÊN  ·  EXCEL"), hero);
    eyebrow->setStyleSheet(
        QStringLiteral("color: #93C5FD; font-size: 11px; font-weight: 700; letter-spacing: 1px;"));
    auto* title = new QLabel(QStringLiteral("Import danh sách học viên"), hero);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: 800;"));
    auto* subtitle = new QLabel(
        QStringLiteral(
            "Tải file mẫu → chọn file đã điền → xem trước và lỗi → xác nhận mới import. Cột «Họ tên *» "
            "bắt buộc. Lớp tại trung tâm và ghi chú có thể để trống. Email / SĐT học viên và phụ "
            "huynh được phép trùng."),
        hero);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: #BFDBFE; font-size: 13px;"));
    hero_layout->addWidget(eyebrow);
    hero_layout->addWidget(title);
    hero_layout->addWidget(subtitle);
    root->addWidget(hero);

    auto* file_row = new QHBoxLayout();
    _template_button = new QPushButton(QStringLiteral("Tải file mẫu"), this);
    style_outline_button(_template_button, 140);
    _choose_button = new QPushButton(QStringLiteral("Chọn file Excel…"), this);
    style_accent_button(_choose_button, 170);
    keep_off_return(_template_button);
    keep_off_return(_choose_button);
    _file_label = new QLabel(QStringLiteral("Chưa chọn file"), this);
    // Plain text keeps a file name that looks like markup from being rendered as such.
    _file_label->setTextFormat(Qt::PlainText);
    _file_label->setStyleSheet(QStringLiteral("color: %1;").arg(p.TEXT_MUTED));
    file_row->addWidget(_template_button);
    file_row->addWidget(_choose_button);
    file_row->addWidget(_file_label, 1);
    root->addLayout(file_row);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    for (int i = 0; i < STEPS.size(); ++i) {
        auto* chip = new QLabel(QStringLiteral("%1  %2").arg(i + 1).arg(STEPS[i]), this);
        chip->setAlignment(Qt::AlignCenter);
        chip->setFixedHeight(36);
        chips->addWidget(chip, 1);
        // Appended in step order, because _set_step finds a chip's number from its position in
        // this list.
        _chips << chip;
    }
    root->addLayout(chips);

    auto* counters = new QHBoxLayout();
    counters->setSpacing(10);
    // The order has to follow the Counter enum: _update_counters addresses the value labels by
    // those indexes.
    const QList<std::pair<QString, QString>> counter_specs{
        {QStringLiteral("Tổng dòng"), p.PRIMARY_COLOR},
        {QStringLiteral("Sẽ / đã import"), p.SUCCESS_COLOR},
        {QStringLiteral("Sẽ / đã xếp lớp"), p.PRIMARY_DARK},
        {QStringLiteral("Lỗi"), p.DANGER_COLOR}};
    for (const auto& [caption, colour] : counter_specs) {
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("importCounter"));
        card->setStyleSheet(
            QStringLiteral(
                "QFrame#importCounter { background: %1; border: 1px solid %2; border-radius: 12px; }"
                " QFrame#importCounter QLabel { background: transparent; border: none; }")
                .arg(p.CARD_BG, p.BORDER_COLOR));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(14, 10, 14, 10);
        card_layout->setSpacing(2);
        auto* caption_label = new QLabel(caption, card);
        caption_label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(p.TEXT_MUTED));
        auto* value = new QLabel(QStringLiteral("0"), card);
        value->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 800;").arg(colour));
        card_layout->addWidget(caption_label);
        card_layout->addWidget(value);
        counters->addWidget(card, 1);
        _counters << value;
    }
    root->addLayout(counters);

    _progress_bar = new QProgressBar(this);
    // The bar works in percent, whatever the number of rows; the row handler in _on_confirm does
    // the scaling.
    _progress_bar->setRange(0, 100);
    _progress_bar->setFormat(QStringLiteral("%p%"));
    _progress_bar->setVisible(false);
    root->addWidget(_progress_bar);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("previewCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#previewCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(p.CARD_BG, p.BORDER_COLOR));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 12, 14, 12);
    card_layout->setSpacing(8);
    auto* card_top = new QHBoxLayout();
    _status = new QLabel(QStringLiteral("Chọn file Excel đã điền để xem trước danh sách và lỗi."), card);
    // The line also shows parser messages and student names, which must appear literally and not
    // as markup.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _status->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(p.TEXT_SECONDARY));
    _filter = new QComboBox(card);
    // The positions of these items are the Filter values that _shown_by_filter switches on.
    _filter->addItems({QStringLiteral("Tất cả dòng"), QStringLiteral("Sẽ import"), QStringLiteral("Có lỗi")});
    card_top->addWidget(_status, 1);
    card_top->addWidget(_filter);
    card_layout->addLayout(card_top);

    _table = new PreviewTable(0, IMPORT_COLUMN_COUNT, card);
    _table->setObjectName(QStringLiteral("studentImportTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Dòng"), QStringLiteral("Họ tên"),
                                       QStringLiteral("SĐT"), QStringLiteral("Ngày ghi danh"),
                                       QStringLiteral("Lớp tại trung tâm"), QStringLiteral("Trạng thái"),
                                       QStringLiteral("Chi tiết")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table,
                             {{IMPORT_ROW, QHeaderView::Fixed, 64},
                              {IMPORT_NAME, QHeaderView::Stretch, 160},
                              {IMPORT_PHONE, QHeaderView::Fixed, 120},
                              {IMPORT_ADMISSION, QHeaderView::Fixed, 120},
                              {CLASSES, QHeaderView::Stretch, 140},
                              {IMPORT_STATUS, QHeaderView::Fixed, 150},
                              {DETAIL, QHeaderView::Stretch, 220}},
                             {.row_height = 44});
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A row's messages go onto further lines of their cell rather than being
    // cut; the row grows for them.
    _table->setWordWrap(true);
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The header and two rows stay in sight, past a sideways scroll bar too.
    _table->setMinimumHeight(_table->horizontalHeader()->sizeHint().height() +
                             2 * _table->verticalHeader()->defaultSectionSize() +
                             _table->horizontalScrollBar()->sizeHint().height() + 2 * _table->frameWidth());
    card_layout->addWidget(_table, 1);
    root->addWidget(card, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("importFooter"));
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    _hint = new QLabel(QStringLiteral("Chưa import cho đến khi bạn bấm xác nhận."), footer);
    _hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(p.TEXT_MUTED));
    _close_button = new QPushButton(QStringLiteral("Hủy"), footer);
    style_outline_button(_close_button, 110);
    _confirm_button = new QPushButton(CONFIRM_TEXT, footer);
    style_primary_button(_confirm_button, 180);
    // Stays disabled until _load_preview has found at least one row that can be imported.
    _confirm_button->setEnabled(false);
    // A narrow window wraps the hint instead of cutting it against the buttons.
    _hint->setWordWrap(true);
    footer_layout->addWidget(_hint, 1);
    footer_layout->addWidget(_close_button);
    footer_layout->addWidget(_confirm_button);
    outer->addWidget(footer);

    connect(_template_button, &QPushButton::clicked, this, &StudentImportDialog::_on_template);
    connect(_choose_button, &QPushButton::clicked, this, &StudentImportDialog::_on_choose);
    connect(_confirm_button, &QPushButton::clicked, this, &StudentImportDialog::_on_confirm);
    // The same button is labelled as cancel before a run and as close afterwards; reject tells the
    // two cases apart by the number of imported students.
    connect(_close_button, &QPushButton::clicked, this, &StudentImportDialog::reject);
    // Refills the table just when rows are on display and at rest. During a run the table is left
    // alone and filled once the outcomes are merged. Connecting after addItems keeps the combo's
    // first selection from triggering it.
    connect(_filter, &QComboBox::currentIndexChanged, this, [this] {
        if (_phase == Phase::Preview || _phase == Phase::Done)
            _fill_table();
    });
}

// The one way out for the button, the Escape key and the window's close control. It accepts when
// students were created, so the caller can see that something changed even though the user pressed
// cancel or close.
void StudentImportDialog::reject() {
    // The import's thread must end before the dialog may go.
    if (_importing)
        return;
    // The count grows over several runs and several files in the same window, so one student from
    // the first file is enough to accept after a second file was merely previewed.
    if (_imported_count > 0)
        accept();
    else
        QDialog::reject();
}

void StudentImportDialog::closeEvent(QCloseEvent* event) {
    if (_importing) {
        event->ignore();
        return;
    }
    // The event is ignored here as well because reject ends the dialog itself and picks the right
    // result.
    event->ignore();
    reject();
}

// An empty message repaints the chips and leaves the status line as it was, which is what the
// constructor uses.
void StudentImportDialog::_set_step(int step, const QString& message) {
    _step = step;
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setStyleSheet(chip_style(i + 1, step));
    if (!message.isEmpty())
        _status->setText(message);
}

// Independent of the preview: it touches neither the rows nor the phase, so a template can be
// saved while a file is already loaded.
void StudentImportDialog::_on_template() {
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Lưu file mẫu import học viên"),
                                               QStringLiteral("mau_import_hoc_sinh.xlsx"));
    if (path.isEmpty())
        return;
    // A failure while writing the file arrives as an exception and is shown to the user; the
    // closing hint is displayed just after a successful write.
    try {
        build_student_import_template(path);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể tạo file mẫu: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_info(this, QStringLiteral("Đã tải file mẫu"),
              QStringLiteral(
                  "Điền từ dòng 3. Nhiều lớp: «Toán 6, Anh 6». Lớp không tồn tại vẫn tạo HV và báo lỗi."));
}

// Cancelling the chooser returns before anything is changed, so the earlier preview survives.
// Choosing a file puts back the button texts, the hint and the progress bar that a previous run
// may have altered. _imported_count is kept on purpose of reject, which needs the total.
void StudentImportDialog::_on_choose() {
    const QString path = FileChooserSeam::get_open_file_name(this, QStringLiteral("Chọn file Excel học viên"),
                                                             QString(), EXCEL_FILTER);
    if (path.isEmpty())
        return;
    _file_path = path;
    _file_label->setText(QFileInfo(path).fileName());
    _file_label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold;").arg(Palette::current().TEXT_PRIMARY));
    _phase = Phase::Preview;
    _confirm_button->setText(CONFIRM_TEXT);
    _close_button->setText(QStringLiteral("Hủy"));
    _close_button->setEnabled(true);
    _hint->setText(QStringLiteral("Xem trước bên dưới. Chưa ghi vào hệ thống cho đến khi xác nhận."));
    _progress_bar->setVisible(false);
    _load_preview();
}

// Reads the file, then matches its classes, then publishes the rows. _rows is replaced as a whole,
// so outcomes of an earlier file do not carry over into the new preview.
void StudentImportDialog::_load_preview() {
    // The center's own statuses are passed to the parser. Without a settings service or a center
    // the list stays empty.
    QStringList labels;
    if (_settings_service && !_actor.center_id.isEmpty())
        labels = load_custom_pipeline_statuses(*_settings_service, _actor.center_id);

    _set_step(2, QStringLiteral("Đang đọc file Excel…"));
    const QString path = _file_path;
    // The work captures two locals by reference. That holds because run_busy_for returns the parse
    // result, so the work is over before these locals go away.
    const StudentImportParseResult parsed = run_busy_for<StudentImportParseResult>(
        this, QStringLiteral("Đang đọc file Excel…"),
        [&path, &labels] { return parse_student_import_excel(path, labels); });
    // Derived from the parsed rows, not from the path, and later sent along with each item of the
    // run.
    _file_key = student_import_file_key(parsed.rows);
    // The file could not be used at all. The rows are cleared before the counters and the table
    // are refreshed, so nothing of a former file stays visible or can be confirmed.
    if (!parsed.fatal.isEmpty()) {
        _rows.clear();
        _confirm_button->setEnabled(false);
        _set_step(5, parsed.fatal);
        _update_counters();
        _fill_table();
        show_warning(this, QStringLiteral("Không đọc được file"), parsed.fatal);
        return;
    }

    _set_step(3, QStringLiteral("Đang đối chiếu lớp đang hoạt động…"));
    // Built once for the file, so each row looks its names up instead of going through the class
    // list again.
    const auto index = class_index(_class_service.list_classes(_actor));
    _rows.clear();
    for (const StudentImportRow& item : parsed.rows) {
        PreviewRow row;
        row.item = item;
        row.blocking = item.errors;
        // Just the parser's errors decide this. Class errors are added afterwards by match_classes
        // and do not stop the student from being created.
        row.will_import = item.errors.isEmpty();
        // Runs for refused rows too, so their class problems appear in the same preview and can be
        // corrected together with the rest.
        match_classes(row, index);
        _rows << row;
    }
    _update_counters();
    const auto importable =
        std::count_if(_rows.cbegin(), _rows.cend(), [](const PreviewRow& r) { return r.will_import; });
    // Counted on its own: a row that will be imported can also carry a class error, so the two
    // numbers need not add up to the number of rows.
    const auto with_messages =
        std::count_if(_rows.cbegin(), _rows.cend(), [](const PreviewRow& r) { return r.has_messages(); });
    _confirm_button->setEnabled(importable > 0);
    _fill_table();
    _set_step(
        3, QStringLiteral("Xem trước %1 dòng · %2 sẽ import · %3 dòng có lỗi. Xác nhận mới ghi vào hệ thống, "
                          "hoặc Hủy để bỏ qua.")
               .arg(_rows.size())
               .arg(importable)
               .arg(with_messages));
}

// Shows a forecast before a run and results after one. If 8 of 10 rows are importable, the import
// counter reads 8; once a run has created 6 and found 2 already there, it reads 6.
void StudentImportDialog::_update_counters() {
    // One row with an outcome switches the whole count to results, so rows still waiting after a
    // stopped run are no longer counted as imports.
    const bool ran =
        std::any_of(_rows.cbegin(), _rows.cend(), [](const PreviewRow& r) { return r.imported.has_value(); });
    int imports = 0, enrolments = 0, errors = 0;
    for (const PreviewRow& row : _rows) {
        const bool counts = ran ? row.imported == true && !row.already_imported : row.will_import;
        if (counts) {
            ++imports;
            // Adds classes, not students: two counted rows with 2 and 1 classes give 3. After a
            // run class_ok holds just the classes actually joined.
            enrolments += int(row.class_ok.size());
        }
        if (row.has_messages())
            ++errors;
    }
    _counters[TOTAL]->setText(QString::number(_rows.size()));
    _counters[IMPORTS]->setText(QString::number(imports));
    _counters[ENROLMENTS]->setText(QString::number(enrolments));
    _counters[ERRORS]->setText(QString::number(errors));
}

// The import choice follows will_import, which a run does not change, so a row whose creation
// failed is still listed there. The default covers the choice of showing every row.
bool StudentImportDialog::_shown_by_filter(const PreviewRow& row) const {
    switch (_filter->currentIndex()) {
        case TO_IMPORT:
            return row.will_import;
        case WITH_ERRORS:
            return row.has_messages();
        default:
            return true;
    }
}

// Rebuilds the table from _rows through the current filter. Callers that change _rows have to call
// it afterwards, as the table keeps no link to them.
void StudentImportDialog::_fill_table() {
    const Palette& p = Palette::current();
    _table->setRowCount(0);
    // Holds pointers into _rows, which is fine because this method does not modify the list.
    QList<const PreviewRow*> shown;
    for (const PreviewRow& row : _rows)
        if (_shown_by_filter(row))
            shown << &row;
    // Also reached when rows exist but the filter matches none of them.
    if (shown.isEmpty()) {
        _table->setRowCount(1);
        _table->setItem(0, IMPORT_ROW, make_table_item(QStringLiteral("—"), true));
        _table->setItem(0, DETAIL, make_table_item(QStringLiteral("Chưa có dữ liệu xem trước."), true));
        return;
    }
    _table->setRowCount(int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const PreviewRow& row = *shown[r];
        _table->setItem(r, IMPORT_ROW, make_table_item(QString::number(row.item.excel_row)));
        _table->setItem(r, IMPORT_NAME, make_table_item(field(row, QStringLiteral("full_name"))));
        _table->setItem(r, IMPORT_PHONE, make_table_item(field(row, QStringLiteral("contact_phone"))));
        _table->setItem(r, IMPORT_ADMISSION, make_table_item(field(row, QStringLiteral("admission_date"))));
        _table->setItem(r, CLASSES, make_table_item(field(row, QStringLiteral("class_name"))));
        // Green is the starting point. A refused or failed row turns red, and that test comes
        // first, so orange is left for rows that go in with a class error. A row already there
        // from an earlier import stays green unless it has one.
        QString colour = p.SUCCESS_COLOR;
        QString background = QStringLiteral("#ECFDF5");
        // Both tests are needed: a failed creation leaves will_import true, and before a run a
        // refused row has no outcome yet.
        if (row.imported == false || !row.will_import) {
            colour = p.DANGER_COLOR;
            background = QStringLiteral("#FEF2F2");
        } else if (!row.class_errors.isEmpty()) {
            colour = p.ACCENT_ORANGE;
            background = p.ACCENT_ORANGE_SOFT;
        }
        QTableWidgetItem* status = make_table_item(row.status_label());
        QFont font = status->font();
        font.setBold(true);
        font.setPointSize(10);
        status->setFont(font);
        status->setForeground(QColor(colour));
        status->setBackground(QColor(background));
        _table->setItem(r, IMPORT_STATUS, status);
        // The table's style sheet paints every item in one colour; the badge
        // keeps the status colours visible.
        auto* badge = new QLabel(row.status_label());
        badge->setTextFormat(Qt::PlainText);
        badge->setToolTip(row.status_label());
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; font-weight: bold; font-size: 10pt;"
                           " padding: 0 2px; }")
                .arg(colour, background));
        _table->setCellWidget(r, IMPORT_STATUS, badge);
        _table->setItem(r, DETAIL, make_table_item(row.detail()));
    }
}

// Runs one import from start to finish and returns when its thread has ended. pending keeps the
// indexes of the rows sent, in order; the worker's outcomes are matched to them by position, so
// _rows must not change between here and the merge.
void StudentImportDialog::_on_confirm() {
    // Rows handled by an earlier, stopped run keep their outcome.
    QList<int> pending;
    for (int i = 0; i < _rows.size(); ++i)
        if (_rows[i].will_import && !_rows[i].imported.has_value())
            pending << i;
    if (pending.isEmpty()) {
        show_warning(this, QStringLiteral("Không có dữ liệu"),
                     QStringLiteral("Không có dòng hợp lệ để import."));
        return;
    }
    // Built in the order of pending, so item k belongs to row pending[k].
    std::vector<StudentImportItem> items;
    for (const int i : pending) {
        StudentImportItem item;
        item.row = _rows[i].item;
        item.file_key = _file_key;
        for (const Document& classroom : _rows[i].class_ok)
            item.class_ids << classroom.value(u"_id").text();
        items.push_back(item);
    }

    const int total = int(pending.size());
    // The buttons are disabled before the event loop starts, since clicks are still delivered
    // while it runs and could start a second import.
    _confirm_button->setEnabled(false);
    _close_button->setEnabled(false);
    _progress_bar->setVisible(true);
    _progress_bar->setValue(4);
    // From here on the filter's handler leaves the table alone.
    _phase = Phase::Import;
    _set_step(4, QStringLiteral("Đang import %1 học viên…").arg(total));

    auto worker = std::make_unique<StudentImportWorker>(_actor, std::move(items));
    QProgressDialog progress(QStringLiteral("Đang import %1 học viên…").arg(total), QStringLiteral("Hủy"), 0,
                             total, this);
    progress.setWindowTitle(STUDENT_IMPORT_TITLE);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two the progress dialog would hide and reset itself on reaching the total,
    // although the thread may not have finished yet.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(420);
    // With this window as the context, the handler runs on the window's thread even if the signal
    // is emitted from the worker's. It may refer to the local progress dialog because the loop
    // below keeps this method from returning until the thread is done.
    connect(worker.get(), &StudentImportWorker::row_done, this,
            [this, &progress](int done, int count, const QString& name) {
                progress.setValue(done);
                progress.setLabelText(student_progress_text(done, count, name));
                // Maps the rows onto 8 to 96. With 4 rows, the first gives 8 + 88 / 4 = 30 and the
                // fourth 8 + 88 = 96. Multiplying before dividing keeps the integer division from
                // rounding small steps to zero, and 100 is left for a completed run.
                _progress_bar->setValue(std::min(96, 8 + done * 88 / count));
                _status->setText(student_progress_text(done, count, name));
            });
    // The flag is atomic: setting it from here is safe while the thread runs.
    StudentImportWorker* running = worker.get();
    // Cancelling is just a request. The loop below goes on until the thread finishes, so the
    // outcomes gathered so far can still be collected.
    connect(&progress, &QProgressDialog::canceled, this, [running] { running->request_cancel(); });
    QEventLoop loop;
    // Connected before the worker starts, so even a run that ends at once is noticed and the loop
    // does not wait forever.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    // Set before the thread starts and cleared after it has ended; reject and closeEvent refuse to
    // close the window in between.
    _importing = true;
    _progress_dialog = &progress;
    // Sent before the start, so a listener can connect to the worker before its first row is
    // reported.
    emit import_started(running);
    worker->start();
    progress.show();
    loop.exec();
    // The finished signal is emitted shortly before the thread is really over. Waiting makes sure
    // of that before the outcome is read and the worker destroyed.
    worker->wait();
    _progress_dialog = nullptr;
    _importing = false;
    // Closing a QProgressDialog emits its canceled signal, whose handler uses the worker. The
    // worker therefore has to outlive this call and is released further down.
    progress.close();
    const StudentImportWorkerOutcome outcome = worker->take_outcome();
    worker.reset();

    QList<PreviewRow> processed;
    QList<PreviewRow> waiting;
    // Matches outcome k to row pending[k]. With 5 rows sent and 3 outcomes returned, k from 0 to 2
    // is processed, while rows 3 and 4 go to waiting unchanged, their outcome still unset.
    for (int k = 0; k < total; ++k) {
        PreviewRow row = _rows[pending[k]];
        if (size_t(k) >= outcome.rows.size()) {
            waiting << row;
            continue;
        }
        const StudentImportRowOutcome& result = outcome.rows[size_t(k)];
        // A row found from an earlier import counts as done just like a new one, but just newly
        // created students raise _imported_count and so affect the dialog's result.
        if (result.imported || result.already_imported) {
            if (result.imported)
                ++_imported_count;
            // Narrows the planned classes to those the worker reports as joined, so the detail
            // text and the enrolment counter show what happened and not what was intended.
            std::vector<Document> joined;
            for (const Document& classroom : row.class_ok)
                if (result.joined_class_ids.contains(classroom.value(u"_id").text()))
                    joined.push_back(classroom);
            row.class_ok = joined;
            // Added to the errors of the preview, so names that could not be matched remain listed
            // beside the refusals of the run.
            row.class_errors += result.class_errors;
            row.blocking.clear();
            row.imported = true;
            row.already_imported = result.already_imported;
        } else {
            // will_import stays true but the outcome is now set, so the next confirm does not try
            // this row again. Clearing class_ok keeps the detail text from claiming a placement.
            row.imported = false;
            row.class_ok.clear();
            row.blocking = {result.message.isEmpty() ? QStringLiteral("Không tạo được hồ sơ.")
                                                     : result.message};
        }
        processed << row;
    }
    QList<PreviewRow> earlier;
    QList<PreviewRow> skipped;
    // Copies each row because refused ones are changed. Rows sent in this run still have no
    // outcome in _rows, so they match neither branch; they are already in processed or waiting and
    // would otherwise appear twice.
    for (PreviewRow row : _rows) {
        if (row.imported.has_value() && row.will_import) {
            earlier << row;
        } else if (!row.will_import) {
            // Gives refused rows a definite outcome, in line with the rows the run handled.
            row.imported = false;
            skipped << row;
        }
    }
    // Refused rows first, then the rows in the order they were handled; rows
    // a stopped run never reached stay last, ready for the next confirm.
    _rows = skipped + earlier + processed + waiting;

    // Has to follow the reordering above, because the three totals below are read back from the
    // labels it writes. They cover every row of the file, rows of earlier runs included.
    _update_counters();
    const int created = _counters[IMPORTS]->text().toInt();
    const int enrolments = _counters[ENROLMENTS]->text().toInt();
    const int with_messages = _counters[ERRORS]->text().toInt();
    _phase = Phase::Done;
    _close_button->setText(QStringLiteral("Đóng"));
    _close_button->setEnabled(true);
    _fill_table();
    // An error and a cancellation leave the same state behind: created students stay, and
    // confirming continues with the waiting rows.
    if (!outcome.error.isEmpty() || outcome.cancelled) {
        // Whatever was created stays; the next confirm takes only the rows left.
        _confirm_button->setText(CONFIRM_TEXT);
        // Stopping after the last row was handled leaves nothing waiting, so the button stays
        // disabled in that case.
        _confirm_button->setEnabled(!waiting.isEmpty());
        // Tested before the cancellation, so a run that was both cancelled and broken off reports
        // the error.
        if (!outcome.error.isEmpty()) {
            _set_step(5, QStringLiteral("Import bị gián đoạn: ") + outcome.error);
            show_warning(this, ERROR_TITLE, QStringLiteral("Không thể import: ") + outcome.error);
        } else {
            // The numbers describe this run alone. After stopping at 3 of 5, the next confirm
            // sends 2 rows and counts from there.
            _set_step(
                5, QStringLiteral("Đã dừng import sau %1/%2 dòng. Bấm «Xác nhận import» để import tiếp các "
                                  "dòng còn lại.")
                       .arg(outcome.rows.size())
                       .arg(total));
        }
        return;
    }
    // Reached just when the run ended without error or cancellation; a stopped run returned above
    // and leaves the bar where it was.
    _progress_bar->setValue(100);
    _confirm_button->setText(QStringLiteral("Đã import"));
    _confirm_button->setEnabled(false);
    _hint->setText(QStringLiteral("Import xong. Có thể đóng cửa sổ hoặc chọn file khác."));
    _set_step(5, QStringLiteral("Hoàn tất: đã tạo %1 học viên, xếp %2 lượt lớp, %3 dòng có lỗi.")
                     .arg(created)
                     .arg(enrolments)
                     .arg(with_messages));
}
