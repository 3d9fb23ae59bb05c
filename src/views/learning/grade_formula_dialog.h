#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/grade_formula.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <vector>

class GradeService;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;
class QTableWidgetItem;

// Sets how a class's averages are computed: a plain mean or whole percents
// per column, and which columns count. Accepted after a save.
class GradeFormulaDialog : public FormDialog {
    Q_OBJECT
public:
    GradeFormulaDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                       const QString& class_name, QWidget* parent = nullptr);

    void save();

    QComboBox* mode_combo() const { return _mode; }
    QTableWidget* table() const { return _table; }
    QLabel* total_label() const { return _total; }
    QCheckBox* included_box(int row) const { return _included.at(size_t(row)); }

private:
    bool _weighted() const;
    qint64 _weight_at(int row) const;
    qint64 _included_total() const;
    void _sync_weight_state();
    void _auto_distribute_weights();
    void _update_weight_total();
    void _on_item_changed(QTableWidgetItem* item);

    GradeService& _service;
    ActorScope _actor;
    QString _class_id;
    std::vector<QString> _entry_ids;  // per row
    std::vector<QCheckBox*> _included;

    QComboBox* _mode = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _total = nullptr;
};

// A typed weight: a whole number held to 0 … 100; anything else (a fraction,
// a decimal comma, words, nothing) is 0.
qint64 read_weight_text(const QString& text);
