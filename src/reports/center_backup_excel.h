#pragma once

#include "core/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Fields that never leave the program in a backup, at any depth: account
// secrets and the remember-me token.
extern const QStringList SENSITIVE_KEYS;

// Rows written per sheet, in sheet order.
using BackupSheetCounts = QList<std::pair<QString, int>>;

// Writes one center's snapshot (see BackupPayload) as a workbook for people
// to read: a summary, the center, one sheet per kind of document and the
// detail sheets of the lists nested in sessions, grade entries, classes,
// bills and proposals, then the stock records, class leaves and the lines
// of receipts and issues. Creates the folder, replaces an existing file once
// the new one is complete, throws FileError when it cannot be written.
BackupSheetCounts export_center_backup(const Document& payload, const QString& output_path);

// A session or grade date as the detail sheets show it: dd/mm/yyyy HH:MM of
// the time as written (no zone conversion); unreadable text as it is.
QString format_backup_detail_date(const Value& value);
