#pragma once

// Qt reads a table to a screen reader as its headers and cells, but leaves
// out the widgets a view sets into its cells (a row's "Sửa" and "Xóa", its
// "Xem dữ liệu" drop-down): a person could hear a row and never reach what
// it offers. Tables are read through an interface of our own instead: the
// same headers and cells, in the order Qt's item views announce them by,
// each cell holding the widget set into it as its one child.
void install_accessible_tables();
