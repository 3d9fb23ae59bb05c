#pragma once

#include "reports/center_import_excel.h"

#include <QDialog>
#include <QList>
#include <QString>

class CenterService;
class QCloseEvent;
class QLabel;
class QPushButton;
class QTableWidget;

// The operator's import of many centers, each with its administrator
// account, from one workbook: the blank template, a preview with one status
// per sheet row, and the creation of every valid row. Accepted when at least
// one center was created.
class CenterImportDialog : public QDialog {
    Q_OBJECT
public:
    CenterImportDialog(CenterService& service, const QString& actor_id, const QString& actor_name,
                       QWidget* parent = nullptr);

    QPushButton* template_button() const { return _template_button; }
    QPushButton* choose_button() const { return _choose_button; }
    QPushButton* import_button() const { return _import_button; }
    QPushButton* close_button() const { return _close_button; }
    QLabel* status_label() const { return _status; }
    QTableWidget* table() const { return _table; }
    const QList<CenterImportRow>& rows() const { return _rows; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _on_template();
    void _on_choose();
    void _on_import();
    void _show_rows();

    // The screen's service; the import's own thread makes its own.
    CenterService& _service;
    QString _actor_id;
    QString _actor_name;
    QList<CenterImportRow> _rows;
    bool _importing = false;

    QPushButton* _template_button = nullptr;
    QPushButton* _choose_button = nullptr;
    QPushButton* _import_button = nullptr;
    QPushButton* _close_button = nullptr;
    QLabel* _status = nullptr;
    QTableWidget* _table = nullptr;
};
