#pragma once

#include <QString>

// The one font family of the interface and of painted images. It carries
// every Vietnamese glyph and ships with the program's set-up, so text looks
// the same on screen, in off-screen images and in screenshots.
// (The file is not called ui_font.h: Qt's form compiler claims every
// "ui_*.h" include as one of its generated headers.)
inline const QString UI_FONT_FAMILY = QStringLiteral("DejaVu Sans");

// The fixed-width family, for text a person copies character by character
// (a bank-transfer note). Ships with the same set-up.
inline const QString MONO_FONT_FAMILY = QStringLiteral("DejaVu Sans Mono");
