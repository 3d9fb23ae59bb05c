#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/service_result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FieldPairGrid;
class QComboBox;
class QFrame;
class QShowEvent;
class QTimeEdit;
class QVBoxLayout;

struct ClassScheduleDraftOptions {
    // Room documents of the center; their names are offered in this order.
    std::vector<Document> rooms{};
    // Needed for the clash check; without it every slot set is refused.
    std::optional<ActorScope> actor{};
    // Class id to class name, for clash messages.
    QHash<QString, QString> class_names{};
    // The class whose own slots are no clash; empty for a new class.
    QString exclude_class_id{};
    // Rows stand their room under their times where the editor is too narrow
    // for one line, and the editor asks only for that narrower width; the day
    // and room fields are then as wide as their names. Without it the editor
    // asks for the width of a row on one line at the fields' least widths.
    bool wrap_rows = false;
    // Called when the set of weekdays may have changed: a row added or
    // removed, or a row's day changed.
    std::function<void()> on_change{};
};

// The planned weekly slots of a class, one row per slot (day, start, end,
// room), edited before the class is saved. It stores nothing: owners read
// `get_schedule_slots` and save them through the schedule service, which
// checks every slot again. There is always at least one row.
class ClassScheduleDraftWidget : public QWidget {
    Q_OBJECT
public:
    explicit ClassScheduleDraftWidget(ClassScheduleDraftOptions options = {}, QWidget* parent = nullptr);

    // Appends a row filled from the slot map (a default row for an empty one).
    void add_slot(const Document& slot = {});
    // Removes every row without reporting a change; the caller adds rows next.
    void clear_all_slots();
    // Replaces the rows with the slots ordered by day and start time; one
    // default row for none.
    void load_slots(const std::vector<Document>& slot_docs);

    // One slot map per row, in row order: day_of_week, start_time, end_time,
    // room (trimmed, free text allowed), subject and notes (empty).
    std::vector<Document> get_schedule_slots() const;
    // The distinct days of the rows, ascending.
    QList<int> get_weekdays() const;

    // Rooms first over every row, then the actor, then times and clashes.
    ServiceResult validate_slots() const;
    ServiceResult check_conflicts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QFrame* frame = nullptr;
        FieldPairGrid* fields = nullptr;
        QWidget* when = nullptr;   // day, start and end
        QWidget* where = nullptr;  // room and the row's removal
        QComboBox* day = nullptr;
        QTimeEdit* start = nullptr;
        QTimeEdit* end = nullptr;
        QComboBox* room = nullptr;
    };

    // Sets the widths at which the row's fields show their texts and stand side by side.
    void _measure_row(const Row& row) const;
    void _remove_row(QFrame* frame);
    void _changed() const;

    ClassScheduleDraftOptions _options;
    QStringList _room_names;
    QVBoxLayout* _rows_layout = nullptr;
    std::vector<Row> _rows;
};
