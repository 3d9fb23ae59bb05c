#pragma once

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// The .env files a deployment puts beside the program: KEY=VALUE lines, with
// optional "export " in front, blank lines and # comments, values optionally
// in single or double quotes.

using EnvEntries = QList<QPair<QString, QString>>;

// The entries of a .env text, in file order; malformed lines are skipped.
EnvEntries parse_env_text(QByteArrayView text);

// Sets the entries of the file as environment variables, leaving variables
// that are already set alone. False when the file cannot be read.
bool apply_env_file(const QString& path);
