#pragma once

// The padding that the program's table style gives each side of a cell. A
// cell widget is inset by it, so a column (or row) that holds one needs the
// widget's width (height) plus twice this.
namespace table_kit {
inline constexpr int CELL_PADDING_H = 10;
inline constexpr int CELL_PADDING_V = 8;
}  // namespace table_kit
