/*
 * Serves a row's scores from one of two stores: numbers beside a column table that rows of a class
 * share, or finished cells kept as given. Whether the table pointer is set decides which store is
 * live, and adding a cell moves the row from the first to the second for good.
 */
#include "models/grade_report.h"

#include "models/grade_formula.h"

#include <stdexcept>

GradeReportScores::GradeReportScores(std::shared_ptr<const Columns> columns,
                                     std::vector<std::optional<double>> values)
    : _columns(std::move(columns)), _values(std::move(values)) {
    // The null test must come first, since the size tests read through the pointer.
    if (!_columns || _values.size() != _columns->entry_ids.size() ||
        _values.size() != _columns->labels.size())
        throw std::invalid_argument("GradeReportScores: one value per column");
}

GradeReportScore GradeReportScores::operator[](size_t column) const {
    if (!_columns)
        return _cells[column];
    const std::optional<double>& value = _values[column];
    return {_columns->entry_ids[column], _columns->labels[column], value ? format_score(*value) : QString()};
}

GradeReportScore GradeReportScores::at(size_t column) const {
    if (column >= size())
        throw std::out_of_range("GradeReportScores::at");
    return (*this)[column];
}

void GradeReportScores::clear() {
    _columns.reset();
    _values.clear();
    _cells.clear();
}

void GradeReportScores::push_back(GradeReportScore cell) {
    _spell_out();
    _cells.push_back(std::move(cell));
}

void GradeReportScores::_spell_out() {
    if (!_columns)
        return;
    // Built aside while the table is still set: once it is reset, indexing would read the cell
    // list instead.
    std::vector<GradeReportScore> cells;
    cells.reserve(_values.size());
    for (size_t column = 0; column < _values.size(); ++column)
        cells.push_back((*this)[column]);
    _columns.reset();
    _values.clear();
    _cells = std::move(cells);
}
