#pragma once

#include "services/schedule_service.h"

#include <QDate>
#include <QFrame>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QTableWidget;

// The three views of the timetable page. Each shows only what `set_data`
// gives it, rebuilds its widgets on every call and reports a clicked slot
// with the date of the clicked cell.

// A clickable coloured block of one slot.
class SessionBlock : public QFrame {
    Q_OBJECT
public:
    SessionBlock(const TimetableEntry& entry, const QString& date_label, QWidget* parent = nullptr);

    const TimetableEntry& entry() const { return _entry; }

signals:
    void clicked(const TimetableEntry& entry);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    TimetableEntry _entry;
};

// A rounded badge with the label and colours of a session status.
QLabel* make_status_badge(const QString& status, int width, QWidget* parent = nullptr);

// One column per weekday of the date's week, one row per start time.
class WeekTimetable : public QScrollArea {
    Q_OBJECT
public:
    explicit WeekTimetable(QWidget* parent = nullptr);
    void set_data(const std::vector<TimetableEntry>& entries, const QDate& any_day);

    QGridLayout* grid() const { return _grid; }

signals:
    void session_activated(const TimetableEntry& entry, const QDate& date);

private:
    QWidget* _body = nullptr;
    QGridLayout* _grid = nullptr;
};

// The slots of one day as a table.
class DayTimetable : public QFrame {
    Q_OBJECT
public:
    explicit DayTimetable(QWidget* parent = nullptr);
    void set_data(const std::vector<TimetableEntry>& entries, const QDate& date);

    QLabel* title_label() const { return _title; }
    QLabel* summary_label() const { return _summary; }
    QTableWidget* table() const { return _table; }

signals:
    void session_activated(const TimetableEntry& entry, const QDate& date);

private:
    void _activate(int row);

    QLabel* _title = nullptr;
    QLabel* _summary = nullptr;
    QTableWidget* _table = nullptr;
    std::vector<TimetableEntry> _shown;
    QDate _date;
};

// One column per room for one day: the given rooms in their order, then the
// rooms of the day's slots that are not among them.
class RoomTimetable : public QScrollArea {
    Q_OBJECT
public:
    explicit RoomTimetable(QWidget* parent = nullptr);
    void set_data(const std::vector<TimetableEntry>& entries, const QDate& date, const QStringList& rooms);

    // The column headers' room names, in order.
    QStringList column_names() const { return _columns; }
    QHBoxLayout* row() const { return _row; }

signals:
    void session_activated(const TimetableEntry& entry, const QDate& date);

private:
    QWidget* _body = nullptr;
    QHBoxLayout* _row = nullptr;
    QStringList _columns;
};
