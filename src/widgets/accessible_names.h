#pragma once

#include <QString>

class QApplication;
class QWidget;

// A control a person can reach is read out by its name: a field by the label
// beside it or, failing one, by what its placeholder asks for; an icon
// button by its tooltip. Controls given a name of their own keep it.

// Whether the widget is a control a person reaches (types into, chooses
// from or presses), rather than a part of one or a label.
bool is_named_control(const QWidget* widget);
// The name the control is read out by: its own accessible name, else the
// one found for it as above; empty when nothing names it.
QString accessible_name_for(const QWidget* control);
// Names each control of the program as it is first shown, where it has no
// name of its own.
void install_accessible_names(QApplication* app);
