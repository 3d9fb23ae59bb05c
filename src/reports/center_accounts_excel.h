#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The sign-in details the operator hands to each center: one row per
// administrator account with the keys center_name, full_name, email, phone,
// username and role_label (a missing key writes an empty cell). Passwords are
// never part of it.
using CenterAccountRow = QMap<QString, QString>;

// Writes the one-sheet workbook "Tài khoản" and returns the path. Creates
// missing folders and replaces an existing file once the new one is
// complete; throws FileError when it cannot be written.
QString export_center_accounts_excel(const QString& path, const QList<CenterAccountRow>& rows);
