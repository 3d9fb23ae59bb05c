#include "reports/template_filler.h"

#include "core/errors.h"
#include "reports/output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

QString local_name(QStringView qualified) {
    const qsizetype colon = qualified.indexOf(u':');
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString();
}

// Characters that XML 1.0 cannot hold would make the part unreadable.
QString xml_safe(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        result.append(c);
    }
    return result;
}

QString number_text(const Value& value) {
    if (value.is_int())
        return QString::number(value.as_int());
    return QString::number(value.as_double(), 'g', 17);
}

// Copies tokens from the reader to the writer as they are, prefixes and
// namespace declarations included (the reader runs without namespace
// processing, so both are plain names and attributes to it).
class XmlCopier {
public:
    XmlCopier(QXmlStreamReader& in, QXmlStreamWriter& out) : _in(in), _out(out) {}

    void copy_current() {
        switch (_in.tokenType()) {
            case QXmlStreamReader::StartDocument:
                if (_in.isStandaloneDocument())
                    _out.writeStartDocument(QStringLiteral("1.0"), true);
                else
                    _out.writeStartDocument(QStringLiteral("1.0"));
                break;
            case QXmlStreamReader::StartElement:
                _out.writeStartElement(_in.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : _in.attributes())
                    _out.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                break;
            case QXmlStreamReader::EndElement:
                _out.writeEndElement();
                break;
            case QXmlStreamReader::Characters:
                if (_in.isCDATA())
                    _out.writeCDATA(_in.text().toString());
                else
                    _out.writeCharacters(_in.text().toString());
                break;
            case QXmlStreamReader::Comment:
                _out.writeComment(_in.text().toString());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                _out.writeProcessingInstruction(_in.processingInstructionTarget().toString(),
                                                _in.processingInstructionData().toString());
                break;
            case QXmlStreamReader::EntityReference:
                _out.writeEntityReference(_in.name().toString());
                break;
            default:
                break;
        }
    }

    // Copies the current start element with everything inside it.
    void copy_element() {
        int depth = 0;
        do {
            if (_in.tokenType() == QXmlStreamReader::StartElement)
                ++depth;
            if (_in.tokenType() == QXmlStreamReader::EndElement)
                --depth;
            copy_current();
            if (depth == 0)
                break;
            _in.readNext();
        } while (!_in.atEnd());
    }

private:
    QXmlStreamReader& _in;
    QXmlStreamWriter& _out;
};

void write_attributes_except(QXmlStreamWriter& out, const QXmlStreamAttributes& attributes,
                             const QStringList& dropped) {
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (!dropped.contains(attribute.qualifiedName().toString()))
            out.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
}

// Writes the content and closes a cell whose start tag (with its kept
// attributes) the caller opened, adding the type attribute first.
void write_cell_body(QXmlStreamWriter& out, const Value& value, bool date1904) {
    if (value.is_null()) {
        out.writeEndElement();
        return;
    }
    if (value.is_bool()) {
        out.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
        out.writeTextElement(QStringLiteral("v"),
                             value.as_bool() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (value.is_number()) {
        out.writeTextElement(QStringLiteral("v"), number_text(value));
    } else if (value.is_date_time()) {
        out.writeTextElement(
            QStringLiteral("v"),
            QString::number(datetime_to_excel_serial(value.as_date_time(), date1904), 'g', 17));
    } else {
        const QString text = xml_safe(value.text());
        out.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
        out.writeStartElement(QStringLiteral("is"));
        out.writeStartElement(QStringLiteral("t"));
        if (text != text.trimmed())
            out.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        out.writeCharacters(text);
        out.writeEndElement();
        out.writeEndElement();
    }
    out.writeEndElement();
}

void write_new_cell(QXmlStreamWriter& out, int row, int column, const QString& style, const Value& value,
                    bool date1904) {
    out.writeStartElement(QStringLiteral("c"));
    out.writeAttribute(QStringLiteral("r"), column_letters(column) + QString::number(row));
    if (!style.isEmpty())
        out.writeAttribute(QStringLiteral("s"), style);
    write_cell_body(out, value, date1904);
}

QString invalid_template(const QString& part) {
    return QStringLiteral("Biểu mẫu Excel không hợp lệ: %1").arg(part);
}

QByteArray fill_sheet(const QByteArray& xml_data, const QString& part, QMap<int, QMap<int, Value>> edits,
                      bool date1904) {
    int min_row = INT_MAX, max_row = 0, min_col = INT_MAX, max_col = 0;
    for (auto row = edits.cbegin(); row != edits.cend(); ++row) {
        min_row = std::min(min_row, row.key());
        max_row = std::max(max_row, row.key());
        min_col = std::min(min_col, row->firstKey());
        max_col = std::max(max_col, row->lastKey());
    }

    QXmlStreamReader in(xml_data);
    in.setNamespaceProcessing(false);
    QByteArray result;
    QXmlStreamWriter out(&result);
    XmlCopier copier(in, out);

    auto write_new_row = [&](int row, const QMap<int, Value>& cells) {
        out.writeStartElement(QStringLiteral("row"));
        out.writeAttribute(QStringLiteral("r"), QString::number(row));
        for (auto cell = cells.cbegin(); cell != cells.cend(); ++cell)
            write_new_cell(out, row, cell.key(), QString(), cell.value(), date1904);
        out.writeEndElement();
    };
    auto flush_rows_before = [&](int limit) {
        while (!edits.isEmpty() && edits.firstKey() < limit) {
            write_new_row(edits.firstKey(), edits.first());
            edits.erase(edits.begin());
        }
    };

    bool in_sheet_data = false;
    bool in_row = false;
    int current_row = 0;
    int current_column = 0;
    QString row_style;
    QMap<int, Value> row_edits;
    auto flush_cells_before = [&](int limit) {
        while (!row_edits.isEmpty() && row_edits.firstKey() < limit) {
            write_new_cell(out, current_row, row_edits.firstKey(), row_style, row_edits.first(), date1904);
            row_edits.erase(row_edits.begin());
        }
    };

    while (!in.atEnd()) {
        const auto token = in.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = local_name(in.qualifiedName());
            const QXmlStreamAttributes attributes = in.attributes();
            if (name == u"dimension" && !in_sheet_data && max_row > 0) {
                // The used range grows to cover every cell that was set.
                const QStringList ends = attributes.value(QLatin1String("ref")).toString().split(u':');
                for (const QString& end : ends) {
                    if (const auto position = parse_cell_reference(end)) {
                        min_row = std::min(min_row, position->first);
                        max_row = std::max(max_row, position->first);
                        min_col = std::min(min_col, position->second);
                        max_col = std::max(max_col, position->second);
                    }
                }
                out.writeStartElement(in.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : attributes) {
                    if (attribute.qualifiedName() == u"ref")
                        out.writeAttribute(QStringLiteral("ref"),
                                           column_letters(min_col) + QString::number(min_row) + u':' +
                                               column_letters(max_col) + QString::number(max_row));
                    else
                        out.writeAttribute(attribute.qualifiedName().toString(),
                                           attribute.value().toString());
                }
                in.skipCurrentElement();
                out.writeEndElement();
            } else if (name == u"sheetData") {
                in_sheet_data = true;
                copier.copy_current();
            } else if (in_sheet_data && !in_row && name == u"row") {
                const auto r = attributes.value(QLatin1String("r"));
                current_row = r.isEmpty() ? current_row + 1 : r.toInt();
                current_column = 0;
                flush_rows_before(current_row);
                row_edits = edits.take(current_row);
                const auto custom = attributes.value(QLatin1String("customFormat"));
                row_style = (custom == u"1" || custom == u"true")
                                ? attributes.value(QLatin1String("s")).toString()
                                : QString();
                in_row = true;
                out.writeStartElement(in.qualifiedName().toString());
                // The span hint would no longer cover cells added to the row.
                write_attributes_except(
                    out, attributes,
                    row_edits.isEmpty() ? QStringList() : QStringList{QStringLiteral("spans")});
            } else if (in_row && name == u"c") {
                int column = current_column + 1;
                if (const auto ref = attributes.value(QLatin1String("r")); !ref.isEmpty()) {
                    const auto position = parse_cell_reference(ref.toString());
                    if (!position)
                        throw ValidationError(invalid_template(part));
                    column = position->second;
                }
                current_column = column;
                flush_cells_before(column);
                if (!row_edits.contains(column)) {
                    copier.copy_element();
                    continue;
                }
                // The old content goes; a formula that other cells share
                // through this one cannot go without breaking them.
                int depth = 1;
                while (depth > 0 && !in.atEnd()) {
                    const auto inner = in.readNext();
                    if (inner == QXmlStreamReader::StartElement) {
                        ++depth;
                        if (local_name(in.qualifiedName()) == u"f") {
                            const QString ref = in.attributes().value(QLatin1String("ref")).toString();
                            if (!ref.isEmpty() && ref.contains(u':'))
                                throw ValidationError(
                                    QStringLiteral(
                                        "Không thể ghi đè ô %1: ô này giữ công thức dùng chung cho %2.")
                                        .arg(column_letters(column) + QString::number(current_row), ref));
                        }
                    } else if (inner == QXmlStreamReader::EndElement) {
                        --depth;
                    }
                }
                out.writeStartElement(in.qualifiedName().toString());
                write_attributes_except(out, attributes,
                                        {QStringLiteral("t"), QStringLiteral("cm"), QStringLiteral("vm")});
                write_cell_body(out, row_edits.take(column), date1904);
            } else {
                copier.copy_current();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = local_name(in.qualifiedName());
            if (in_row && name == u"row") {
                flush_cells_before(INT_MAX);
                in_row = false;
            } else if (in_sheet_data && name == u"sheetData") {
                flush_rows_before(INT_MAX);
                in_sheet_data = false;
            }
            copier.copy_current();
        } else {
            copier.copy_current();
        }
    }
    if (in.hasError())
        throw ValidationError(invalid_template(part));
    return result;
}

// Copies an XML part with one change made by `edit` at each start element;
// `edit` returns true when it wrote the element itself (and consumed it).
template <typename Edit>
QByteArray rewrite_part(const QByteArray& data, const QString& part, Edit edit) {
    QXmlStreamReader in(data);
    in.setNamespaceProcessing(false);
    QByteArray result;
    QXmlStreamWriter out(&result);
    XmlCopier copier(in, out);
    while (!in.atEnd()) {
        in.readNext();
        if (in.tokenType() == QXmlStreamReader::StartElement && edit(in, out, copier))
            continue;
        if (in.tokenType() == QXmlStreamReader::EndElement && edit(in, out, copier))
            continue;
        copier.copy_current();
    }
    if (in.hasError())
        throw ValidationError(invalid_template(part));
    return result;
}

// Elements of a workbook part that come after calcPr, in schema order.
const QStringList AFTER_CALC_PR = {
    QStringLiteral("oleSize"),        QStringLiteral("customWorkbookViews"), QStringLiteral("pivotCaches"),
    QStringLiteral("smartTagPr"),     QStringLiteral("smartTagTypes"),       QStringLiteral("webPublishing"),
    QStringLiteral("fileRecoveryPr"), QStringLiteral("webPublishObjects"),   QStringLiteral("extLst"),
};

// Asks the spreadsheet program to recompute every formula on opening, so the
// template's totals follow the values that were set.
QByteArray recalculate_on_load(const QByteArray& data, const QString& part) {
    bool done = false;
    int depth = 0;
    return rewrite_part(data, part, [&](QXmlStreamReader& in, QXmlStreamWriter& out, XmlCopier&) {
        const QString name = local_name(in.qualifiedName());
        if (in.tokenType() == QXmlStreamReader::StartElement) {
            ++depth;
            if (name == u"calcPr" && depth == 2) {
                out.writeStartElement(in.qualifiedName().toString());
                write_attributes_except(out, in.attributes(), {QStringLiteral("fullCalcOnLoad")});
                out.writeAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
                done = true;
                return true;  // its end tag is copied as usual
            }
            if (!done && depth == 2 && AFTER_CALC_PR.contains(name)) {
                out.writeEmptyElement(QStringLiteral("calcPr"));
                out.writeAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
                done = true;
            }
            return false;
        }
        --depth;
        if (!done && depth == 0) {
            out.writeEmptyElement(QStringLiteral("calcPr"));
            out.writeAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
            done = true;
        }
        return false;
    });
}

// Drops elements whose attribute ends with the given text (a relationship to
// the calculation chain, or its content-type entry).
QByteArray drop_elements(const QByteArray& data, const QString& part, const QString& element,
                         const QString& attribute, const QString& suffix) {
    return rewrite_part(data, part, [&](QXmlStreamReader& in, QXmlStreamWriter&, XmlCopier&) {
        if (in.tokenType() == QXmlStreamReader::StartElement && local_name(in.qualifiedName()) == element &&
            in.attributes().value(attribute).endsWith(suffix)) {
            in.skipCurrentElement();
            return true;
        }
        return false;
    });
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

TemplateFiller::TemplateFiller(const QString& template_path, const ArchiveLimits& limits)
    : _entries(read_xlsx_archive(template_path, limits)) {
    QMap<QString, QByteArray> entries;
    for (const ArchiveEntry& entry : _entries)
        entries.insert(entry.name, entry.data);
    try {
        _parts = read_workbook_parts(entries);
    } catch (const ValidationError&) {
        throw ValidationError(invalid_template(QFileInfo(template_path).fileName()));
    }
}

QStringList TemplateFiller::sheet_names() const {
    QStringList names;
    for (const XlsxSheetPart& sheet : _parts.sheets)
        names.append(sheet.name);
    return names;
}

QString TemplateFiller::sheet_path(const QString& sheet) const {
    for (const XlsxSheetPart& part : _parts.sheets) {
        if (part.name == sheet)
            return part.path;
    }
    throw ValidationError(QStringLiteral("Không tìm thấy sheet \"%1\" trong biểu mẫu.").arg(sheet));
}

void TemplateFiller::set_value(const QString& sheet, const QString& reference, const Value& value) {
    const auto position = parse_cell_reference(reference);
    if (!position)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: %1").arg(reference));
    set_value(sheet, position->first, position->second, value);
}

void TemplateFiller::set_value(const QString& sheet, int row, int column, const Value& value) {
    if (row < 1 || row > 1048576 || column < 1 || column > 16384)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: dòng %1, cột %2").arg(row).arg(column));
    _edits[sheet_path(sheet)][row][column] = value;
}

QString TemplateFiller::save(const QString& output_path) const {
    // Every part is prepared before anything touches the disk.
    const QString calc_chain_suffix = QStringLiteral("/calcChain");
    QString calc_chain_path;
    for (const ArchiveEntry& entry : _entries) {
        if (entry.name.endsWith(QStringLiteral("calcChain.xml")))
            calc_chain_path = entry.name;
    }
    QList<ArchiveEntry> output;
    for (const ArchiveEntry& entry : _entries) {
        // The calculation chain lists formula cells; a stale one makes the
        // spreadsheet program report damage, and it is rebuilt on opening.
        if (entry.name == calc_chain_path)
            continue;
        ArchiveEntry out{entry.name, entry.data};
        if (_edits.contains(entry.name))
            out.data = fill_sheet(entry.data, entry.name, _edits.value(entry.name), _parts.date1904);
        else if (entry.name == _parts.workbook_path)
            out.data = recalculate_on_load(entry.data, entry.name);
        else if (entry.name == _parts.workbook_rels_path && !calc_chain_path.isEmpty())
            out.data = drop_elements(entry.data, entry.name, QStringLiteral("Relationship"),
                                     QStringLiteral("Type"), calc_chain_suffix);
        else if (entry.name == u"[Content_Types].xml" && !calc_chain_path.isEmpty())
            out.data = drop_elements(entry.data, entry.name, QStringLiteral("Override"),
                                     QStringLiteral("PartName"), u'/' + calc_chain_path);
        output.append(std::move(out));
    }

    ReplacingOutputFile output_file(output_path);
    const QString& temporary_path = output_file.temporary_path();

    int error_code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(temporary_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive)
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
    for (const ArchiveEntry& entry : output) {
        // The buffers stay alive in `output` until the archive is closed.
        zip_source_t* source =
            zip_source_buffer(archive.get(), entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        if (!source)
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        const zip_int64_t index = zip_file_add(archive.get(), entry.name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(archive.get()) != 0)
        throw FileError(QStringLiteral("Không thể ghi file: %1 (%2)")
                            .arg(output_path, QString::fromUtf8(zip_strerror(archive.get()))));
    archive.release();  // closed: nothing left to discard

    output_file.commit();
    return output_path;
}
