#pragma once

// Shared by the timetable, class schedule, rooms and holidays tests: the
// classes fixture (one center on Monday 15/06/2026, its owner, staff,
// teacher and group administrator) with ways to work a row's actions and to
// answer dialogs that open for real.

#include "models/holiday.h"
#include "models/room.h"
#include "repositories/holiday_repository.h"
#include "repositories/room_repository.h"
#include "support/automatic_dialogs.h"
#include "support/wait.h"
#include "views/classes_view_fixture.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

class ScheduleFixture : public ClassesFixture {
protected:
    QString add_room(const QString& name, qint64 capacity = 0) {
        RoomFields fields;
        fields.capacity = capacity;
        Document doc = build_room_doc(center, name, fields);
        return RoomRepository().insert(doc);
    }
    QString add_holiday(const QString& start, const QString& end,
                        const QString& title = QStringLiteral("Nghỉ")) {
        HolidayFields fields;
        fields.start_date = start;
        fields.end_date = end;
        fields.title = title;
        Document doc = build_holiday_doc(center, fields);
        return HolidayRepository().insert(doc);
    }

    // Triggers the row's operation in its action cell, a button or the
    // drop-down's entry.
    static void act(QTableWidget* table, int row, const QString& text) {
        QWidget* cell = table->cellWidget(row, table->columnCount() - 1);
        ASSERT_NE(cell, nullptr);
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (!button->isHidden() && button->text() == text)
                return button->click();
        if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
            for (QAction* action : drop->menu()->actions())
                if (action->text() == text)
                    return action->trigger();
        ADD_FAILURE() << "row " << row << " offers no " << text.toStdString();
    }

    static QStringList column(const QTableWidget* table, int index) {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << (table->item(row, index) ? table->item(row, index)->text() : QString());
        return texts;
    }

    // "title: text" of every box shown.
    static QStringList boxes() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title + u": " + shown.text;
        return texts;
    }

    // Every dialog opens for real and `act_on` answers it from the event loop;
    // those it leaves alone are closed.
    static void answer_dialogs(std::function<bool(QDialog&)> act_on) {
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([act_on](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, [act_on, &dialog] {
                if (!act_on(dialog))
                    dialog.reject();
            });
        });
    }
    static bool press(QDialog& dialog, const QString& text) {
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            if (button->text() == text) {
                button->click();
                return true;
            }
        return false;
    }
};
