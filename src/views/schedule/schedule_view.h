#pragma once

#include "access/actor_scope.h"
#include "services/schedule_service.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class BusyRefresh;
class DayTimetable;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class RoomTimetable;
class WeekTimetable;

// The page of menu key `schedule`: the weekly slots of the actor's running
// classes by week, by day or by room, with a class filter. Every week shows
// the same weekly pattern; a click on a slot opens its details for the date
// of the clicked cell.
class ScheduleView : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads the slots under the page's loading cover and redraws.
    void refresh();
    // How many reloads have run; tests wait on it.
    int reload_count() const { return _reload_count; }

    // "week", "day" or "room".
    void set_mode(const QString& mode);
    QString mode() const { return _mode; }
    QDate anchor() const { return _anchor; }
    const std::vector<TimetableEntry>& entries() const { return _entries; }

    QPushButton* mode_button(const QString& mode) const;
    QPushButton* previous_button() const { return _previous; }
    QPushButton* next_button() const { return _next; }
    QPushButton* today_button() const { return _today; }
    QLabel* title_label() const { return _title; }
    QLabel* range_label() const { return _range; }
    QComboBox* class_filter() const { return _filter; }
    WeekTimetable* week_view() const { return _week; }
    DayTimetable* day_view() const { return _day; }
    RoomTimetable* room_view() const { return _room; }

    // Opens the detail dialog of an entry on a date (the anchor when none),
    // then reloads.
    void open_entry(const TimetableEntry& entry, const std::optional<QDate>& date = std::nullopt);

private:
    ActorScope _actor() const;
    void _reload();
    void _rebuild_filter();
    void _move(int direction);
    void _update_range();
    void _redraw();
    std::vector<TimetableEntry> _filtered() const;

    AuthService& _auth;
    ScheduleService _service;
    BusyRefresh* _busy = nullptr;
    std::function<void()> _reload_method;
    int _reload_count = 0;

    std::vector<TimetableEntry> _entries;
    QDate _anchor;
    QString _mode = QStringLiteral("week");

    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    std::vector<QPushButton*> _mode_buttons;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
    QPushButton* _today = nullptr;
    QLabel* _range = nullptr;
    QComboBox* _filter = nullptr;
    QStackedWidget* _stack = nullptr;
    WeekTimetable* _week = nullptr;
    DayTimetable* _day = nullptr;
    RoomTimetable* _room = nullptr;
};
