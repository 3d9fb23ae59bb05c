#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QDialog>
#include <QString>

#include <vector>

class AttendanceService;
class QTableWidget;

// The saved attendance sessions of one class, newest first, each opening the
// session dialog (read only for the group administrator).
class AttendanceHistoryDialog : public QDialog {
    Q_OBJECT
public:
    AttendanceHistoryDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                            const QString& class_name, QWidget* parent = nullptr);

    void reload();
    // The row's "Xem" or "Xem / Sửa" action.
    void open_session(int row);

    QTableWidget* table() const { return _table; }
    const std::vector<Document>& sessions() const { return _sessions; }

private:
    AttendanceService& _service;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    bool _read_only = false;
    std::vector<Document> _sessions;
    QTableWidget* _table = nullptr;
};
