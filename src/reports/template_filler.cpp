/*
 * Collects cell values for a template and applies them when saving. Each value is checked against
 * the sheet limits and the template's sheets as it is set, then queued; the loaded template itself
 * stays unchanged, so one filler can be saved repeatedly.
 */
#include "reports/template_filler.h"

#include "core/errors.h"

TemplateFiller::TemplateFiller(const QString& template_path, const ArchiveLimits& limits)
    : _editor(template_path, limits) {}

QStringList TemplateFiller::sheet_names() const {
    return _editor.sheet_names();
}

void TemplateFiller::set_value(const QString& sheet, const QString& reference, const Value& value) {
    const auto position = parse_cell_reference(reference);
    if (!position)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: %1").arg(reference));
    set_value(sheet, position->first, position->second, value);
}

void TemplateFiller::set_value(const QString& sheet, int row, int column, const Value& value) {
    if (row < 1 || row > MAX_SHEET_ROWS || column < 1 || column > MAX_SHEET_COLUMNS)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: dòng %1, cột %2").arg(row).arg(column));
    // The edit stores the name the lookup returned, not the caller's spelling.
    const QString name = _editor.find_sheet(sheet);
    if (name.isEmpty())
        throw ValidationError(QStringLiteral("Không tìm thấy sheet \"%1\" trong biểu mẫu.").arg(sheet));
    _edits.append({name, row, column, value});
}

QString TemplateFiller::save(const QString& output_path) const {
    WorkbookEditor filled = _editor;
    // Edits run in the order they were set, so the later of two values for one cell wins.
    for (const Edit& edit : _edits)
        filled.set_value(edit.sheet, edit.row, edit.column, edit.value);
    return filled.save(output_path);
}
