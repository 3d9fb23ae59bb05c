#pragma once

#include "access/actor_scope.h"
#include "services/local_change_sender.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTableWidget;

// The changes made on this machine without the server that were not sent
// because the server's records changed afterwards: which record, which
// fields, the value here and the server's, and for each the user's choice to
// send it anyway or to drop it. Nothing goes without that choice; closing
// the dialog leaves the rest kept for later.
class LocalChangesDialog : public QDialog {
    Q_OBJECT
public:
    LocalChangesDialog(const ActorScope& actor, const QString& center_id, QWidget* parent = nullptr);

    // Reads the waiting changes again (with the server's records now).
    void reload();
    qsizetype change_count() const { return qsizetype(_changes.size()); }
    QTableWidget* table() const { return _table; }
    // The choices, as the row buttons make them (without the drop's question).
    ServiceResult send_row(int row);
    ServiceResult drop_row(int row);

private:
    void _fill();
    void _after(const ServiceResult& result);

    LocalChangeSender _sender;
    ActorScope _actor;
    QString _center_id;
    std::vector<UnsentChange> _changes;
    QLabel* _summary = nullptr;
    QTableWidget* _table = nullptr;
};
