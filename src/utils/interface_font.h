#pragma once

#include <QString>

// The one font family of the interface and of the workbooks styled like it.
// It carries every Vietnamese glyph and ships with the program's set-up, so
// text looks the same on screen, in off-screen renderings and in the sheets.
inline const QString UI_FONT_FAMILY = QStringLiteral("DejaVu Sans");
