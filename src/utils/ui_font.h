#pragma once

#include <QString>

// The one font family of the interface and of painted images. It carries
// every Vietnamese glyph and ships with the program's set-up, so text looks
// the same on screen, in off-screen images and in screenshots.
inline const QString UI_FONT_FAMILY = QStringLiteral("DejaVu Sans");

// The fixed-width family, for text a person copies character by character
// (a bank-transfer note). Ships with the same set-up.
inline const QString MONO_FONT_FAMILY = QStringLiteral("DejaVu Sans Mono");
