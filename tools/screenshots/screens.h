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

// Each area's screens file adds its own list through a file-scope registrar,
// so a new area never edits a shared table:
//     const ScreenListRegistrar registrar(my_area_screens);
struct ScreenListRegistrar {
    explicit ScreenListRegistrar(QList<Screen> (*list)());
};
// The registered lists, in the order of their names.
QList<Screen> registered_screens();
