#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>

// One screen the tool can photograph: its name on the command line and what
// writes its PNG files into the output folder. `write` returns false when a
// picture could not be taken or saved.
struct Screen {
    QString name;
    QString description;
    std::function<bool(const QDir& out)> write;
};

// The shared kit, on a window built for the picture.
QList<Screen> kit_screens();
// The program's screens over data seeded on the server stand-in.
QList<Screen> app_screens();

// Lets the screen paint: runs the event loop for `ms`.
void let_paint(int ms = 300);
