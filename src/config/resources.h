#pragma once

#include "platform/shortcuts.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The folders that ship beside the program: "mau" with the template workbooks
// and "assets" with the logo and icon.

// Candidate folders for the subfolder path, most specific first, each once;
// whether they exist is not tested.
QStringList resource_roots(const QStringList& subfolders = {});

// The first template file of that name, looked up in each "mau" folder and
// its "mau-co-san" subfolder. An office program's lock file ("~$...") is never
// returned.
std::optional<QString> resolve_mau_file(const QString& file_name);

// The first template file that matches the wildcard pattern: the earliest
// "mau" folder with a match wins, and within it the first path in sorted
// order. Lock files are skipped.
std::optional<QString> resolve_mau_glob(const QString& pattern);

// In a packaged run, whether the "mau" and "assets" folders came with the
// program; the message names the first missing one. Always ok in a
// development run.
std::pair<bool, QString> verify_bundled_resources();

// The program's launcher: its title and the logo among the resources.
LauncherInfo program_launcher();
