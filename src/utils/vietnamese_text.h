#pragma once

#include <QString>

// The text without Vietnamese diacritics: "đ"/"Đ" become "d"/"D" (they have
// no decomposition of their own), every other letter loses its combining
// marks. Letters of scripts that NFD splits without marks (Hangul) come back
// whole. Null or empty text gives the empty text.
QString strip_vietnamese(const QString& text);
