#pragma once

#include <QColor>

// Colours the painted report images share.
inline const QColor BAND(0x1E3A8A);
inline const QColor GOLD(0xFBBF24);
inline const QColor TEXT(0x0F172A);
inline const QColor MUTED(0x475569);
