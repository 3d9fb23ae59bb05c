#pragma once

#include "views/lessons/class_detail_dialog.h"

#include <QString>

class AuthService;
class QWidget;

// The tools the program gives every class screen it opens.
ClassDetailTools default_class_detail_tools();

// "Vào lớp": the session picker when the class has curriculum sessions (or a
// question before a lesson named after today when it has none), then the
// class screen. The role tightens the flags: the group administrator only
// looks, a teacher's roster and remarks are read-only. True when the class
// screen was shown, so the caller reloads its list.
bool enter_class(QWidget* parent, AuthService& auth, const QString& class_id, bool read_only,
                 bool read_only_students);
