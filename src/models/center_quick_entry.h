#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The quick entry of a center: a pasted block of "label: value" lines, read
// into the fields `name`, `address`, `email`, `phone`, `admin_full_name` and
// `admin_username`. It carries no password and no code: both are made when
// the center is created.

using QuickCenterFields = QMap<QString, QString>;

// The placeholder of the quick-entry box: one sample line per label.
extern const QString QUICK_CENTER_EXAMPLE;

// A label as the alias table knows it: diacritics removed, lower case, only
// a-z and 0-9 kept ("Số điện thoại" gives "sodienthoai"). The center import
// reads its column headers the same way. A text longer than
// MAX_LABEL_LENGTH is no label: its key is empty.
inline constexpr int MAX_LABEL_LENGTH = 100;
QString normalize_label_key(const QString& label);

// The field a normalised label stands for; empty for an unknown label.
QString quick_center_field_for(const QString& normalized_label);

// The recognised fields of the text. Lines are trimmed and empty ones
// skipped; a line with a known label before its first ":" or "：" sets that
// field (a later one wins) and makes it current; any other line is appended
// to the current field after one blank. Lines before the first known label
// are dropped. Values keep their letter case.
QuickCenterFields parse_quick_center_text(const QString& text);

// The labels of the required fields (name, admin full name, admin user name)
// that are blank, in that order.
QStringList missing_quick_center_fields(const QuickCenterFields& fields);
