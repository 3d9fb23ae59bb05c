#pragma once

#include "services/first_sync_worker.h"

#include <QProgressDialog>
#include <QString>

class QCloseEvent;

inline const QString FIRST_SYNC_TITLE = QStringLiteral("Đồng bộ dữ liệu thiết bị");
inline const QString FIRST_SYNC_START_TEXT = QStringLiteral("Đang đồng bộ backup local lần đầu…");
inline const QString FIRST_SYNC_GATEWAY_TEXT =
    QStringLiteral("Đang tải dữ liệu trung tâm qua HTTPS (kênh dự phòng)…");
inline const QString FIRST_SYNC_SERVER_TEXT =
    QStringLiteral("Đang kết nối máy chủ và tải dữ liệu trung tâm…");
inline const QString FIRST_SYNC_BUSY_TEXT = QStringLiteral("Đang đồng bộ…");

// The busy indicator in front of the first sync: application-modal, without
// a cancel button, and it refuses to be closed (Escape, the window's close
// button) until finish() says the download is over, so the user cannot reach
// the screen while the copy is being written.
class FirstSyncDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit FirstSyncDialog(bool via_gateway, QWidget* parent = nullptr);

    // The worker's progress text; an empty text shows a generic busy text.
    void set_progress_text(const QString& text);
    // Lets the dialog close and closes it.
    void finish();
    bool is_busy() const { return _busy; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool _busy = true;
};
