/*
 * Turns a chosen workbook into a preview table and then creates centers from the rows that parsed
 * without errors. Choosing a file replaces _rows, refills the table and decides whether the import
 * button is enabled; pressing that button copies the valid rows into a worker thread and waits for
 * it in a nested event loop. The page stays responsive during that loop, so _importing blocks the
 * ways to close the dialog until the thread has been joined. The outcome is read after the join
 * and decides between staying open and accepting.
 */
#include "views/centers/center_import_dialog.h"

#include "access/permissions.h"
#include "services/center_import_worker.h"
#include "services/center_service.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/busy_work.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString CENTER_IMPORT_TITLE = QStringLiteral("Import trung tâm từ Excel");
const QString NO_FILE = QStringLiteral("Chưa chọn file.");

// The values are used directly as column indexes, so their order must match the header labels set
// in the constructor. CENTER_COLUMN_COUNT must stay last: its value, 7, is the number of columns
// the table is created with.
enum CenterImportColumn {
    CENTER_ROW,
    CENTER_NAME,
    CENTER_PHONE,
    EMAIL,
    ADMIN,
    USERNAME,
    CENTER_STATUS,
    CENTER_COLUMN_COUNT
};

// Gives both the first text of the progress box and each later update, so the two cannot differ in
// wording.
QString center_progress_text(int done, int total) {
    return QStringLiteral("Đang tạo trung tâm %1/%2…").arg(done).arg(total);
}

}  // namespace

// The actor's id and name are only stored here; they become a CenterActor when an import starts.
CenterImportDialog::CenterImportDialog(CenterService& service, const QString& actor_id,
                                       const QString& actor_name, QWidget* parent)
    : QDialog(parent), _service(service), _actor_id(actor_id), _actor_name(actor_name) {
    setObjectName(QStringLiteral("centerImportDialog"));
    setWindowTitle(CENTER_IMPORT_TITLE);
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 900, .preferred_height = 520});
    const Palette& p = Palette::current();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("Import nhiều trung tâm"), this);
    heading->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: bold; color: %1;").arg(p.TEXT_PRIMARY));
    root->addWidget(heading);

    auto* hint = new QLabel(
        QStringLiteral("Cột: Tên trung tâm · Địa chỉ · Email · SĐT · Tên người quản trị · Tên đăng nhập.\n"
                       "Mỗi tài khoản quản trị mới nhận một mật khẩu ban đầu ngẫu nhiên, chỉ liệt kê một lần "
                       "trong kết quả import. Mã trung tâm tự sinh."),
        this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(p.TEXT_MUTED));
    root->addWidget(hint);

    auto* tools = new QHBoxLayout();
    _template_button = new QPushButton(QStringLiteral("Tải mẫu Excel"), this);
    style_outline_button(_template_button);
    _choose_button = new QPushButton(QStringLiteral("Chọn file…"), this);
    style_primary_button(_choose_button);
    keep_off_return(_template_button);
    keep_off_return(_choose_button);
    _status = new QLabel(NO_FILE, this);
    // The label later shows a file name picked by the user; plain text keeps characters such as
    // "<b>" in a name from being rendered as markup.
    _status->setTextFormat(Qt::PlainText);
    _status->setStyleSheet(QStringLiteral("color: %1;").arg(p.TEXT_MUTED));
    tools->addWidget(_template_button);
    tools->addWidget(_choose_button);
    tools->addStretch(1);
    tools->addWidget(_status);
    root->addLayout(tools);

    _table = new QTableWidget(0, CENTER_COLUMN_COUNT, this);
    _table->setObjectName(QStringLiteral("centerImportTable"));
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Dòng"), QStringLiteral("Tên TT"), QStringLiteral("SĐT"), QStringLiteral("Email"),
         QStringLiteral("Quản trị"), QStringLiteral("Đăng nhập"), QStringLiteral("Trạng thái")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table, {{CENTER_ROW, QHeaderView::Fixed, 50},
                                      {CENTER_NAME, QHeaderView::Stretch, 140},
                                      {CENTER_PHONE, QHeaderView::Fixed, 100},
                                      {EMAIL, QHeaderView::Stretch, 140},
                                      {ADMIN, QHeaderView::Stretch, 120},
                                      {USERNAME, QHeaderView::Fixed, 110},
                                      {CENTER_STATUS, QHeaderView::Stretch, 160}});
    root->addWidget(_table, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    _close_button = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(_close_button);
    _import_button = new QPushButton(QStringLiteral("Import"), this);
    style_primary_button(_import_button);
    // No rows exist yet; _on_choose enables the button once a file has at least one valid row.
    _import_button->setEnabled(false);
    footer->addWidget(_close_button);
    footer->addWidget(_import_button);
    root->addLayout(footer);

    connect(_template_button, &QPushButton::clicked, this, &CenterImportDialog::_on_template);
    connect(_choose_button, &QPushButton::clicked, this, &CenterImportDialog::_on_choose);
    connect(_import_button, &QPushButton::clicked, this, &CenterImportDialog::_on_import);
    connect(_close_button, &QPushButton::clicked, this, &CenterImportDialog::reject);
}

// Esc and the close button both end up here. A call during an import is dropped, not remembered,
// so the user has to close again once the import is over.
void CenterImportDialog::reject() {
    // The import's thread must end before the dialog may go.
    if (!_importing)
        QDialog::reject();
}

// The title bar's close box arrives as an event, so it needs its own guard. Ignoring the event
// keeps the window open; otherwise the base class goes on to call reject.
void CenterImportDialog::closeEvent(QCloseEvent* event) {
    if (_importing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CenterImportDialog::_on_template() {
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Lưu mẫu import trung tâm"),
                                               QStringLiteral("mau_import_trung_tam.xlsx"));
    if (path.isEmpty())
        return;
    // A failure while writing is reported here, because an exception must not travel from a slot
    // into Qt's event loop. On success the message shows the path that the builder returned.
    try {
        const QString written = build_center_import_template(path);
        show_info(this, QStringLiteral("Đã lưu"), QStringLiteral("Đã tạo mẫu:\n") + written);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE, QString::fromUtf8(error.what()));
    }
}

void CenterImportDialog::_on_choose() {
    const QString path =
        FileChooserSeam::get_open_file_name(this, QStringLiteral("Chọn file Excel trung tâm"), QString(),
                                            QStringLiteral("Excel (*.xlsx *.xlsm)"));
    if (path.isEmpty())
        return;
    // The lambda borrows the local path, which works because the call hands back the parse result
    // and so has finished with the lambda by then.
    const CenterImportParseResult parsed = run_busy_for<CenterImportParseResult>(
        this, QStringLiteral("Đang đọc file Excel…"), [&path] { return parse_center_import_excel(path); });
    const QString file_name = QFileInfo(path).fileName();
    // A fatal text means the file as a whole is unusable, unlike errors that belong to single
    // rows. The rows of an earlier file are cleared too, or they could still be imported while the
    // label names the new file.
    if (!parsed.fatal.isEmpty()) {
        show_warning(this, QStringLiteral("File không hợp lệ"), parsed.fatal);
        _rows.clear();
        _show_rows();
        _import_button->setEnabled(false);
        _status->setText(file_name);
        return;
    }
    _rows = parsed.rows;
    _show_rows();
    // The test is the same one that _on_import applies, so the count equals the number of rows the
    // worker will get. With 7 good rows out of 10 the label says 7/10 and the button is enabled;
    // with 0/10 it stays off.
    const auto valid =
        std::count_if(_rows.cbegin(), _rows.cend(), [](const CenterImportRow& row) { return row.ok(); });
    _status->setText(QStringLiteral("%1 — %2/%3 dòng hợp lệ").arg(file_name).arg(valid).arg(_rows.size()));
    _import_button->setEnabled(valid > 0);
}

void CenterImportDialog::_show_rows() {
    // Going through zero removes the previous file's items first, and leaves a bare table when
    // _rows is empty.
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    const QColor danger(Palette::current().DANGER_COLOR);
    for (int r = 0; r < _rows.size(); ++r) {
        const CenterImportRow& row = _rows[r];
        const auto value = [&row](const char16_t* key) { return row.values.value(QString::fromUtf16(key)); };
        // This is the row number in the sheet, not the table index, so the user can find the line
        // to correct in the workbook.
        _table->setItem(r, CENTER_ROW, make_table_item(QString::number(row.excel_row)));
        _table->setItem(r, CENTER_NAME, make_table_item(value(u"name")));
        _table->setItem(r, CENTER_PHONE, make_table_item(value(u"phone")));
        _table->setItem(r, EMAIL, make_table_item(value(u"email")));
        _table->setItem(r, ADMIN, make_table_item(value(u"admin_full_name")));
        _table->setItem(r, USERNAME, make_table_item(value(u"admin_username")));
        // A row with two errors shows both, joined by "; ", in the danger color.
        QTableWidgetItem* status =
            make_table_item(row.ok() ? QStringLiteral("OK") : row.errors.join(QStringLiteral("; ")));
        if (!row.ok())
            status->setForeground(danger);
        _table->setItem(r, CENTER_STATUS, status);
    }
}

void CenterImportDialog::_on_import() {
    // Rows with errors are skipped and do not block the others. The worker gets this separate
    // list, so it does not depend on _rows.
    QList<CenterImportRow> valid;
    for (const CenterImportRow& row : _rows) {
        if (row.ok())
            valid << row;
    }
    if (valid.isEmpty()) {
        show_warning(this, QStringLiteral("Import"), QStringLiteral("Không có dòng hợp lệ."));
        return;
    }

    // The role is fixed here and not looked up, so whoever opens the dialog must have checked it;
    // CentersView::_on_import_excel does so.
    const CenterActor actor{_actor_id, _actor_name, UserRole::SUPER_ADMIN, {}};
    auto worker = std::make_unique<CenterImportWorker>(valid, actor);
    QProgressDialog progress(center_progress_text(0, int(valid.size())), QStringLiteral("Hủy"), 0,
                             int(valid.size()), this);
    progress.setWindowTitle(CENTER_IMPORT_TITLE);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two settings the box would reset and hide itself on reaching the last row,
    // while the thread may still be finishing.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumWidth(420);
    // With the box as receiver, a signal emitted on the worker thread is delivered on the GUI
    // thread, where widgets may be touched.
    connect(worker.get(), &CenterImportWorker::row_done, &progress, [&progress](int done, int total) {
        progress.setValue(done);
        progress.setLabelText(center_progress_text(done, total));
    });
    // The flag is atomic: setting it from here is safe while the thread runs.
    CenterImportWorker* running = worker.get();
    connect(&progress, &QProgressDialog::canceled, this, [running] { running->request_cancel(); });
    QEventLoop loop;
    // Connected before the start, and queued from the worker thread, so even a thread that ends at
    // once still stops the loop.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    _importing = true;
    worker->start();
    progress.show();
    loop.exec();
    // The finished signal comes slightly before the thread has really ended. The join makes it
    // possible to read the outcome and destroy the QThread.
    worker->wait();
    _importing = false;
    // Closing a QProgressDialog emits canceled, which calls request_cancel through the raw
    // pointer. The worker must therefore still exist here and is reset only afterwards.
    progress.close();

    const CenterImportOutcome outcome = worker->take_outcome();
    worker.reset();
    const QString message = compose_center_import_result(outcome);
    if (outcome.errors.isEmpty())
        show_info(this, QStringLiteral("Thành công"), message);
    else
        show_warning(this, QStringLiteral("Import xong (có lỗi)"), message);
    // One created center is enough to accept, even if other rows failed, so that the caller
    // reloads its list. With none created the dialog stays open with its preview.
    if (!outcome.created.empty())
        accept();
}
