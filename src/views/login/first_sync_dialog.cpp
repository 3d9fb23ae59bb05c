/*
 * Shows a busy bar that refuses to close while _busy is set, which finish() clears before it
 * closes the dialog.
 */
#include "views/login/first_sync_dialog.h"

#include <QCloseEvent>

FirstSyncDialog::FirstSyncDialog(bool via_gateway, QWidget* parent)
    : QProgressDialog(FIRST_SYNC_START_TEXT, QString(), 0, 0, parent) {
    setObjectName(QStringLiteral("firstSyncDialog"));
    setCancelButton(nullptr);
    // With minimum and maximum both 0, Qt draws a moving bar without a percentage.
    setRange(0, 0);
    setWindowTitle(FIRST_SYNC_TITLE);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setMinimumWidth(420);
    setAutoClose(false);
    setAutoReset(false);
    setLabelText(via_gateway ? FIRST_SYNC_GATEWAY_TEXT : FIRST_SYNC_SERVER_TEXT);
}

void FirstSyncDialog::set_progress_text(const QString& text) {
    setLabelText(text.isEmpty() ? FIRST_SYNC_BUSY_TEXT : text);
}

void FirstSyncDialog::finish() {
    // Must come before close(), since closeEvent() ignores the request while the flag is set.
    _busy = false;
    close();
}

void FirstSyncDialog::reject() {
    if (_busy)
        return;
    QProgressDialog::reject();
}

void FirstSyncDialog::closeEvent(QCloseEvent* event) {
    if (_busy) {
        event->ignore();
        return;
    }
    QProgressDialog::closeEvent(event);
}
