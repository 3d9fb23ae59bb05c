#pragma once

#include "reports/center_import_excel.h"
#include "services/center_service.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <vector>

// A center made by the import and the initial password of its administrator,
// which the operator sees once in the result and nowhere else.
struct CenterImportCreated {
    int excel_row = 0;
    QString username{};
    QString password{};
};

struct CenterImportOutcome {
    int tried = 0;  // rows sent to the service before the end or a cancel
    std::vector<CenterImportCreated> created{};
    QStringList errors{};  // "Dòng {row}: {message}", in sheet order
};

// The result text of an import run: the count, each created account with its
// initial password, then at most ERROR_LINES_SHOWN error lines and how many
// more there were.
QString compose_center_import_result(const CenterImportOutcome& outcome);
inline constexpr int ERROR_LINES_SHOWN = 8;

// Creates one center per row, in order, on its own thread: every row hashes a
// password, so a long workbook would freeze the window. Each row gets a code
// free of every stored center's and its own random initial password; a row
// that is refused or raises fails alone. The worker makes its own
// CenterService and never touches a widget: it reports through row_done,
// which reaches the GUI thread queued. A cancel takes effect between rows.
class CenterImportWorker : public QThread {
    Q_OBJECT
public:
    CenterImportWorker(const QList<CenterImportRow>& rows, const CenterActor& actor,
                       QObject* parent = nullptr);
    // Destroying a running QThread ends the process: stops after the current row and waits.
    ~CenterImportWorker() override;

    // Safe from any thread.
    void request_cancel() { _cancel = true; }
    // The run's outcome; only once the thread has finished.
    CenterImportOutcome take_outcome();

signals:
    void row_done(int done, int total);

protected:
    void run() override;

private:
    void _import_row(CenterService& service, const CenterImportRow& row);

    QList<CenterImportRow> _rows;
    CenterActor _actor;
    std::atomic_bool _cancel{false};
    CenterImportOutcome _outcome;
};
