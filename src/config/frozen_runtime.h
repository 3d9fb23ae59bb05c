#pragma once

#include "platform/platform.h"

#include <QString>
#include <QStringList>

// What the entry point does before anything else loads: prepare a packaged
// run so the program's own libraries neither leak into other programs nor
// pick up conflicting graphics libraries, and refuse Windows builds that are
// too old.

inline constexpr quint32 MIN_WINDOWS_BUILD_QT6 = 17763;  // Windows 10 1809, Windows 11
inline constexpr quint32 MIN_WINDOWS_BUILD_QT5 = 9600;   // the older-Windows edition
inline const QString QT5_EDITION_NAME = QStringLiteral("Pellaro");
inline const QString WINDOWS_GATE_TITLE = QStringLiteral("Tesmora không chạy được trên máy này");

// Graphics libraries that must not sit in the unpacked folder: the system's
// own copies are the ones that match the driver.
extern const QStringList FORBIDDEN_BUNDLE_DLLS;

// Folders of the packaged program, relative to the unpacked folder.
inline const QString QT6_LIBRARY_DIR = QStringLiteral("Qt6/bin");
inline const QString QT6_PLUGINS_DIR = QStringLiteral("Qt6/plugins");
inline const QString QT6_QML_DIR = QStringLiteral("Qt6/qml");
inline const QString QT5_LIBRARY_DIR = QStringLiteral("Qt5/bin");
inline const QString QT5_PLUGINS_DIR = QStringLiteral("Qt5/plugins");
inline const QString CA_BUNDLE_FILE = QStringLiteral("certs/cacert.pem");

// The program folder (the same as base_dir()).
QString exe_dir();

// The unpacked folder of a packaged run; the executable's folder when the
// packaging reports none.
QString bundle_dir();

// Packaged-run preparation; nothing in a development run.
void configure_frozen_runtime();

// Drops the entries of a search-path list that belong to the program (its
// executable's or unpacked folder and their subfolders, and folders named
// like the program's) and blank entries; the others keep their text and
// order. The OS decides the list separator and how paths compare.
QString filter_program_path_entries(const QString& path_list, const QStringList& program_dirs,
                                    Platform::Os os);

// True when TESMORA_QT5 (trimmed, any letter case) is "1", "yes" or "true".
bool using_qt5_shim();
quint32 min_windows_build();
// The Windows build number; 0 elsewhere or when it cannot be read.
quint32 windows_build_number();

// The message of the Windows gate for that build number.
QString unsupported_windows_message(quint32 build);
// On Windows below the minimum build: an error box and exit code 1.
void ensure_supported_windows();

// The message shown when Qt cannot be loaded.
QString qt_import_failure_message(const QString& error, quint32 build);
// Shows that message and ends the process with exit code 1. Returns only
// when a test stand-in replaced the platform.
void explain_qt_import_failure(const QString& error);
