#include "reports/workbook_reader.h"

#include "core/date_time.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>

namespace {

constexpr qint64 MS_PER_DAY = 86400000;

QString invalid_workbook_message(const QString& path) {
    return QStringLiteral("File Excel không hợp lệ hoặc bị hỏng: %1").arg(QFileInfo(path).fileName());
}

// A name that would land outside the folder the archive is unpacked into.
bool leaves_archive(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return true;
    if (name.size() >= 2 && name[1] == u':')
        return true;
    for (const QString& part : name.split(u'/')) {
        if (part == u"..")
            return true;
    }
    return false;
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool is_builtin_date_format(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

// A plain integer without a decimal point or exponent stays whole.
Value number_value(const QString& text) {
    bool ok = false;
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E')) {
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
    }
    const double number = text.toDouble(&ok);
    if (!ok)
        return text;
    return number;
}

// The text of an inline string or a shared-string item: every run's text,
// without the phonetic guides.
QString read_string_item(QXmlStreamReader& xml) {
    QString text;
    const QString item = xml.name().toString();
    int skip_depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (skip_depth > 0 || xml.name() == u"rPh") {
                ++skip_depth;
            } else if (xml.name() == u"t") {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (skip_depth > 0)
                --skip_depth;
            else if (xml.name() == item)
                break;
        }
    }
    return text;
}

const QString OFFICE_DOCUMENT_TYPE = QStringLiteral("/officeDocument");

QString folder_of(const QString& part) {
    const int slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

QString rels_path_for(const QString& part) {
    const QString folder = folder_of(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

QString resolve_target(const QString& source_folder, const QString& target) {
    QString resolved =
        target.startsWith(u'/')
            ? target.mid(1)
            : QDir::cleanPath(source_folder.isEmpty() ? target : source_folder + u'/' + target);
    if (resolved.startsWith(QStringLiteral("../")) || resolved == u".." || leaves_archive(resolved))
        throw ValidationError(QStringLiteral("File Excel chứa đường dẫn không hợp lệ: %1").arg(target));
    return resolved;
}

struct Relationship {
    QString id;
    QString type;
    QString target;  // resolved to an archive path
};

QList<Relationship> read_relationships(const QMap<QString, QByteArray>& entries, const QString& rels_path,
                                       const QString& source_folder) {
    QList<Relationship> result;
    if (!entries.contains(rels_path))
        return result;
    QXmlStreamReader xml(entries.value(rels_path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const auto attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0)
            continue;
        result.append({attributes.value(QLatin1String("Id")).toString(),
                       attributes.value(QLatin1String("Type")).toString(),
                       resolve_target(source_folder, attributes.value(QLatin1String("Target")).toString())});
    }
    if (xml.hasError())
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: %1").arg(rels_path));
    return result;
}

bool xml_true(QStringView text) {
    return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0;
}

}  // namespace

XlsxWorkbookParts read_workbook_parts(const QMap<QString, QByteArray>& entries) {
    XlsxWorkbookParts parts;
    for (const Relationship& rel : read_relationships(entries, QStringLiteral("_rels/.rels"), QString())) {
        if (rel.type.endsWith(OFFICE_DOCUMENT_TYPE)) {
            parts.workbook_path = rel.target;
            break;
        }
    }
    if (parts.workbook_path.isEmpty())
        parts.workbook_path = QStringLiteral("xl/workbook.xml");
    if (!entries.contains(parts.workbook_path))
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: thiếu %1").arg(parts.workbook_path));

    parts.workbook_rels_path = rels_path_for(parts.workbook_path);
    const QString folder = folder_of(parts.workbook_path);
    QMap<QString, Relationship> by_id;
    for (const Relationship& rel : read_relationships(entries, parts.workbook_rels_path, folder)) {
        by_id.insert(rel.id, rel);
        if (rel.type.endsWith(QStringLiteral("/sharedStrings")))
            parts.shared_strings_path = rel.target;
        else if (rel.type.endsWith(QStringLiteral("/styles")))
            parts.styles_path = rel.target;
    }

    // The active tab counts every kind of sheet; `sheets` keeps worksheets only.
    int active_tab = 0;
    int tab = 0;
    QXmlStreamReader xml(entries.value(parts.workbook_path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            parts.date1904 = xml_true(xml.attributes().value(QLatin1String("date1904")));
        } else if (xml.name() == u"workbookView") {
            active_tab = xml.attributes().value(QLatin1String("activeTab")).toInt();
        } else if (xml.name() == u"sheet") {
            const int this_tab = tab++;
            QString id;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                    id = attribute.value().toString();
            }
            const auto rel = by_id.find(id);
            if (rel == by_id.end() || !rel->type.endsWith(QStringLiteral("/worksheet")))
                continue;
            if (this_tab == active_tab)
                parts.active_sheet = int(parts.sheets.size());
            parts.sheets.append({xml.attributes().value(QLatin1String("name")).toString(), rel->target});
        }
    }
    if (xml.hasError())
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: %1").arg(parts.workbook_path));
    return parts;
}

QList<ArchiveEntry> read_xlsx_archive(const QString& path, const ArchiveLimits& limits) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        throw FileError(QStringLiteral("Không thể mở file Excel: %1").arg(path),
                        info.exists() && !info.isReadable());

    int error_code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error_code));
    if (!archive) {
        if (error_code == ZIP_ER_OPEN || error_code == ZIP_ER_READ)
            throw FileError(QStringLiteral("Không thể mở file Excel: %1").arg(path));
        throw ValidationError(invalid_workbook_message(path));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        throw ValidationError(invalid_workbook_message(path));
    if (count > limits.max_entries)
        throw ValidationError(
            QStringLiteral("File Excel có quá nhiều thành phần, không thể đọc: %1").arg(info.fileName()));

    // The sizes in the central directory are checked before anything is
    // unpacked; the reading below then holds every entry to its claimed size,
    // since the directory may lie.
    QList<zip_stat_t> stats;
    qint64 declared_total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
            throw ValidationError(invalid_workbook_message(path));
        const QString name = QString::fromUtf8(stat.name);
        if (leaves_archive(name))
            throw ValidationError(QStringLiteral("File Excel chứa đường dẫn không hợp lệ: %1").arg(name));
        declared_total += qint64(stat.size);
        if (stat.size > zip_uint64_t(limits.max_total_bytes) || declared_total > limits.max_total_bytes)
            throw ValidationError(
                QStringLiteral("File Excel quá lớn khi giải nén, không thể đọc: %1").arg(info.fileName()));
        stats.append(stat);
    }

    QList<ArchiveEntry> entries;
    QSet<QString> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_stat_t& stat = stats[i];
        ArchiveEntry entry;
        entry.name = QString::fromUtf8(stat.name);
        if (entry.name.endsWith(u'/'))
            continue;  // a folder entry holds nothing
        if (seen.contains(entry.name))
            throw ValidationError(invalid_workbook_message(path));
        seen.insert(entry.name);

        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file)
            throw ValidationError(invalid_workbook_message(path));
        const qint64 expected = qint64(stat.size);
        entry.data.resize(expected);
        qint64 filled = 0;
        while (filled < expected) {
            const zip_int64_t got =
                zip_fread(file.get(), entry.data.data() + filled, zip_uint64_t(expected - filled));
            if (got < 0)
                throw ValidationError(invalid_workbook_message(path));
            if (got == 0)
                break;
            filled += got;
        }
        char extra = 0;
        if (filled != expected || zip_fread(file.get(), &extra, 1) != 0)
            throw ValidationError(invalid_workbook_message(path));
        entries.append(std::move(entry));
    }
    return entries;
}

std::optional<std::pair<int, int>> parse_cell_reference(const QString& reference) {
    static const QRegularExpression pattern(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const auto match = pattern.match(reference.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    int column = 0;
    for (const QChar c : match.captured(1).toUpper())
        column = column * 26 + (c.unicode() - 'A' + 1);
    const int row = match.captured(2).toInt();
    if (row < 1 || row > MAX_SHEET_ROWS || column > MAX_SHEET_COLUMNS)
        return std::nullopt;
    return std::make_pair(row, column);
}

QString column_letters(int column) {
    QString letters;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

DateTime excel_serial_to_datetime(double serial, bool date1904) {
    if (!is_excel_date_serial(serial))
        throw ValidationError(QStringLiteral("Giá trị ngày trong file Excel không hợp lệ: %1").arg(serial));
    qint64 base_days;
    if (date1904) {
        base_days = days_from_civil(1904, 1, 1);
    } else {
        // Day 60 is 29 February 1900, a day that never was; the days before
        // it count from one day later. A time alone (below 1) keeps the
        // epoch day.
        base_days = days_from_civil(1899, 12, 30);
        if (serial >= 1 && serial < 60)
            serial += 1;
    }
    return DateTime(base_days * MS_PER_DAY + qint64(std::llround(serial * double(MS_PER_DAY))));
}

bool is_excel_date_serial(double serial) {
    // Day 0 to 31/12/9999, the last day a sheet can show.
    return std::isfinite(serial) && serial >= 0 && serial < 2958466;
}

double datetime_to_excel_serial(const DateTime& value, bool date1904) {
    const qint64 base_days = date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    double serial = double(value.msecs() - base_days * MS_PER_DAY) / double(MS_PER_DAY);
    if (!date1904 && serial >= 1 && serial < 61)
        serial -= 1;
    return serial;
}

bool is_date_number_format(int format_id, const QString& format_code) {
    if (is_builtin_date_format(format_id))
        return true;
    if (format_code.isEmpty())
        return false;
    // Quoted text, escaped characters and bracketed parts ([Red], [$-409])
    // carry no date letters; elapsed-time brackets ([h], [mm]) do.
    static const QRegularExpression elapsed(QStringLiteral("\\[(h+|m+|s+)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (elapsed.match(format_code).hasMatch())
        return true;
    static const QRegularExpression noise(QStringLiteral("\"[^\"]*\"|\\\\.|\\[[^\\]]*\\]|_.|\\*."));
    QString code = format_code;
    code.remove(noise);
    // Only the first section (positive numbers) decides.
    code = code.section(u';', 0, 0);
    if (code.compare(u"General", Qt::CaseInsensitive) == 0)
        return false;
    static const QRegularExpression date_letters(QStringLiteral("[dmyhsDMYHS]"));
    return date_letters.match(code).hasMatch();
}

Value WorkbookSheet::cell(int row, int column) const {
    return _cells.value({row, column});
}

Value WorkbookSheet::cell(const QString& reference) const {
    const auto position = parse_cell_reference(reference);
    return position ? cell(position->first, position->second) : Value();
}

QList<QList<Value>> WorkbookSheet::rows() const {
    // The grid runs to the last row and column that hold anything: one cell
    // far away would make it billions of values.
    if (qint64(_max_row) * qint64(_max_column) > MAX_GRID_VALUES)
        throw ValidationError(QStringLiteral("Trang \"%1\" quá lớn để đọc: ô cuối ở %2%3.")
                                  .arg(name, column_letters(_max_column), QString::number(_max_row)));
    QList<QList<Value>> result;
    result.reserve(_max_row);
    for (int r = 1; r <= _max_row; ++r) {
        QList<Value> row;
        row.reserve(_max_column);
        for (int c = 1; c <= _max_column; ++c)
            row.append(cell(r, c));
        result.append(std::move(row));
    }
    return result;
}

WorkbookReader::WorkbookReader(const QString& path, const ArchiveLimits& limits) {
    const QList<ArchiveEntry> archive = read_xlsx_archive(path, limits);
    QMap<QString, QByteArray> entries;
    for (const ArchiveEntry& entry : archive)
        entries.insert(entry.name, entry.data);

    XlsxWorkbookParts parts;
    try {
        parts = read_workbook_parts(entries);
    } catch (const ValidationError&) {
        throw ValidationError(invalid_workbook_message(path));
    }
    _date1904 = parts.date1904;
    _active_sheet = parts.active_sheet;

    // Shared strings.
    QStringList shared_strings;
    if (!parts.shared_strings_path.isEmpty() && entries.contains(parts.shared_strings_path)) {
        QXmlStreamReader xml(entries.value(parts.shared_strings_path));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                shared_strings.append(read_string_item(xml));
        }
        if (xml.hasError())
            throw ValidationError(invalid_workbook_message(path));
    }

    // Which cell styles show numbers as dates.
    QList<bool> date_styles;
    if (!parts.styles_path.isEmpty() && entries.contains(parts.styles_path)) {
        QMap<int, QString> custom_formats;
        QXmlStreamReader xml(entries.value(parts.styles_path));
        bool in_cell_xfs = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"numFmt") {
                    custom_formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                          xml.attributes().value(QLatin1String("formatCode")).toString());
                } else if (xml.name() == u"cellXfs") {
                    in_cell_xfs = true;
                } else if (in_cell_xfs && xml.name() == u"xf") {
                    const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                    date_styles.append(is_date_number_format(id, custom_formats.value(id)));
                    xml.skipCurrentElement();
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                in_cell_xfs = false;
            }
        }
        if (xml.hasError())
            throw ValidationError(invalid_workbook_message(path));
    }

    for (const XlsxSheetPart& part : parts.sheets) {
        WorkbookSheet sheet;
        sheet.name = part.name;
        if (!entries.contains(part.path))
            throw ValidationError(invalid_workbook_message(path));
        QXmlStreamReader xml(entries.value(part.path));
        int current_row = 0;
        int current_column = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                const auto r = xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                current_row = r.isEmpty() ? current_row + 1 : r.toInt(&ok);
                if (!ok || current_row < 1 || current_row > MAX_SHEET_ROWS)
                    throw ValidationError(invalid_workbook_message(path));
                current_column = 0;
                continue;
            }
            if (xml.name() != u"c")
                continue;

            const QXmlStreamAttributes attributes = xml.attributes();
            int row = current_row;
            int column = current_column + 1;
            if (column > MAX_SHEET_COLUMNS)
                throw ValidationError(invalid_workbook_message(path));
            if (const auto ref = attributes.value(QLatin1String("r")); !ref.isEmpty()) {
                const auto position = parse_cell_reference(ref.toString());
                if (!position)
                    throw ValidationError(invalid_workbook_message(path));
                row = position->first;
                column = position->second;
            }
            current_row = row;
            current_column = column;
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.value(QLatin1String("s")).toInt();

            QString raw;
            bool has_raw = false;
            QString inline_text;
            bool has_inline = false;
            while (!xml.atEnd()) {
                const auto inner = xml.readNext();
                if (inner == QXmlStreamReader::EndElement && xml.name() == u"c")
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"v") {
                    raw = xml.readElementText();
                    has_raw = true;
                } else if (xml.name() == u"is") {
                    inline_text = read_string_item(xml);
                    has_inline = true;
                } else {
                    xml.skipCurrentElement();
                }
            }

            Value value;
            if (type == u"inlineStr") {
                if (has_inline)
                    value = inline_text;
            } else if (!has_raw || raw.isEmpty()) {
                // No value: an empty or only styled cell, or a formula never computed.
            } else if (type == u"s") {
                bool ok = false;
                const int index = raw.toInt(&ok);
                if (!ok || index < 0 || index >= shared_strings.size())
                    throw ValidationError(invalid_workbook_message(path));
                value = shared_strings[index];
            } else if (type == u"str" || type == u"e") {
                value = raw;
            } else if (type == u"b") {
                value = raw.trimmed() == u"1" || raw.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (type == u"d") {
                if (const auto parsed = DateTime::from_iso(raw.trimmed()))
                    value = *parsed;
                else
                    value = raw;
            } else {
                value = number_value(raw.trimmed());
                if (value.is_number() && style >= 0 && style < date_styles.size() && date_styles[style]) {
                    if (!is_excel_date_serial(value.as_double()))
                        throw ValidationError(
                            QStringLiteral("Ô %1%2 của trang \"%3\" không phải là ngày hợp lệ: %4")
                                .arg(column_letters(column), QString::number(row), sheet.name,
                                     raw.trimmed()));
                    value = excel_serial_to_datetime(value.as_double(), _date1904);
                }
            }
            if (!value.is_null()) {
                sheet._cells.insert({row, column}, value);
                sheet._max_row = std::max(sheet._max_row, row);
                sheet._max_column = std::max(sheet._max_column, column);
            }
        }
        if (xml.hasError())
            throw ValidationError(invalid_workbook_message(path));
        _sheets.append(std::move(sheet));
    }
}

QStringList WorkbookReader::sheet_names() const {
    QStringList names;
    for (const WorkbookSheet& sheet : _sheets)
        names.append(sheet.name);
    return names;
}

const WorkbookSheet* WorkbookReader::active_sheet() const {
    if (_sheets.isEmpty())
        return nullptr;
    return &_sheets[_active_sheet >= 0 && _active_sheet < _sheets.size() ? _active_sheet : 0];
}

const WorkbookSheet* WorkbookReader::sheet(const QString& name) const {
    for (const WorkbookSheet& s : _sheets) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}
