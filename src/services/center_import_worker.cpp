/*
 * Creates centers from spreadsheet rows on a background thread and words the outcome for display.
 * `run` takes the rows in order and `_import_row` records each as created or failed, so one bad
 * row does not stop the rest. The outcome has no lock: call `take_outcome` only after the thread
 * has finished.
 */
#include "services/center_import_worker.h"

#include "access/passwords.h"
#include "core/errors.h"

#include <utility>

namespace {

constexpr int INITIAL_PASSWORD_LENGTH = 10;

QString row_error(int excel_row, const QString& message) {
    return QStringLiteral("Dòng %1: %2").arg(excel_row).arg(message);
}

}  // namespace

QString compose_center_import_result(const CenterImportOutcome& outcome) {
    QString text = QStringLiteral("Đã tạo %1/%2 trung tâm.").arg(outcome.created.size()).arg(outcome.tried);
    if (!outcome.created.empty()) {
        text += u'\n';
        // Username and password go into one `arg` call, so a "%3" inside a username is not
        // mistaken for the password's place.
        for (const CenterImportCreated& account : outcome.created)
            text += QStringLiteral("\nDòng %1 · Tên đăng nhập: %2 · Mật khẩu: %3")
                        .arg(account.excel_row)
                        .arg(account.username, account.password);
    }
    if (!outcome.errors.isEmpty()) {
        text += QStringLiteral("\n\nLỗi:\n") + outcome.errors.mid(0, ERROR_LINES_SHOWN).join(u'\n');
        if (outcome.errors.size() > ERROR_LINES_SHOWN)
            text += QStringLiteral("\n… và %1 lỗi khác").arg(outcome.errors.size() - ERROR_LINES_SHOWN);
    }
    return text;
}

CenterImportWorker::CenterImportWorker(const QList<CenterImportRow>& rows, const CenterActor& actor,
                                       QObject* parent)
    : QThread(parent), _rows(rows), _actor(actor) {}

// The thread uses this object's members, so it must end before they go. The wait lasts until the
// row in progress is done.
CenterImportWorker::~CenterImportWorker() {
    request_cancel();
    wait();
}

// Hands the outcome over and leaves an empty one behind, so a second call returns nothing and the
// passwords do not linger here.
CenterImportOutcome CenterImportWorker::take_outcome() {
    return std::exchange(_outcome, CenterImportOutcome{});
}

void CenterImportWorker::run() {
    // Repositories are cheap and keep no state, but a service instance is
    // never shared between threads.
    CenterService service;
    const int total = int(_rows.size());
    // Cancelling takes effect between rows; a row already begun is finished and reported. Failed
    // rows report progress too.
    for (int i = 0; i < total && !_cancel; ++i) {
        _import_row(service, _rows[i]);
        emit row_done(i + 1, total);
    }
}

void CenterImportWorker::_import_row(CenterService& service, const CenterImportRow& row) {
    // Counted before anything can fail, so after a cancel it tells how many rows were reached, not
    // how many were given.
    ++_outcome.tried;
    try {
        const QMap<QString, QString> payload = row_to_create_payload(row);
        const QString name = payload.value(QStringLiteral("name"));
        const QString username = payload.value(QStringLiteral("admin_username"));
        // Asked row by row, after the earlier rows were handled, so a code taken by a center
        // created earlier in the import is seen as taken.
        const QString code =
            service.ensure_unique_code(payload.value(QStringLiteral("code")), name, username);
        const QString password = generate_random_password(INITIAL_PASSWORD_LENGTH);
        CenterDocFields fields;
        fields.address = payload.value(QStringLiteral("address"));
        fields.phone = payload.value(QStringLiteral("phone"));
        fields.email = payload.value(QStringLiteral("email"));
        const ServiceResult result = service.create_center(
            name, code, username, password, payload.value(QStringLiteral("admin_full_name")), fields, _actor);
        if (result.ok)
            _outcome.created.push_back({row.excel_row, username, password});
        else
            _outcome.errors << row_error(row.excel_row, result.message);
    } catch (...) {
        // Catches everything, since an exception leaving `run` would end the whole program; the
        // row gets an error line instead.
        _outcome.errors << row_error(row.excel_row, exception_text(std::current_exception()));
    }
}
