/*
 * Edits an Excel template held in memory and writes the result as a new archive. The archive's
 * entries stay as raw bytes; the workbook part, its relationships and the content types are parsed
 * up front, while a worksheet becomes a model of rows and cells the first time a call needs it.
 * Saving rebuilds the parts that have a model or a parsed tree, leaves out the calculation chain
 * and passes the other entries through unchanged. Moving rows and renaming or removing sheets send
 * formulas through one rewriter so that references follow. Row moves have to come before
 * stream_rows, whose rows are produced only during save.
 */
#include "reports/workbook_editor.h"

#include "core/errors.h"
#include "reports/output_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <zip.h>

#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

using Attributes = QList<std::pair<QString, QString>>;

// Only the first colon counts: "x:row" gives "row", and a name without a prefix comes back whole.
// Lookups by local name work whatever prefix the template binds to the spreadsheet namespace.
QString local_of(QStringView qualified) {
    const qsizetype colon = qualified.indexOf(u':');
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString();
}

QString invalid_template(const QString& part) {
    return QStringLiteral("Biểu mẫu Excel không hợp lệ: %1").arg(part);
}

// ---- XML in and out -------------------------------------------------------

// How deep a template's elements may nest. Real parts nest about ten deep;
// the walks over a part (reading, copying, writing) recurse, and one nesting
// thousands deep would exhaust the stack.
constexpr int MAX_TEMPLATE_NESTING = 64;

// The element just started, `depth` levels below the part's top (the root is 1).
XmlNode read_node(WorkbookXmlStream& stream, int depth) {
    // Tested before anything of the element is read, so level 64 still passes and level 65 throws.
    // Callers that start further down hand in their real depth, which keeps the limit the same for
    // the whole part.
    if (depth > MAX_TEMPLATE_NESTING)
        throw ValidationError(
            QStringLiteral("Biểu mẫu Excel chứa thành phần lồng nhau quá sâu, không thể đọc."));
    QXmlStreamReader& in = stream.xml();
    XmlNode node;
    // Name and attributes are copied out first, because the next call of stream.next() moves the
    // reader on to another token.
    node.name = in.qualifiedName().toString();
    for (const QXmlStreamAttribute& attribute : in.attributes())
        node.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
    // A child's own end tag is consumed by the recursive call, so the EndElement that ends this
    // loop belongs to the element being read. Malformed input also ends the loop, through atEnd;
    // the caller has to ask the reader for an error afterwards.
    while (!in.atEnd()) {
        const auto token = stream.next();
        if (token == QXmlStreamReader::StartElement)
            node.children.push_back(read_node(stream, depth + 1));
        else if (token == QXmlStreamReader::Characters)
            node.text += in.text();
        else if (token == QXmlStreamReader::EndElement)
            break;
    }
    // Blank text between child elements is only indentation and is dropped, otherwise write_node
    // would put it back in front of the children. A leaf keeps its blanks, since a text element
    // holding a single space is real content.
    if (!node.children.empty() && node.text.trimmed().isEmpty())
        node.text.clear();
    return node;
}

// A part held in memory as a device for the XML stream; the data is shared, not copied.
std::unique_ptr<QBuffer> part_device(const QByteArray& data) {
    // The stream reads from this device through a bare pointer, so the device has to live longer
    // than the stream. Both callers declare it first, which makes it the last of the two to be
    // destroyed.
    auto device = std::make_unique<QBuffer>();
    device->setData(data);
    device->open(QIODevice::ReadOnly);
    return device;
}

// Builds the tree of the first element met and returns at its end tag. Empty data, as entry_data
// gives for a missing entry, yields no element and ends in the same ValidationError as malformed
// XML; `part` serves only for the message.
XmlNode parse_xml(const QByteArray& data, const QString& part) {
    const std::unique_ptr<QBuffer> device = part_device(data);
    WorkbookXmlStream stream(device.get());
    QXmlStreamReader& in = stream.xml();
    // Without namespace processing the reader reports names as written, such as "x:row", and lists
    // xmlns declarations among the ordinary attributes. Both then survive being parsed and written
    // out again.
    in.setNamespaceProcessing(false);
    while (!in.atEnd()) {
        if (stream.next() == QXmlStreamReader::StartElement) {
            XmlNode root = read_node(stream, 1);
            // read_node stops quietly when the reader fails, so a truncated tree is caught here
            // instead of being returned.
            if (in.hasError())
                break;
            return root;
        }
    }
    throw ValidationError(invalid_template(part));
}

// Characters that XML 1.0 cannot hold would make the part unreadable.
QString xml_safe(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. Any other one is left out without a replacement: "A", 0x01, "B" becomes "AB".
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        result.append(c);
    }
    return result;
}

// Escapes for either element text or an attribute value in double quotes. A parser turns a literal
// tab or line feed inside an attribute into a space, so there they are written as character
// references; in text they can stand as they are.
void append_escaped(QString& out, QStringView text, bool attribute) {
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                attribute ? out += u"&quot;" : out += c;
                break;
            case u'\n':
                attribute ? out += u"&#10;" : out += c;
                break;
            case u'\r':
                // Escaped in text as well, because an XML parser turns a literal carriage return
                // into a line feed on reading.
                out += u"&#13;";
                break;
            case u'\t':
                attribute ? out += u"&#9;" : out += c;
                break;
            default:
                out += c;
        }
    }
}

// Leaves the tag open: the caller adds ">" when content follows or "/>" when there is none.
void append_start(QString& out, const QString& name, const Attributes& attributes) {
    out += u'<';
    out += name;
    for (const auto& [key, value] : attributes) {
        out += u' ';
        out += key;
        out += u"=\"";
        append_escaped(out, value, true);
        out += u'"';
    }
}

// Writes a node and, by recursion, all below it. The text goes ahead of the children, and a node
// with neither is closed in short form. read_node's nesting limit is what bounds this recursion
// for trees that come from a template.
void write_node(QString& out, const XmlNode& node) {
    append_start(out, node.name, node.attributes);
    if (node.children.empty() && node.text.isEmpty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    append_escaped(out, node.text, false);
    for (const XmlNode& child : node.children)
        write_node(out, child);
    out += u"</";
    out += node.name;
    out += u'>';
}

const QString XML_DECLARATION =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");

// The declaration names UTF-8, so the string has to leave here through toUtf8 and no other
// encoding.
QByteArray serialize(const XmlNode& root) {
    QString out = XML_DECLARATION;
    write_node(out, root);
    return out.toUtf8();
}

// Finds an attribute with or without a prefix: asked for "id", it accepts "id" and "r:id", since
// the character before the last two is a colon. Declarations such as "xmlns:r" are passed over, or
// asking for "r" could return a namespace address. A missing attribute and an empty one both give
// an empty string; has_attribute tells them apart.
QString attribute_of(const Attributes& attributes, QStringView local) {
    for (const auto& [key, value] : attributes) {
        if (key == local || (key.endsWith(local) && key.size() > local.size() &&
                             key.at(key.size() - local.size() - 1) == u':' && !key.startsWith(u"xmlns")))
            return value;
    }
    return {};
}

// Compares the full name, prefix included, unlike the lookup above. An existing attribute keeps
// its place in the list; a new one goes to the end.
void set_attribute_in(Attributes& attributes, const QString& qualified, const QString& value) {
    for (auto& [key, existing] : attributes) {
        if (key == qualified) {
            existing = value;
            return;
        }
    }
    attributes.append({qualified, value});
}

// Goes by the local name, so the attribute is removed whatever prefix it carries, and so is every
// repeat of it.
void remove_attribute_in(Attributes& attributes, QStringView local) {
    attributes.removeIf([&](const std::pair<QString, QString>& a) { return local_of(a.first) == local; });
}

// The colon is part of the result, "x:" for "x:worksheet" and empty for "worksheet", so that
// callers can put it straight in front of a local name.
QString prefix_of(const QString& qualified) {
    const qsizetype colon = qualified.indexOf(u':');
    return colon < 0 ? QString() : qualified.left(colon + 1);
}

// ---- References -------------------------------------------------------------

struct Range {
    // Corners are 1-based and inclusive, with r1 <= r2 and c1 <= c2. parse_range puts them in that
    // order; code that fills a Range by hand has to do the same, because overlaps and the equality
    // test rely on it.
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    // Both ends count as part of a range, so A1:A2 and A2:A3 overlap in row 2 (1 <= 3 and 2 <= 2),
    // while A1:A2 and A3:A4 do not.
    bool overlaps(const Range& o) const { return r1 <= o.r2 && o.r1 <= r2 && c1 <= o.c2 && o.c1 <= c2; }
    bool operator==(const Range&) const = default;
};

// Takes "B3:A1" as well as "A1:B3" and yields rows 1 to 3, columns 1 to 2 for both. For a single
// cell the first and last piece of the split are the same text, which makes a range of one cell.
// Anything else gives no value, and each caller decides whether that is an error.
std::optional<Range> parse_range(const QString& text) {
    const QStringList ends = text.split(u':');
    if (ends.size() > 2 || ends.isEmpty())
        return std::nullopt;
    const auto a = parse_cell_reference(ends.first());
    const auto b = parse_cell_reference(ends.last());
    if (!a || !b)
        return std::nullopt;
    return Range{std::min(a->first, b->first), std::min(a->second, b->second), std::max(a->first, b->first),
                 std::max(a->second, b->second)};
}

// A range of one cell is written without a colon, "C5" and not "C5:C5".
QString range_text(const Range& range) {
    if (range.r1 == range.r2 && range.c1 == range.c2)
        return cell_name(range.r1, range.c1);
    return cell_name(range.r1, range.c1) + u':' + cell_name(range.r2, range.c2);
}

// Meant for ranges given by the caller of the editor, where unreadable text is an error. Ranges
// found inside the template go through parse_range instead, so odd ones can be left as they stand.
Range range_or_throw(const QString& text) {
    const auto range = parse_range(text);
    if (!range)
        throw ValidationError(QStringLiteral("Vùng ô không hợp lệ: %1").arg(text));
    return *range;
}

// How rows move: `delta` rows inserted before row `at`, or (when deleting)
// rows at..at-delta-1 removed.
struct RowShift {
    int at = 0;
    // Positive for an insertion and negative for a deletion, in step with `deleting`. With at 5
    // and delta -2, rows 5 and 6 go.
    int delta = 0;
    bool deleting = false;
    // Cell ranges ending on the row above the insertion take the new rows,
    // as when they were inserted inside them.
    bool grow_above = false;

    // New number of a row, or nothing when the row itself is deleted. Inserting 3 rows before row
    // 5 leaves row 4 alone and makes row 5 row 8; deleting rows 5 and 6 drops those two and makes
    // row 7 row 5.
    std::optional<int> row(int r) const {
        if (r < at)
            return r;
        if (!deleting)
            return r + delta;
        if (r >= at - delta)
            return r + delta;
        return std::nullopt;
    }
    // A range keeps what remains of it; nothing when all of it went.
    std::optional<std::pair<int, int>> span(int a, int b, bool may_grow = false) const {
        // Each end moves on its own, so an insertion inside a range widens it. With 2 rows
        // inserted before row 5, 3..6 becomes 3..8 and 5..6 becomes 7..8. A range 2..4 ends just
        // above and stays, unless both the caller and grow_above allow growth; then it becomes
        // 2..6.
        if (!deleting)
            return std::pair{a >= at ? a + delta : a,
                             b >= at || (may_grow && grow_above && b == at - 1) ? b + delta : b};
        const int end = at - delta;  // first row after the deleted ones
        if (a >= at && b < end)
            return std::nullopt;
        // An end that lay in the deleted rows is pulled to the nearest row that remains. Deleting
        // rows 5 to 7 makes `end` 8: 3..6 shrinks to 3..4, and 6..10 becomes 5..7, its start at
        // the first row that moved up and its end three rows higher.
        const int na = a < at ? a : (a >= end ? a + delta : at);
        const int nb = b < at ? b : (b >= end ? b + delta : at - 1);
        return std::pair{na, nb};
    }
};

// Columns pass through untouched, as only rows are ever moved here.
std::optional<Range> shift_range(const Range& range, const RowShift& shift, bool may_grow) {
    const auto rows = shift.span(range.r1, range.r2, may_grow);
    if (!rows)
        return std::nullopt;
    return Range{rows->first, range.c1, rows->second, range.c2};
}

// A list of ranges separated by spaces, as conditional formats and
// validations name the cells they apply to.
QString shift_sqref(const QString& sqref, const RowShift& shift, bool may_grow) {
    // Pieces that cannot be read as a range are kept as written, and pieces whose rows were all
    // deleted disappear. An empty result therefore means that nothing is left to apply to, and
    // callers drop the element on that sign. Deleting rows 5 to 7 turns "A1:A3 C7" into "A1:A3".
    QStringList kept;
    for (const QString& part : sqref.split(u' ', Qt::SkipEmptyParts)) {
        const auto range = parse_range(part);
        if (!range) {
            kept.append(part);
            continue;
        }
        if (const auto moved = shift_range(*range, shift, may_grow))
            kept.append(range_text(*moved));
    }
    return kept.join(u' ');
}

// The characters that make up one word of a formula: a cell, a name, a function or an unquoted
// sheet name. Letters beyond ASCII count, so a sheet name with accents stays in one piece.
bool is_ref_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'$' || c == u'\\';
}

// Key for comparing sheet names and defined names without regard to case. Both sides of a
// comparison have to be folded.
QString fold(const QString& name) {
    return name.toCaseFolded();
}

// A sheet name as a formula writes it before "!".
QString quoted_sheet(const QString& name) {
    // Only a name of ASCII letters, digits, underscores and dots that starts with a letter or
    // underscore goes unquoted. Anything else gets apostrophes, which is always a valid way to
    // write it.
    bool plain = !name.isEmpty() && (name.at(0).isLetter() || name.at(0) == u'_');
    for (const QChar c : name)
        plain = plain && c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'.');
    // A sheet called "Q1" would read as a cell in front of the "!", so a name that parses as a
    // cell reference is quoted too.
    if (plain && parse_cell_reference(name))
        plain = false;
    if (plain)
        return name;
    QString escaped = name;
    // An apostrophe inside the quotes is written twice: Year's becomes 'Year''s'. edit_formula
    // undoes this when it reads a qualifier.
    escaped.replace(u'\'', QStringLiteral("''"));
    return u'\'' + escaped + u'\'';
}

// One end of a reference, taken apart so that the row can change while the dollar signs and the
// column stay as the formula had them.
struct CellToken {
    bool row_absolute = false;
    bool column_absolute = false;
    int row = 0;
    int column = 0;  // 0 for a whole-row reference
};

// The whole text has to be a reference, or there is no value: "$B$12" gives column 2, row 12, both
// absolute, while "AB" has no digits and fails. Bare digits are accepted as the end of a whole-row
// range, so the caller must sort out plain numbers itself.
std::optional<CellToken> parse_cell_token(QStringView text) {
    CellToken token;
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$') {
        token.column_absolute = true;
        ++i;
    }
    const qsizetype letters_start = i;
    // Up to four letters are read although three is the most a column can have, so that a fourth
    // is noticed and refused below. The value builds up in base 26 with A as 1: "AB" gives 1 * 26
    // + 2 = 28.
    while (i < text.size() && i - letters_start < 4 && text[i].isLetter() && text[i].unicode() < 128) {
        token.column = token.column * 26 + (text[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    const qsizetype letters = i - letters_start;
    if (letters > 3 || token.column > MAX_SHEET_COLUMNS)
        return std::nullopt;
    if (letters == 0 && token.column_absolute) {
        // "$5": a whole-row end
        token.row_absolute = true;
        // The dollar sign was first taken to belong to a column; without letters after it, it
        // belongs to the row.
        token.column_absolute = false;
    } else if (i < text.size() && text[i] == u'$') {
        token.row_absolute = true;
        ++i;
    }
    const qsizetype digits_start = i;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    // Leftover characters, missing digits or more than seven of them rule out a reference. The
    // length limit also keeps the conversion to int below from overflowing.
    if (i != text.size() || i == digits_start || i - digits_start > 7)
        return std::nullopt;
    token.row = text.mid(digits_start).toInt();
    if (token.row < 1 || token.row > MAX_SHEET_ROWS)
        return std::nullopt;
    return token;
}

// Inverse of parse_cell_token: puts the dollar signs back where the flags say, and writes only the
// row when the column is 0.
QString cell_token_text(const CellToken& token) {
    QString text;
    if (token.column > 0) {
        if (token.column_absolute)
            text += u'$';
        text += column_letters(token.column);
    }
    if (token.row_absolute)
        text += u'$';
    text += QString::number(token.row);
    return text;
}

// What a formula rewrite does with each reference: `sheet` is the name before
// "!" (empty without one). Returns the new qualifier (or the old) and whether
// the reference's rows are to shift.
struct FormulaEdit {
    // Asked for each word that may be a reference, with the sheet name already freed from its
    // quotes, and before it is known whether the word is a cell at all; remove_sheet relies on
    // that to notice any mention of a sheet. Calls and external references are not put to it. Left
    // unset, no row moves, as in a plain rename.
    std::function<bool(const QString& sheet, bool qualified)> shifts;
    RowShift shift;
    // Empty means that no qualifier is renamed.
    QString renamed_from;  // folded
    QString renamed_to;
};

// Copies the formula from left to right and changes only cell references and sheet qualifiers;
// strings, names, functions and numbers go through as they are. With 2 rows inserted before row 5,
// SUM(A3:A6)&"A6" becomes SUM(A3:A8)&"A6". No real parser is involved, so each branch below must
// move `i` forward.
QString edit_formula(const QString& formula, const FormulaEdit& edit) {
    QString out;
    out.reserve(formula.size() + 8);
    const qsizetype n = formula.size();
    qsizetype i = 0;
    // True from a closing bracket up to the end of the word behind it. In [1]Data!A5 the word Data
    // names a sheet of another workbook, so it is neither renamed nor shifted even when this
    // workbook has a sheet of that name.
    bool external = false;
    while (i < n) {
        const QChar c = formula[i];
        // A string literal is copied whole, so text that looks like a cell is not touched. Two
        // quotes in a row are an escaped quote and do not end it. If the closing quote is missing,
        // the rest of the formula is copied; std::min keeps the slice within the text.
        if (c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (formula[j] == u'"') {
                    if (j + 1 < n && formula[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += QStringView(formula).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            continue;
        }
        if (c == u'[') {
            // An external book or a table's column: left as written.
            int depth = 0;
            // Brackets nest, as in Table1[[#All],[Qty]], so the depth is counted and the block
            // ends where it returns to zero.
            qsizetype j = i;
            for (; j < n; ++j) {
                if (formula[j] == u'[')
                    ++depth;
                else if (formula[j] == u']' && --depth == 0)
                    break;
            }
            out += QStringView(formula).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
            external = true;
            continue;
        }
        QString sheet;
        QString qualifier_text;
        bool qualified = false;
        qsizetype body_start = i;
        // A quoted sheet name. `name` collects it with doubled apostrophes reduced to one, so that
        // it can be compared with the real name, while qualifier_text keeps the original spelling
        // for output.
        if (c == u'\'') {
            qsizetype j = i + 1;
            QString name;
            while (j < n) {
                if (formula[j] == u'\'') {
                    if (j + 1 < n && formula[j + 1] == u'\'') {
                        name += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += formula[j++];
            }
            if (j + 1 < n && formula[j + 1] == u'!') {
                sheet = name;
                qualifier_text = QStringView(formula).mid(i, j + 2 - i).toString();
                qualified = true;
                body_start = j + 2;
            } else {
                // Quotes without "!" behind them are no qualifier and are copied as they stand.
                out += QStringView(formula).mid(i, std::min(j + 1, n) - i);
                i = j + 1;
                continue;
            }
        } else if (is_ref_char(c) && (i == 0 || !is_ref_char(formula[i - 1]))) {
            // Reads a whole word. If "!" follows, the word was an unquoted sheet name and the
            // reference starts after it; if not, the word itself may be the reference and
            // body_start still points at it.
            qsizetype j = i;
            while (j < n && is_ref_char(formula[j]))
                ++j;
            if (j < n && formula[j] == u'!') {
                sheet = formula.mid(i, j - i);
                qualifier_text = formula.mid(i, j + 1 - i);
                qualified = true;
                body_start = j + 1;
            }
        } else {
            out += c;
            ++i;
            // An operator, comma or parenthesis ends the reach of a bracket before it.
            if (c != u'!' && !is_ref_char(c))
                external = false;
            continue;
        }
        // The reference body: one token, or two joined by ":".
        qsizetype j = body_start;
        while (j < n && is_ref_char(formula[j]))
            ++j;
        QString first = formula.mid(body_start, j - body_start);
        QString second;
        qsizetype end = j;
        if (j < n && formula[j] == u':') {
            qsizetype k = j + 1;
            while (k < n && is_ref_char(formula[k]))
                ++k;
            second = formula.mid(j + 1, k - j - 1);
            end = k;
        }
        // Some function names read as cells: LOG10 is column LOG, row 10. The parenthesis behind
        // the word tells them apart and keeps the digits from being shifted.
        const bool is_call = end < n && formula[end] == u'(';
        // The qualifier is renamed whatever follows it, so a defined name or a column range behind
        // the old sheet name gets the new one too.
        if (qualified && !external && !edit.renamed_from.isEmpty() && fold(sheet) == edit.renamed_from)
            qualifier_text = quoted_sheet(edit.renamed_to) + u'!';
        const bool shifting = !external && !is_call && edit.shifts && edit.shifts(sheet, qualified);
        auto a = parse_cell_token(first);
        auto b = second.isEmpty() ? std::optional<CellToken>() : parse_cell_token(second);
        if (a && a->column == 0 && !b)
            a.reset();  // a plain number, not a row reference
        if (!second.isEmpty() && !b)
            end = j;  // "A1:B" or the like: only the first part is a reference
        if (!a || (b && (a->column == 0) != (b->column == 0))) {
            // No reference here (a name, a function, a number, a column range).
            out += qualifier_text;
            // Without a readable first part only the first word is passed over, and a cell behind
            // the colon gets its own turn in the next round. A pair that mixes a whole row with a
            // cell is copied as a unit.
            const qsizetype word_end = a ? end : j;
            out += QStringView(formula).mid(body_start, word_end - body_start);
            i = word_end;
            external = false;
            continue;
        }
        if (shifting) {
            if (b) {
                // The span needs its rows in ascending order. Growth for rows inserted just below
                // is offered to cell ranges only; a whole-row range such as 2:4 has column 0 and
                // keeps its end.
                const auto rows =
                    edit.shift.span(std::min(a->row, b->row), std::max(a->row, b->row), a->column != 0);
                // All the rows of the range are gone, so the error value takes the place of the
                // reference together with its sheet qualifier.
                if (!rows) {
                    out += u"#REF!";
                    i = end;
                    continue;
                }
                // A range written backwards, such as A6:A3, keeps its direction: the lower result
                // goes to whichever end was lower before.
                if (a->row <= b->row) {
                    a->row = rows->first;
                    b->row = rows->second;
                } else {
                    a->row = rows->second;
                    b->row = rows->first;
                }
            } else {
                const auto row = edit.shift.row(a->row);
                if (!row) {
                    out += u"#REF!";
                    i = end;
                    continue;
                }
                a->row = *row;
            }
        }
        out += qualifier_text;
        out += cell_token_text(*a);
        if (b) {
            out += u':';
            out += cell_token_text(*b);
        }
        i = end;
        external = false;
    }
    return out;
}

// ---- Styles -------------------------------------------------------------------

bool flag_on(const XmlNode* node) {
    // An element without a val attribute means on, so a bare b element in a font is bold. It is
    // off when the element is missing or its val is "0" or "false".
    if (!node)
        return false;
    const QString value = node->attribute(u"val");
    return value.isEmpty() || (value != u"0" && value != u"false");
}

bool whole_number(double value) {
    // The bound lies just under 2 to the 53rd, about 9.007e15, up to which a double holds each
    // whole number exactly. The later conversion to qint64 then neither rounds nor overflows.
    // Infinity and NaN fail the first test.
    return std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15;
}

// Deleter for an archive that save has opened but not closed. An exception on the way then drops
// the archive without writing it.
struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

const QString WORKSHEET_TYPE =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
const QString WORKSHEET_CONTENT =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

// Turns a relationship target into an archive entry name. Entry names have no leading slash, so an
// absolute target only loses it; a relative one is resolved against the folder of the part that
// holds the relationship. From "xl", "../docProps/core.xml" becomes "docProps/core.xml".
QString resolve_part_target(const QString& base_dir, const QString& target) {
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(base_dir.isEmpty() ? target : base_dir + u'/' + target);
}

// A part at the top of the archive has an empty folder; callers check for that before they add a
// slash.
QString dir_of(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Relationships of a part lie in a _rels folder beside it: "xl/worksheets/sheet1.xml" leads to
// "xl/worksheets/_rels/sheet1.xml.rels".
QString rels_path_of(const QString& part) {
    const QString dir = dir_of(part);
    const QString file = part.mid(part.lastIndexOf(u'/') + 1);
    return (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

}  // namespace

// ---- XmlNode --------------------------------------------------------------------

QString XmlNode::local_name() const {
    return local_of(name);
}

QString XmlNode::attribute(QStringView local) const {
    return attribute_of(attributes, local);
}

// Tells an attribute that is present but empty from one that is missing, which attribute() cannot.
bool XmlNode::has_attribute(QStringView local) const {
    for (const auto& attribute : attributes) {
        if (local_of(attribute.first) == local && !attribute.first.startsWith(u"xmlns"))
            return true;
    }
    return false;
}

void XmlNode::set_attribute(const QString& qualified, const QString& value) {
    set_attribute_in(attributes, qualified, value);
}

void XmlNode::remove_attribute(QStringView local) {
    remove_attribute_in(attributes, local);
}

// First direct child with that local name, or null; deeper levels are not searched. The pointer
// leads into the children vector and is lost as soon as a child is added or removed.
XmlNode* XmlNode::child(QStringView local) {
    for (XmlNode& node : children) {
        if (local_of(node.name) == local)
            return &node;
    }
    return nullptr;
}

const XmlNode* XmlNode::child(QStringView local) const {
    // The search changes nothing, so the cast only lets both versions share one loop.
    return const_cast<XmlNode*>(this)->child(local);
}

// ---- The sheet model ----------------------------------------------------------

struct EditorCell {
    // The attributes as the file has them, the cell's reference and style among them. The
    // reference repeats the position under which the cell is stored, so whoever moves a cell has
    // to renew it; see set_cell_reference.
    Attributes attributes;
    std::vector<XmlNode> children;
};

// Cells are keyed by column number, so they come out in ascending order, as the format wants them.
// The row's own number is both an attribute here and the key in Sheet::rows, and the two must
// agree.
struct EditorRow {
    Attributes attributes;
    std::map<int, EditorCell> cells;
};

// The sheet is private to this file, like the types it holds; GCC only
// notices that when the file is compiled inside another.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// A worksheet cut in three: the elements ahead of sheetData, the rows, and the elements behind it.
// Only the rows and the merges are taken apart; the rest stays as generic nodes in file order, so
// elements the editor knows nothing about are carried over.
struct WorkbookEditor::Sheet {
    QString root_name;
    Attributes root_attributes;
    // Prefix of the root element with its colon, or empty. Elements the editor adds have to carry
    // it to land in the same namespace.
    QString prefix;
    std::vector<XmlNode> before;  // the elements before sheetData
    Attributes sheet_data_attributes;
    // Keyed by row number from 1. Rows the template leaves out are absent, and a row can be
    // present without any cells.
    std::map<int, EditorRow> rows;
    // A mergeCells node in this list only marks the place; its content is ignored on writing in
    // favour of `merges`.
    std::vector<XmlNode> after;
    std::vector<Range> merges;
    // Rows made only while the sheet is written (stream_rows).
    struct Streamed {
        int first = 0;
        int count = 0;
        int columns = 0;
        EditorRow pattern;
        // Called during save with the row number; entry 0 of the list is column 1. Each save calls
        // it again for all the rows, and a copied sheet holds a copy of it, so it has to give the
        // same answer every time and what it captures must outlive the last save.
        std::function<QList<Value>(int)> fill;
    };
    std::optional<Streamed> streamed;

    QString qualified(const QString& local) const { return prefix + local; }

    // Looks ahead of sheetData first, then behind it. The pointer is good until the list it points
    // into changes.
    XmlNode* element(QStringView local) {
        for (XmlNode& node : before) {
            if (node.local_name() == local)
                return &node;
        }
        for (XmlNode& node : after) {
            if (node.local_name() == local)
                return &node;
        }
        return nullptr;
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A digest of the styles part for readers. styles() builds it, and derive_style throws it away
// because the numbers it holds have then grown out of date.
struct WorkbookEditor::Styles {
    struct Font {
        QString name;
        double size = 0;
        bool bold = false;
        bool italic = false;
        QString color;
    };
    // Only formats the template declares itself, by id. Built-in ones have no entry here, so a
    // lookup gives an empty code for them.
    QMap<int, QString> formats;
    QList<Font> fonts;
    // The position in this list is the style number a cell carries; the font number in turn is a
    // position in `fonts`.
    QList<std::pair<int, int>> xfs;  // number format, font
};

// One tab of the workbook. The list of entries is in tab order and includes tabs that are not
// worksheets, because activeTab and localSheetId count those as well.
struct WorkbookEditor::SheetEntry {
    XmlNode element;  // its <sheet> in the workbook
    QString path;
    bool worksheet = false;
    // Null until load() parses the part. From then on the model is what counts and the bytes of
    // the entry are out of date.
    std::shared_ptr<Sheet> model;

    QString name() const { return element.attribute(u"name"); }
};

namespace {

using Sheet = WorkbookEditor::Sheet;

// The cell of a row, made when missing; a new cell in a row with a style takes it.
EditorCell& cell_in(EditorRow& line, int row, int column) {
    // A row without attributes has just been created by the map and still lacks its number.
    if (line.attributes.isEmpty())
        line.attributes.append({QStringLiteral("r"), QString::number(row)});
    auto it = line.cells.find(column);
    if (it != line.cells.end())
        return it->second;
    // The entry is created only after the lookup failed, so an existing cell returns above with
    // its content and style untouched.
    EditorCell& cell = line.cells[column];
    cell.attributes.append({QStringLiteral("r"), cell_name(row, column)});
    // A row's style applies to its cells only under customFormat. Cells that exist carry their own
    // style number, so a new one has to be given the row's or it would stand out as unformatted.
    const QString custom = attribute_of(line.attributes, u"customFormat");
    if (custom == u"1" || custom == u"true") {
        const QString style = attribute_of(line.attributes, u"s");
        if (!style.isEmpty())
            cell.attributes.append({QStringLiteral("s"), style});
    }
    return cell;
}

// Row `r` takes the height, style and cell styles of `pattern`; its values stay.
void apply_row_style(EditorRow& row, const EditorRow& pattern, int r) {
    Attributes attributes;
    attributes.append({QStringLiteral("r"), QString::number(r)});
    // The pattern's own number must not be copied, and its span hint may not fit the cells of this
    // row.
    for (const auto& attribute : pattern.attributes) {
        if (attribute.first != u"r" && attribute.first != u"spans")
            attributes.append(attribute);
    }
    // Replaced before the cells are visited, because cell_in takes the style of a new cell from
    // the attributes set here.
    row.attributes = std::move(attributes);
    for (const auto& [column, cell] : pattern.cells) {
        EditorCell& target = cell_in(row, r, column);
        // The pattern has the last word: where its cell has no style, the target loses its own,
        // including one that cell_in has just handed down from the row.
        const QString style = attribute_of(cell.attributes, u"s");
        if (style.isEmpty())
            remove_attribute_in(target.attributes, u"s");
        else
            set_attribute_in(target.attributes, QStringLiteral("s"), style);
    }
}

// A cell about to take new content: a formula other cells share through it
// cannot go without breaking them.
void clear_for_content(EditorCell& cell, int row, int column) {
    // Runs before anything is changed, so a refused cell keeps its content. Only a reference with
    // a colon covers further cells; a formula whose range is the cell itself may be replaced.
    for (const XmlNode& child : cell.children) {
        if (child.local_name() == u"f" && child.attribute(u"ref").contains(u':'))
            throw ValidationError(
                QStringLiteral("Không thể ghi đè ô %1: ô này giữ công thức dùng chung cho %2.")
                    .arg(cell_name(row, column), child.attribute(u"ref")));
    }
    // The type and metadata attributes described the old content and would make the new one be
    // misread. The style attribute stays, which is why a value set into a formatted cell keeps its
    // look.
    remove_attribute_in(cell.attributes, u"t");
    remove_attribute_in(cell.attributes, u"cm");
    remove_attribute_in(cell.attributes, u"vm");
    cell.children.clear();
}

XmlNode text_node(const QString& name, const QString& text) {
    XmlNode node;
    node.name = name;
    node.text = text;
    return node;
}

// The cell's content becomes the value, as WorkbookEditor::set_value says.
void put_value(EditorCell& cell, int row, int column, const Value& value, const Sheet& model, bool date1904) {
    // A null value stops after the clearing, which leaves an empty cell with its style. Dates are
    // stored as plain serial numbers and show as dates only if the cell's number format says so.
    clear_for_content(cell, row, column);
    const QString v = model.qualified(QStringLiteral("v"));
    if (value.is_null())
        return;
    if (value.is_bool()) {
        cell.attributes.append({QStringLiteral("t"), QStringLiteral("b")});
        cell.children.push_back(text_node(v, value.as_bool() ? QStringLiteral("1") : QStringLiteral("0")));
    } else if (value.is_int()) {
        cell.children.push_back(text_node(v, QString::number(value.as_int())));
    } else if (value.is_number()) {
        // Seventeen significant digits are enough for any double to be read back as the same
        // value.
        cell.children.push_back(text_node(v, QString::number(value.as_double(), 'g', 17)));
    } else if (value.is_date_time()) {
        cell.children.push_back(
            text_node(v, QString::number(datetime_to_excel_serial(value.as_date_time(), date1904), 'g', 17)));
    } else {
        // Text is stored in the cell itself instead of the shared string table, so that table
        // never has to be changed or counted again.
        const QString text = xml_safe(value.text());
        cell.attributes.append({QStringLiteral("t"), QStringLiteral("inlineStr")});
        XmlNode is;
        is.name = model.qualified(QStringLiteral("is"));
        XmlNode t = text_node(model.qualified(QStringLiteral("t")), text);
        // Without this marker a reader may strip leading and trailing blanks.
        if (text != text.trimmed())
            t.attributes.append({QStringLiteral("xml:space"), QStringLiteral("preserve")});
        is.children.push_back(std::move(t));
        cell.children.push_back(std::move(is));
    }
}

// Reads the part in one pass. Elements other than sheetData are taken whole by read_node, so the
// outer loop only ever meets the root and its direct children; rows go straight into the map
// without a tree for all of sheetData in between.
Sheet parse_sheet(const QByteArray& data, const QString& part) {
    Sheet sheet;
    const std::unique_ptr<QBuffer> device = part_device(data);
    WorkbookXmlStream stream(device.get());
    QXmlStreamReader& in = stream.xml();
    in.setNamespaceProcessing(false);
    bool root_seen = false;
    bool data_seen = false;
    while (!in.atEnd()) {
        const auto token = stream.next();
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The root is only noted, not read as a node, because its children have to be handled one
        // by one. A part nested under another prefix still works, as the prefix is taken from
        // here.
        if (!root_seen) {
            root_seen = true;
            sheet.root_name = in.qualifiedName().toString();
            sheet.prefix = prefix_of(sheet.root_name);
            for (const QXmlStreamAttribute& a : in.attributes())
                sheet.root_attributes.append({a.qualifiedName().toString(), a.value().toString()});
            continue;
        }
        // Until sheetData has been met an element belongs in front of it. Depth 2 is the level of
        // the root's children.
        if (local_of(in.qualifiedName()) != u"sheetData") {
            (data_seen ? sheet.after : sheet.before).push_back(read_node(stream, 2));
            continue;
        }
        data_seen = true;
        for (const QXmlStreamAttribute& a : in.attributes())
            sheet.sheet_data_attributes.append({a.qualifiedName().toString(), a.value().toString()});
        int current_row = 0;
        // Each row is consumed up to its end tag further down, so an EndElement seen at this level
        // closes sheetData.
        while (!in.atEnd()) {
            const auto inner = stream.next();
            if (inner == QXmlStreamReader::EndElement)
                break;
            if (inner != QXmlStreamReader::StartElement)
                continue;
            EditorRow row;
            for (const QXmlStreamAttribute& a : in.attributes())
                row.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            // The span hint would not cover cells that edits add.
            remove_attribute_in(row.attributes, u"spans");
            const QString r = attribute_of(row.attributes, u"r");
            // The row number is optional in the format; a row without one follows the row before
            // it. A number that cannot be read becomes 0 and is refused by the range check.
            current_row = r.isEmpty() ? current_row + 1 : r.toInt();
            if (current_row < 1 || current_row > MAX_SHEET_ROWS)
                throw ValidationError(invalid_template(part));
            int current_column = 0;
            while (!in.atEnd()) {
                const auto cell_token = stream.next();
                if (cell_token == QXmlStreamReader::EndElement)
                    break;
                if (cell_token != QXmlStreamReader::StartElement)
                    continue;
                // Worksheet, sheetData and row are levels 1 to 3, so a cell starts at 4. read_node
                // also takes the cell's end tag, which leaves the row's own for this loop.
                XmlNode node = read_node(stream, 4);
                int column = current_column + 1;
                if (const QString ref = node.attribute(u"r"); !ref.isEmpty()) {
                    const auto position = parse_cell_reference(ref);
                    if (!position)
                        throw ValidationError(invalid_template(part));
                    // Only the column of the reference is used; the row is the one the cell lies
                    // in. A cell without a reference takes the column after its neighbour.
                    column = position->second;
                }
                current_column = column;
                // A column named twice keeps the later cell, and a repeated row number likewise
                // keeps the later row.
                row.cells[column] = EditorCell{std::move(node.attributes), std::move(node.children)};
            }
            sheet.rows[current_row] = std::move(row);
        }
    }
    if (in.hasError() || !root_seen)
        throw ValidationError(invalid_template(part));
    // sheetData is required, even if empty: without it there is no telling which elements belong
    // before the rows and which after.
    if (!data_seen)
        throw ValidationError(invalid_template(part));
    for (auto it = sheet.after.begin(); it != sheet.after.end(); ++it) {
        if (it->local_name() != u"mergeCells")
            continue;
        // From here on the merges live in `merges`. References that cannot be read are left out
        // and so are not written again.
        for (const XmlNode& merge : it->children) {
            if (const auto range = parse_range(merge.attribute(u"ref")))
                sheet.merges.push_back(*range);
        }
    }
    return sheet;
}

// Where a missing element goes among those after sheetData.
const QStringList AFTER_MERGE_CELLS = {
    QStringLiteral("phoneticPr"),       QStringLiteral("conditionalFormatting"),
    QStringLiteral("dataValidations"),  QStringLiteral("hyperlinks"),
    QStringLiteral("printOptions"),     QStringLiteral("pageMargins"),
    QStringLiteral("pageSetup"),        QStringLiteral("headerFooter"),
    QStringLiteral("rowBreaks"),        QStringLiteral("colBreaks"),
    QStringLiteral("customProperties"), QStringLiteral("cellWatches"),
    QStringLiteral("ignoredErrors"),    QStringLiteral("smartTags"),
    QStringLiteral("drawing"),          QStringLiteral("legacyDrawing"),
    QStringLiteral("legacyDrawingHF"),  QStringLiteral("drawingHF"),
    QStringLiteral("picture"),          QStringLiteral("oleObjects"),
    QStringLiteral("controls"),         QStringLiteral("webPublishItems"),
    QStringLiteral("tableParts"),       QStringLiteral("extLst"),
};

// What every streamed row that the sheet does not hold looks like: the
// attributes and cell styles that apply_row_style and cell_in give it.
struct StreamedShape {
    Attributes row_attributes;  // after r
    struct Column {
        int column = 0;
        // Worked out once for all rows, so that writing a cell only has to add the row number to
        // it.
        QString letters;
        QString style;  // empty: none
    };
    std::vector<Column> columns;
    int filled = 0;  // columns 1..filled take values
};

// Settles once what would otherwise be worked out for each streamed row. The result has to match
// what apply_row_style and cell_in would produce, or streamed rows would look different from rows
// set one by one.
StreamedShape streamed_shape(const Sheet::Streamed& streamed) {
    StreamedShape shape;
    for (const auto& attribute : streamed.pattern.attributes) {
        if (attribute.first != u"r" && attribute.first != u"spans")
            shape.row_attributes.append(attribute);
    }
    const QString custom = attribute_of(shape.row_attributes, u"customFormat");
    const QString row_style =
        custom == u"1" || custom == u"true" ? attribute_of(shape.row_attributes, u"s") : QString();
    std::map<int, QString> styles;
    // Every filled column starts with the row's style, as a new cell in such a row would. The
    // pattern's cells then replace it, an empty style included, and may add columns to the right
    // of the filled ones.
    for (int column = 1; column <= streamed.columns; ++column)
        styles[column] = row_style;
    for (const auto& [column, cell] : streamed.pattern.cells)
        styles[column] = attribute_of(cell.attributes, u"s");
    for (const auto& [column, style] : styles) {
        const QString name = cell_name(1, column);
        // cell_name(1, 28) is "AB1"; without its last character the letters remain. Row 1 is used
        // because it adds exactly one digit.
        shape.columns.push_back({column, name.left(name.size() - 1), style});
    }
    shape.filled = streamed.columns;
    return shape;
}

// Same output as write_node for a node with text and no children, without having to build the
// node.
void append_text_element(QString& out, const QString& name, const QString& text) {
    out += u'<';
    out += name;
    if (text.isEmpty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    append_escaped(out, text, false);
    out += u"</";
    out += name;
    out += u'>';
}

// The row as write_node would give it once put_value had set its values.
void write_shaped_row(QString& out, const StreamedShape& shape, int r, const QList<Value>& values,
                      const Sheet& sheet, bool date1904) {
    // Writes markup directly instead of building an EditorRow, as this runs for each streamed row.
    // A change to how put_value stores a kind of value has to be repeated here.
    const QString number = QString::number(r);
    const QString c = sheet.qualified(QStringLiteral("c"));
    const QString v = sheet.qualified(QStringLiteral("v"));
    out += u'<';
    out += sheet.qualified(QStringLiteral("row"));
    out += u" r=\"";
    out += number;
    out += u'"';
    for (const auto& [key, value] : shape.row_attributes) {
        out += u' ';
        out += key;
        out += u"=\"";
        append_escaped(out, value, true);
        out += u'"';
    }
    if (shape.columns.empty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    for (const StreamedShape::Column& column : shape.columns) {
        out += u'<';
        out += c;
        out += u" r=\"";
        out += column.letters;
        out += number;
        out += u'"';
        if (!column.style.isEmpty()) {
            out += u" s=\"";
            append_escaped(out, column.style, true);
            out += u'"';
        }
        // Columns beyond the filled ones carry only their style. A list shorter than the filled
        // columns is allowed: value() gives an empty Value past its end, and the cell stays blank.
        const Value value = column.column <= shape.filled ? values.value(column.column - 1) : Value();
        if (value.is_null()) {
            out += u"/>";
            continue;
        }
        if (value.is_bool()) {
            out += u" t=\"b\">";
            append_text_element(out, v, value.as_bool() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (value.is_int()) {
            out += u'>';
            append_text_element(out, v, QString::number(value.as_int()));
        } else if (value.is_number()) {
            out += u'>';
            append_text_element(out, v, QString::number(value.as_double(), 'g', 17));
        } else if (value.is_date_time()) {
            out += u'>';
            append_text_element(
                out, v, QString::number(datetime_to_excel_serial(value.as_date_time(), date1904), 'g', 17));
        } else {
            const QString text = xml_safe(value.text());
            out += u" t=\"inlineStr\"><";
            out += sheet.qualified(QStringLiteral("is"));
            out += u'>';
            const QString t = sheet.qualified(QStringLiteral("t"));
            if (text != text.trimmed()) {
                out += u'<';
                out += t;
                out += u" xml:space=\"preserve\"";
                if (text.isEmpty()) {
                    out += u"/>";
                } else {
                    out += u'>';
                    append_escaped(out, text, false);
                    out += u"</";
                    out += t;
                    out += u'>';
                }
            } else {
                append_text_element(out, t, text);
            }
            out += u"</";
            out += sheet.qualified(QStringLiteral("is"));
            out += u'>';
        }
        out += u"</";
        out += c;
        out += u'>';
    }
    out += u"</";
    out += sheet.qualified(QStringLiteral("row"));
    out += u'>';
}

// Characters of sheet text converted to UTF-8 at a time.
constexpr qsizetype SERIALIZE_BLOCK = qsizetype(1) << 20;

// The sheet's part; with a sink, its text goes there a block at a time and
// nothing is returned.
QByteArray serialize_sheet(const Sheet& sheet, bool date1904,
                           const std::function<void(const QByteArray&)>& sink = {}) {
    // The used range covers every cell, and what the template said it was.
    int min_row = INT_MAX, max_row = 0, min_col = INT_MAX, max_col = 0;
    // Rows without cells do not count towards the used range. The maps are ordered, so the first
    // and last key of a row are its outer columns. max_row stays 0 when there is no cell at all,
    // and the dimension is then left as it was.
    for (const auto& [r, row] : sheet.rows) {
        if (row.cells.empty())
            continue;
        min_row = std::min(min_row, r);
        max_row = std::max(max_row, r);
        min_col = std::min(min_col, row.cells.begin()->first);
        max_col = std::max(max_col, row.cells.rbegin()->first);
    }
    if (sheet.streamed && sheet.streamed->count > 0) {
        // Every streamed row holds its pattern's cells and the filled columns.
        const Sheet::Streamed& streamed = *sheet.streamed;
        // Three filled columns and a pattern with cells in columns 2 to 6 give 1 to 6. Without
        // filled columns only the pattern's cells count, and without either the streamed rows hold
        // no cells and do not widen the range.
        int first_col = streamed.columns > 0 ? 1 : INT_MAX;
        int last_col = streamed.columns;
        if (!streamed.pattern.cells.empty()) {
            first_col = std::min(first_col, streamed.pattern.cells.begin()->first);
            last_col = std::max(last_col, streamed.pattern.cells.rbegin()->first);
        }
        if (last_col > 0) {
            min_row = std::min(min_row, streamed.first);
            max_row = std::max(max_row, streamed.first + streamed.count - 1);
            min_col = std::min(min_col, first_col);
            max_col = std::max(max_col, last_col);
        }
    }

    // The text goes to UTF-8 a block at a time, so a long sheet is held once.
    QByteArray result;
    QString out = XML_DECLARATION;
    out.reserve(std::min<qsizetype>(qsizetype(sheet.rows.size()) * 400, SERIALIZE_BLOCK) + 4096);
    // Asked after a row has been written, so a block runs past its size by at most what was added
    // since the last check. Whatever is left at the end is sent on separately.
    const auto flush = [&] {
        if (out.size() < SERIALIZE_BLOCK)
            return;
        if (sink)
            sink(out.toUtf8());
        else
            result += out.toUtf8();
        out.resize(0);
    };
    append_start(out, sheet.root_name, sheet.root_attributes);
    out += u'>';
    for (const XmlNode& node : sheet.before) {
        // The range is only ever widened: what the template stated is joined with the cells found
        // above. The change is made in a copy, because saving must not alter the sheet.
        if (node.local_name() == u"dimension" && max_row > 0) {
            XmlNode dimension = node;
            if (const auto range = parse_range(node.attribute(u"ref"))) {
                min_row = std::min(min_row, range->r1);
                max_row = std::max(max_row, range->r2);
                min_col = std::min(min_col, range->c1);
                max_col = std::max(max_col, range->c2);
            }
            dimension.set_attribute(QStringLiteral("ref"), range_text({min_row, min_col, max_row, max_col}));
            if (min_row == max_row && min_col == max_col)
                dimension.set_attribute(QStringLiteral("ref"), cell_name(min_row, min_col));
            write_node(out, dimension);
            continue;
        }
        write_node(out, node);
    }
    const QString row_name = sheet.qualified(QStringLiteral("row"));
    const QString cell_name_tag = sheet.qualified(QStringLiteral("c"));
    append_start(out, sheet.qualified(QStringLiteral("sheetData")), sheet.sheet_data_attributes);
    // Writes a row of the model as it stands, attributes in their original order and cells by
    // ascending column.
    const auto write_row = [&](const EditorRow& row) {
        append_start(out, row_name, row.attributes);
        if (row.cells.empty()) {
            out += u"/>";
            return;
        }
        out += u'>';
        for (const auto& [column, cell] : row.cells) {
            append_start(out, cell_name_tag, cell.attributes);
            if (cell.children.empty()) {
                out += u"/>";
                continue;
            }
            out += u'>';
            for (const XmlNode& child : cell.children)
                write_node(out, child);
            out += u"</";
            out += cell_name_tag;
            out += u'>';
        }
        out += u"</";
        out += row_name;
        out += u'>';
        flush();
    };
    const Sheet::Streamed* streamed =
        sheet.streamed && sheet.streamed->count > 0 ? &*sheet.streamed : nullptr;
    if (sheet.rows.empty() && !streamed) {
        out += u"/>";
    } else {
        out += u'>';
        // One iterator passes over the rows once, in three stretches: those above the streamed
        // block, those within it, and those below. That keeps the output in ascending order, which
        // spreadsheet programs expect.
        auto next = sheet.rows.begin();
        if (streamed) {
            const int last = streamed->first + streamed->count - 1;
            for (; next != sheet.rows.end() && next->first < streamed->first; ++next)
                write_row(next->second);
            const StreamedShape shape = streamed_shape(*streamed);
            // One row at a time: a row the sheet holds is filled in a copy,
            // any other is written straight from its pattern's shape.
            for (int r = streamed->first; r <= last; ++r) {
                // Called in ascending order, once for each row, also for rows that the sheet holds
                // already.
                const QList<Value> values = streamed->fill(r);
                if (next != sheet.rows.end() && next->first == r) {
                    // Such a row keeps its own height and styles; the pattern has no part in it.
                    // Columns the list does not reach are emptied, just as put_value does for
                    // null.
                    EditorRow row = (next++)->second;
                    for (int column = 1; column <= streamed->columns; ++column)
                        put_value(cell_in(row, r, column), r, column, values.value(column - 1), sheet,
                                  date1904);
                    write_row(row);
                } else {
                    write_shaped_row(out, shape, r, values, sheet, date1904);
                    flush();
                }
            }
        }
        for (; next != sheet.rows.end(); ++next)
            write_row(next->second);
        out += u"</";
        out += sheet.qualified(QStringLiteral("sheetData"));
        out += u'>';
    }
    // mergeCells has a fixed place in the schema's order. It goes where the template had it,
    // otherwise ahead of the first element that has to follow it, otherwise at the very end; the
    // flag keeps it from being written twice.
    bool merges_written = false;
    auto write_merges = [&] {
        // Set even when there is nothing to write, so an empty list counts as done and no element
        // with a count of 0 appears.
        merges_written = true;
        if (sheet.merges.empty())
            return;
        XmlNode merges;
        merges.name = sheet.qualified(QStringLiteral("mergeCells"));
        merges.attributes.append({QStringLiteral("count"), QString::number(sheet.merges.size())});
        for (const Range& range : sheet.merges) {
            XmlNode merge;
            merge.name = sheet.qualified(QStringLiteral("mergeCell"));
            merge.attributes.append({QStringLiteral("ref"), range_text(range)});
            merges.children.push_back(std::move(merge));
        }
        write_node(out, merges);
    };
    for (const XmlNode& node : sheet.after) {
        const QString local = node.local_name();
        if (local == u"mergeCells") {
            write_merges();
            continue;
        }
        if (!merges_written && AFTER_MERGE_CELLS.contains(local))
            write_merges();
        write_node(out, node);
    }
    if (!merges_written)
        write_merges();
    out += u"</";
    out += sheet.root_name;
    out += u'>';
    // The remainder goes out whatever its size; flush would hold back anything smaller than a
    // block.
    if (sink)
        sink(out.toUtf8());
    else
        result += out.toUtf8();
    return result;
}

// Keeps the attribute in line with the key the row is stored under. A row that had none gets it at
// the front, the usual place.
void set_row_number(Attributes& attributes, int row) {
    for (auto& [key, value] : attributes) {
        if (key == u"r") {
            value = QString::number(row);
            return;
        }
    }
    attributes.prepend({QStringLiteral("r"), QString::number(row)});
}

void set_cell_reference(EditorCell& cell, int row, int column) {
    for (auto& [key, value] : cell.attributes) {
        if (key == u"r") {
            value = cell_name(row, column);
            return;
        }
    }
    cell.attributes.prepend({QStringLiteral("r"), cell_name(row, column)});
}

// Joins the text of a plain or a rich string: runs holding "Ab" and "c" give "Abc". Phonetic hints
// are skipped, since they would repeat the text in another script. Once a node has children, only
// theirs counts.
QString node_text(const XmlNode& node) {
    if (node.children.empty())
        return node.text;
    QString text;
    for (const XmlNode& child : node.children) {
        const QString local = child.local_name();
        if (local == u"rPh" || local == u"phoneticPr")
            continue;
        text += node_text(child);
    }
    return text;
}

// Excel's own rules for tab names: at most 31 characters, none of the listed ones, no apostrophe
// at either end and not blank. A name that breaks them would make the saved workbook unreadable to
// Excel.
void check_sheet_name(const QString& name) {
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    bool ok =
        !name.trimmed().isEmpty() && name.size() <= 31 && !name.startsWith(u'\'') && !name.endsWith(u'\'');
    for (const QChar c : name)
        ok = ok && !forbidden.contains(c) && c.unicode() >= 0x20;
    if (!ok)
        throw ValidationError(QStringLiteral("Tên sheet không hợp lệ: \"%1\"").arg(name));
}

}  // namespace

// ---- The editor -------------------------------------------------------------------

WorkbookEditor::WorkbookEditor(const QString& template_path, const ArchiveLimits& limits)
    : _entries(read_xlsx_archive(template_path, limits)) {
    // A second view of the entries by name for the lookups below; the byte arrays are shared with
    // _entries, whose order is the one save writes in.
    QMap<QString, QByteArray> entries;
    for (const ArchiveEntry& entry : _entries)
        entries.insert(entry.name, entry.data);
    // The parsers name the part that failed; for the user the file name says more, so their
    // message is replaced. Worksheets are not parsed here, so a damaged one shows only when it is
    // first used.
    try {
        const XlsxWorkbookParts parts = read_workbook_parts(entries);
        _workbook_path = parts.workbook_path;
        _workbook_rels_path = parts.workbook_rels_path;
        _shared_strings_path = parts.shared_strings_path;
        _styles_path = parts.styles_path;
        _date1904 = parts.date1904;
        _workbook = parse_xml(entries.value(_workbook_path), _workbook_path);
        _workbook_rels = parse_xml(entries.value(_workbook_rels_path), _workbook_rels_path);
        _content_types = parse_xml(entries.value(QStringLiteral("[Content_Types].xml")),
                                   QStringLiteral("[Content_Types].xml"));
    } catch (const ValidationError&) {
        throw ValidationError(invalid_template(QFileInfo(template_path).fileName()));
    }
    // The workbook names its sheets by relationship id; this table leads from the id to the kind
    // of part and to its entry name.
    QMap<QString, std::pair<QString, QString>> targets;  // id -> type, path
    const QString base = dir_of(_workbook_path);
    for (const XmlNode& rel : _workbook_rels.children)
        targets.insert(rel.attribute(u"Id"),
                       {rel.attribute(u"Type"), resolve_part_target(base, rel.attribute(u"Target"))});
    if (XmlNode* sheets = _workbook.child(u"sheets")) {
        for (const XmlNode& element : sheets->children) {
            // Chart sheets and entries whose part is missing get a place too, with `worksheet`
            // false, so that an index into _sheets is also the tab position used by names and
            // views.
            auto entry = std::make_shared<SheetEntry>();
            entry->element = element;
            const auto target = targets.value(element.attribute(u"id"));
            entry->path = target.second;
            entry->worksheet = target.first.endsWith(u"/worksheet") && entries.contains(target.second);
            _sheets.push_back(std::move(entry));
        }
    }
}

WorkbookEditor::~WorkbookEditor() = default;

WorkbookEditor::WorkbookEditor(const WorkbookEditor& other) {
    *this = other;
}

WorkbookEditor& WorkbookEditor::operator=(const WorkbookEditor& other) {
    if (this == &other)
        return *this;
    _entries = other._entries;
    _workbook = other._workbook;
    _workbook_rels = other._workbook_rels;
    _content_types = other._content_types;
    _workbook_path = other._workbook_path;
    _workbook_rels_path = other._workbook_rels_path;
    _shared_strings_path = other._shared_strings_path;
    _styles_path = other._styles_path;
    _date1904 = other._date1904;
    _title = other._title;
    // The digest and the shared strings are replaced as a whole and never altered once built, so
    // both editors can hold the same object.
    _styles = other._styles;
    // derive_style changes this tree in place, so the copy needs one of its own.
    _styles_xml = other._styles_xml ? std::make_shared<XmlNode>(*other._styles_xml) : nullptr;
    _derived_styles = other._derived_styles;
    _shared_strings = other._shared_strings;
    _sheets.clear();
    for (const auto& entry : other._sheets) {
        // Copying the entry copies only the pointer to its model. Without the separate copy below,
        // an edit in one editor would show in the other.
        auto copy = std::make_shared<SheetEntry>(*entry);
        if (entry->model)
            copy->model = std::make_shared<Sheet>(*entry->model);
        _sheets.push_back(std::move(copy));
    }
    return *this;
}

QStringList WorkbookEditor::sheet_names() const {
    QStringList names;
    for (const auto& entry : _sheets) {
        if (entry->worksheet)
            names.append(entry->name());
    }
    return names;
}

int WorkbookEditor::sheet_index(const QString& sheet) const {
    // Called for every cell edit, and the sheet being filled is usually the
    // newest copy: search from the end and compare without folded copies.
    // Names are unique regardless of case, so the direction changes nothing.
    for (size_t i = _sheets.size(); i-- > 0;) {
        if (QString::compare(_sheets[i]->name(), sheet, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Also refuses a tab that exists but is no worksheet, as it has no rows to work on. The index
// holds until a sheet is added or removed.
int WorkbookEditor::sheet_index_or_throw(const QString& sheet) const {
    const int index = sheet_index(sheet);
    if (index < 0 || !_sheets[size_t(index)]->worksheet)
        throw ValidationError(QStringLiteral("Không tìm thấy sheet \"%1\" trong biểu mẫu.").arg(sheet));
    return index;
}

// Returns the name as the workbook spells it, whatever case was asked for, or an empty string when
// there is no such worksheet.
QString WorkbookEditor::find_sheet(const QString& name) const {
    const int index = sheet_index(name);
    return index >= 0 && _sheets[size_t(index)]->worksheet ? _sheets[size_t(index)]->name() : QString();
}

// A missing entry gives empty data, which the parsers then reject as an invalid part. Where
// absence is allowed, callers ask has_entry first.
QByteArray WorkbookEditor::entry_data(const QString& name) const {
    for (const ArchiveEntry& entry : _entries) {
        if (entry.name == name)
            return entry.data;
    }
    return {};
}

bool WorkbookEditor::has_entry(const QString& name) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const ArchiveEntry& e) { return e.name == name; });
}

// An existing entry is replaced in its place, which keeps the order of the archive; a new one goes
// to the end.
void WorkbookEditor::set_entry(const QString& name, const QByteArray& data) {
    for (ArchiveEntry& entry : _entries) {
        if (entry.name == name) {
            entry.data = data;
            return;
        }
    }
    _entries.append({name, data});
}

void WorkbookEditor::remove_entry(const QString& name) {
    _entries.removeIf([&](const ArchiveEntry& e) { return e.name == name; });
}

// Parses the sheet on its first use and hands out the same model afterwards. If parsing throws,
// nothing is stored. The model belongs to the entry and not to the vector, so the reference stays
// good when other sheets are added or removed.
WorkbookEditor::Sheet& WorkbookEditor::load(const QString& sheet) {
    SheetEntry& entry = *_sheets[size_t(sheet_index_or_throw(sheet))];
    if (!entry.model)
        entry.model = std::make_shared<Sheet>(parse_sheet(entry_data(entry.path), entry.path));
    return *entry.model;
}

const WorkbookEditor::Sheet& WorkbookEditor::loaded(const QString& sheet) const {
    // Reading a sheet may therefore parse and store it, even through a const editor, and save then
    // writes it from the model. Two threads cannot read the same editor without a lock of their
    // own.
    return const_cast<WorkbookEditor*>(this)->load(sheet);
}

// ---- Sheets -----------------------------------------------------------------------

namespace {

XmlNode* defined_names_of(XmlNode& workbook) {
    return workbook.child(u"definedNames");
}

// -1 stands for a name that holds for the whole workbook, and also for an id that cannot be read.
int local_sheet_id(const XmlNode& name) {
    bool ok = false;
    const int id = name.attribute(u"localSheetId").toInt(&ok);
    return ok ? id : -1;
}

XmlNode* workbook_view(XmlNode& workbook) {
    XmlNode* views = workbook.child(u"bookViews");
    return views ? views->child(u"workbookView") : nullptr;
}

// Moves sheet positions after a sheet is inserted at `at` (delta 1) or
// removed from it (delta -1).
void renumber_positions(XmlNode& workbook, int at, int delta) {
    // With a sheet inserted at 2, ids 2 and 3 become 3 and 4. With the sheet at 2 removed, 3
    // becomes 2, while an id equal to 2 is left alone; remove_sheet has taken out the names that
    // belonged to it beforehand.
    if (XmlNode* names = defined_names_of(workbook)) {
        for (XmlNode& name : names->children) {
            const int id = local_sheet_id(name);
            if (id >= at && !(delta < 0 && id == at))
                name.set_attribute(QStringLiteral("localSheetId"), QString::number(id + delta));
        }
    }
    if (XmlNode* view = workbook_view(workbook)) {
        for (const QString& key : {QStringLiteral("activeTab"), QStringLiteral("firstSheet")}) {
            if (!view->has_attribute(key))
                continue;
            const int value = view->attribute(key).toInt();
            // When the tab at `at` is removed and was the active one, the number stays and now
            // means the tab that moved into its place.
            if (value > at || (delta > 0 && value == at))
                view->set_attribute(key, QString::number(std::max(0, value + delta)));
        }
    }
}

// One above the highest number in use, so rId1 and rId7 lead to rId8. Ids of another form are
// ignored; they cannot clash with the result.
QString next_relationship_id(const XmlNode& rels) {
    int highest = 0;
    for (const XmlNode& rel : rels.children) {
        const QString id = rel.attribute(u"Id");
        if (id.startsWith(u"rId"))
            highest = std::max(highest, id.mid(3).toInt());
    }
    return QStringLiteral("rId%1").arg(highest + 1);
}

}  // namespace

void WorkbookEditor::copy_sheet(const QString& source, const QString& new_name, std::optional<int> position) {
    // Both name checks and the lookup of the source come before any change, so a refused copy
    // leaves the workbook as it was.
    check_sheet_name(new_name);
    if (sheet_index(new_name) >= 0)
        throw ValidationError(QStringLiteral("Sheet \"%1\" đã có trong biểu mẫu.").arg(new_name));
    const Sheet& original = load(source);
    const int source_index = sheet_index_or_throw(source);
    const SheetEntry& source_entry = *_sheets[size_t(source_index)];
    const QString source_name = source_entry.name();

    auto model = std::make_shared<Sheet>(original);
    // Parts that belong to one sheet only (drawings, tables, comments, the
    // printer's settings) stay with the source; links to outside remain.
    static const QStringList owned = {
        QStringLiteral("drawing"),   QStringLiteral("legacyDrawing"), QStringLiteral("legacyDrawingHF"),
        QStringLiteral("drawingHF"), QStringLiteral("picture"),       QStringLiteral("oleObjects"),
        QStringLiteral("controls"),  QStringLiteral("tableParts"),
    };
    std::erase_if(model->after, [](const XmlNode& node) { return owned.contains(node.local_name()); });
    XmlNode kept_rels;
    const QString source_rels_path = rels_path_of(source_entry.path);
    if (has_entry(source_rels_path)) {
        kept_rels = parse_xml(entry_data(source_rels_path), source_rels_path);
        // Only relationships to targets outside the archive can be shared. One to an internal part
        // would tie the copy to something that belongs to the source.
        std::erase_if(kept_rels.children,
                      [](const XmlNode& rel) { return rel.attribute(u"TargetMode") != u"External"; });
    }
    QSet<QString> kept_ids;
    for (const XmlNode& rel : kept_rels.children)
        kept_ids.insert(rel.attribute(u"Id"));
    // The page setup's id names a part with printer settings, which stays with the source. A
    // hyperlink is dropped only when it names a relationship that was not kept; links to places
    // inside the workbook carry no id and remain.
    for (XmlNode& node : model->after) {
        if (node.local_name() == u"pageSetup")
            node.remove_attribute(u"id");
        if (node.local_name() == u"hyperlinks")
            std::erase_if(node.children, [&](const XmlNode& link) {
                return link.has_attribute(u"id") && !kept_ids.contains(link.attribute(u"id"));
            });
    }
    // Two selected tabs would open as a group, in which the user's typing goes into both sheets.
    if (XmlNode* views = model->element(u"sheetViews")) {
        for (XmlNode& view : views->children)
            view.remove_attribute(u"tabSelected");
    }

    // A fresh part, relationship and sheet id.
    const QString dir = dir_of(source_entry.path);
    QString path;
    // Takes the lowest free number, so a copy can reuse the name of a sheet that was removed.
    for (int n = 1;; ++n) {
        path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("sheet%1.xml").arg(n);
        if (!has_entry(path))
            break;
    }
    int sheet_id = 0;
    for (const auto& entry : _sheets)
        sheet_id = std::max(sheet_id, entry->element.attribute(u"sheetId").toInt());
    const QString rel_id = next_relationship_id(_workbook_rels);
    XmlNode rel;
    // Taken from a neighbour so that the prefix matches the rest of the part; the Override element
    // below gets its name the same way.
    rel.name = _workbook_rels.children.empty() ? QStringLiteral("Relationship")
                                               : _workbook_rels.children.front().name;
    rel.attributes = {{QStringLiteral("Id"), rel_id},
                      {QStringLiteral("Type"), WORKSHEET_TYPE},
                      {QStringLiteral("Target"), u'/' + path}};
    _workbook_rels.children.push_back(rel);
    XmlNode override_node;
    override_node.name = QStringLiteral("Override");
    for (const XmlNode& node : _content_types.children) {
        if (node.local_name() == u"Override")
            override_node.name = node.name;
    }
    override_node.attributes = {{QStringLiteral("PartName"), u'/' + path},
                                {QStringLiteral("ContentType"), WORKSHEET_CONTENT}};
    _content_types.children.push_back(override_node);
    // An empty entry that holds the place: save goes through the entries and writes the model in
    // place of this one. Without it the new sheet would be missing from the archive, and the next
    // copy would pick the same path.
    set_entry(path, {});
    if (!kept_rels.children.empty())
        set_entry(rels_path_of(path), serialize(kept_rels));

    auto entry = std::make_shared<SheetEntry>();
    entry->element.name = source_entry.element.name;
    // The workbook may bind the relationships namespace to another prefix, so the source's own
    // attribute name is reused; "r:id" is only the fallback.
    QString id_attribute = QStringLiteral("r:id");
    for (const auto& [key, value] : source_entry.element.attributes) {
        if (local_of(key) == u"id" && key.contains(u':'))
            id_attribute = key;
    }
    entry->element.attributes = {{QStringLiteral("name"), new_name},
                                 {QStringLiteral("sheetId"), QString::number(sheet_id + 1)},
                                 {id_attribute, rel_id}};
    entry->path = path;
    entry->worksheet = true;
    entry->model = model;

    // Without a position the copy goes last; one outside the list is moved to the nearer end.
    const int at = std::clamp(position.value_or(int(_sheets.size())), 0, int(_sheets.size()));
    _sheets.insert(_sheets.begin() + at, entry);
    renumber_positions(_workbook, at, 1);
    // Names have just been renumbered, so the source has to be looked up under its new position: a
    // source at 2 with the copy inserted at 0 is now at 3.
    const int moved_source = source_index >= at ? source_index + 1 : source_index;

    // The source's own names (print area, print titles) for the copy.
    if (XmlNode* names = defined_names_of(_workbook)) {
        // Collected apart, because adding to the list while going through it would invalidate the
        // loop.
        std::vector<XmlNode> copies;
        FormulaEdit edit;
        edit.renamed_from = fold(source_name);
        edit.renamed_to = new_name;
        for (const XmlNode& name : names->children) {
            if (local_sheet_id(name) != moved_source)
                continue;
            XmlNode copy = name;
            copy.set_attribute(QStringLiteral("localSheetId"), QString::number(at));
            copy.text = edit_formula(name.text, edit);
            copies.push_back(std::move(copy));
        }
        for (XmlNode& copy : copies)
            names->children.push_back(std::move(copy));
    }
    // Formulas of the copy that name the source by its name now name the copy.
    FormulaEdit edit;
    // No shift is set, so this edit only exchanges the qualifier. Formulas without "!" cannot name
    // a sheet and are skipped.
    edit.renamed_from = fold(source_name);
    edit.renamed_to = new_name;
    for (auto& [r, row] : model->rows) {
        for (auto& [c, cell] : row.cells) {
            for (XmlNode& child : cell.children) {
                if (child.local_name() == u"f" && child.text.contains(u'!'))
                    child.text = edit_formula(child.text, edit);
            }
        }
    }
}

void WorkbookEditor::rename_sheet(const QString& sheet, const QString& new_name) {
    const int index = sheet_index_or_throw(sheet);
    check_sheet_name(new_name);
    const int existing = sheet_index(new_name);
    // The sheet's own name is let through, which allows a change of case only.
    if (existing >= 0 && existing != index)
        throw ValidationError(QStringLiteral("Sheet \"%1\" đã có trong biểu mẫu.").arg(new_name));
    // Copied before the element is changed, as the name is needed to find the old qualifiers
    // afterwards.
    const QString old_name = _sheets[size_t(index)]->name();
    FormulaEdit edit;
    edit.renamed_from = fold(old_name);
    edit.renamed_to = new_name;
    _sheets[size_t(index)]->element.set_attribute(QStringLiteral("name"), new_name);
    if (XmlNode* names = defined_names_of(_workbook)) {
        for (XmlNode& name : names->children)
            name.text = edit_formula(name.text, edit);
    }
    const QByteArray needle = old_name.toUtf8();
    for (const auto& entry : _sheets) {
        if (!entry->worksheet)
            continue;
        if (!entry->model && !entry_data(entry->path).contains(needle))
            continue;
        Sheet& model = load(entry->name());
        for (auto& [r, row] : model.rows) {
            for (auto& [c, cell] : row.cells) {
                for (XmlNode& child : cell.children) {
                    if (child.local_name() == u"f" && child.text.contains(u'!'))
                        child.text = edit_formula(child.text, edit);
                }
            }
        }
    }
}

void WorkbookEditor::remove_sheet(const QString& sheet) {
    const int index = sheet_index_or_throw(sheet);
    // Counts worksheets only; a workbook left with nothing but chart sheets would be refused too.
    if (sheet_names().size() <= 1)
        throw ValidationError(QStringLiteral("Không thể xoá sheet cuối cùng của biểu mẫu."));
    // A copy, because the name, path and relationship id are still needed while the workbook's
    // lists are taken apart.
    const SheetEntry entry = *_sheets[size_t(index)];
    const QString folded = fold(entry.name());
    if (XmlNode* names = defined_names_of(_workbook)) {
        FormulaEdit probe;
        // Drops the names that are local to the sheet and those that mention it anywhere. The
        // rewriter serves only as a scanner here: its result is thrown away, and the callback
        // answers false so that nothing shifts while it notes each qualifier it is shown.
        std::erase_if(names->children, [&](const XmlNode& name) {
            if (local_sheet_id(name) == index)
                return true;
            // A name that points at the sheet would point nowhere.
            bool names_sheet = false;
            probe.shifts = [&](const QString& qualifier, bool qualified) {
                names_sheet = names_sheet || (qualified && fold(qualifier) == folded);
                return false;
            };
            edit_formula(name.text, probe);
            return names_sheet;
        });
        if (names->children.empty())
            std::erase_if(_workbook.children,
                          [](const XmlNode& node) { return node.local_name() == u"definedNames"; });
    }
    // Has to follow the removal of the local names, since it leaves names at the removed position
    // alone, and they would pass to the next sheet.
    renumber_positions(_workbook, index, -1);
    if (XmlNode* view = workbook_view(_workbook)) {
        // The sheet is still in the list, so the last position after removal is the size less two:
        // with three tabs it is 1.
        const int last = int(_sheets.size()) - 2;
        for (const QString& key : {QStringLiteral("activeTab"), QStringLiteral("firstSheet")}) {
            if (view->has_attribute(key) && view->attribute(key).toInt() > last)
                view->set_attribute(key, QString::number(last));
        }
    }
    const QString rel_id = entry.element.attribute(u"id");
    std::erase_if(_workbook_rels.children,
                  [&](const XmlNode& rel) { return rel.attribute(u"Id") == rel_id; });
    std::erase_if(_content_types.children,
                  [&](const XmlNode& node) { return node.attribute(u"PartName") == u'/' + entry.path; });
    remove_entry(entry.path);
    // Formulas of the other sheets that point into it point nowhere now.
    FormulaEdit gone;
    // Deletes all rows from 1 to the last, so that each reference into the sheet loses its target
    // and becomes #REF!. This way the rewriter needs no separate mode for a missing sheet.
    gone.shift = RowShift{1, -MAX_SHEET_ROWS, true};
    gone.shifts = [&](const QString& qualifier, bool qualified) {
        return qualified && fold(qualifier) == folded;
    };
    const QByteArray needle = entry.name().toUtf8();
    for (const auto& other : _sheets) {
        if (other.get() == _sheets[size_t(index)].get() || !other->worksheet)
            continue;
        if (!other->model && !entry_data(other->path).contains(needle))
            continue;
        Sheet& model = load(other->name());
        for (auto& [r, row] : model.rows) {
            for (auto& [c, cell] : row.cells) {
                for (XmlNode& child : cell.children) {
                    if (child.local_name() == u"f" && child.text.contains(u'!'))
                        child.text = edit_formula(child.text, gone);
                }
            }
        }
    }
    remove_entry(rels_path_of(entry.path));
    // Erased only now, because the loops above still compare with the entry at this index. From
    // here on positions agree with the renumbered names and views.
    _sheets.erase(_sheets.begin() + index);
    // The sheet shown on opening must still be selected.
    const XmlNode* view = workbook_view(_workbook);
    const int active = view ? view->attribute(u"activeTab").toInt() : 0;
    if (active >= 0 && active < int(_sheets.size()) && _sheets[size_t(active)]->worksheet) {
        // The new active sheet has to be loaded for this, so save will write it from its model
        // even if nothing else in it changed.
        Sheet& model = load(_sheets[size_t(active)]->name());
        if (XmlNode* views = model.element(u"sheetViews")) {
            if (XmlNode* first = views->child(u"sheetView"))
                first->set_attribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
        }
    }
}

// ---- Rows -------------------------------------------------------------------------

void WorkbookEditor::shift_rows(int index, int at, int delta, bool deleting, bool grow_above) {
    // Common ground of insert_rows and delete_rows, which check the row and the count and choose
    // the sign of delta. Every place that names a row has to follow: rows, cells, merges,
    // formulas, ranges of formats and filters, page breaks, defined names and formulas of other
    // sheets.
    SheetEntry& target = *_sheets[size_t(index)];
    Sheet& sheet = load(target.name());
    // The streamed block is tied to fixed row numbers and was checked against the merges as they
    // were then. Moving rows under it would put both out of step, so the wrong order of calls
    // stops here.
    if (sheet.streamed)
        throw std::logic_error("rows of a sheet are moved after its streamed rows were set");
    const QString folded = fold(target.name());
    FormulaEdit own;
    own.shift = RowShift{at, delta, deleting, grow_above};
    // In this sheet's own formulas a reference without a qualifier means the sheet itself, so both
    // forms shift.
    own.shifts = [&](const QString& qualifier, bool qualified) {
        return !qualified || fold(qualifier) == folded;
    };
    const RowShift& shift = own.shift;

    auto edit_cell_formulas = [](EditorCell& cell, const FormulaEdit& edit) {
        bool changed = false;
        for (XmlNode& child : cell.children) {
            if (child.local_name() != u"f")
                continue;
            if (!child.text.isEmpty()) {
                QString edited = edit_formula(child.text, edit);
                // Compared with the old text, so a formula that no moved row touches keeps its
                // stored result and its type.
                changed = changed || edited != child.text;
                child.text = std::move(edited);
            }
            if (child.has_attribute(u"ref")) {
                const QString moved = shift_sqref(child.attribute(u"ref"), edit.shift, false);
                child.set_attribute(QStringLiteral("ref"), moved.isEmpty() ? QStringLiteral("#REF!") : moved);
            }
        }
        // A formula over other cells than before has a stale result; without
        // one, every spreadsheet program computes it, whatever its setting
        // for recalculating on opening.
        if (changed) {
            std::erase_if(cell.children, [](const XmlNode& child) { return child.local_name() == u"v"; });
            remove_attribute_in(cell.attributes, u"t");
        }
    };

    // Keys of a map cannot change in place, so the rows move into a new one. A shift keeps their
    // order, so each goes in at the end and the hint saves the search.
    std::map<int, EditorRow> rows;
    for (auto& [r, row] : sheet.rows) {
        const auto moved = shift.row(r);
        if (!moved)
            continue;
        // A row that stays where it is needs no new references, but its formulas are still edited
        // below, because they may point at rows that moved.
        if (*moved != r) {
            set_row_number(row.attributes, *moved);
            for (auto& [c, cell] : row.cells)
                set_cell_reference(cell, *moved, c);
        }
        for (auto& [c, cell] : row.cells)
            edit_cell_formulas(cell, own);
        rows.emplace_hint(rows.end(), *moved, std::move(row));
    }
    sheet.rows = std::move(rows);

    std::vector<Range> merges;
    for (const Range& merge : sheet.merges) {
        // A merge that has shrunk to a single cell is no merge any more: A5:A6 with row 6 deleted
        // leaves A5 alone.
        if (auto moved = shift_range(merge, shift, false);
            moved && !(moved->r1 == moved->r2 && moved->c1 == moved->c2))
            merges.push_back(*moved);
    }
    sheet.merges = std::move(merges);

    // Goes through all levels below a node, since conditional formats keep their formulas at
    // different depths.
    std::function<void(XmlNode&)> edit_formulas_in = [&](XmlNode& node) {
        const QString local = node.local_name();
        if ((local == u"formula" || local == u"formula1" || local == u"formula2" || local == u"f") &&
            !node.text.isEmpty())
            node.text = edit_formula(node.text, own);
        for (XmlNode& child : node.children)
            edit_formulas_in(child);
    };
    // An attribute that is missing stays missing; otherwise it would appear as an empty one.
    auto shift_attribute = [&](XmlNode& node, const QString& key, bool may_grow) {
        if (node.has_attribute(key))
            node.set_attribute(key, shift_sqref(node.attribute(key), shift, may_grow));
    };
    for (XmlNode& node : sheet.before) {
        const QString local = node.local_name();
        if (local == u"dimension") {
            const QString moved = shift_sqref(node.attribute(u"ref"), shift, true);
            // When all of the stated range was deleted the old text stays, as an empty reference
            // would not be valid.
            if (!moved.isEmpty())
                node.set_attribute(QStringLiteral("ref"), moved);
        }
    }
    std::vector<XmlNode> after;
    for (XmlNode& node : sheet.after) {
        const QString local = node.local_name();
        if (local == u"conditionalFormatting") {
            shift_attribute(node, QStringLiteral("sqref"), true);
            // Nothing is left for the rule to apply to, so the whole element is dropped. The
            // branches below treat validations, links and filters alike, and also drop a list that
            // has run empty.
            if (node.attribute(u"sqref").isEmpty())
                continue;
            edit_formulas_in(node);
        } else if (local == u"dataValidations") {
            std::erase_if(node.children, [&](XmlNode& validation) {
                shift_attribute(validation, QStringLiteral("sqref"), true);
                edit_formulas_in(validation);
                return validation.attribute(u"sqref").isEmpty();
            });
            if (node.children.empty())
                continue;
            node.set_attribute(QStringLiteral("count"), QString::number(node.children.size()));
        } else if (local == u"hyperlinks") {
            std::erase_if(node.children, [&](XmlNode& link) {
                shift_attribute(link, QStringLiteral("ref"), false);
                return link.attribute(u"ref").isEmpty();
            });
            if (node.children.empty())
                continue;
        } else if (local == u"autoFilter") {
            shift_attribute(node, QStringLiteral("ref"), true);
            if (node.attribute(u"ref").isEmpty())
                continue;
        } else if (local == u"rowBreaks") {
            std::erase_if(node.children, [&](XmlNode& brk) {
                // A break lies below the row its id names.
                const auto moved = shift.row(brk.attribute(u"id").toInt());
                // A break under a deleted row goes with it; the others follow their row.
                if (!moved)
                    return true;
                brk.set_attribute(QStringLiteral("id"), QString::number(*moved));
                return false;
            });
        }
        after.push_back(std::move(node));
    }
    sheet.after = std::move(after);

    // Names of the workbook and formulas elsewhere that point at this sheet.
    FormulaEdit qualified_only = own;
    // Elsewhere a reference without a qualifier means some other sheet, so only those that name
    // this one may shift. The row movement itself is the same, growth of ranges that end just
    // above included.
    qualified_only.shifts = [&](const QString& qualifier, bool qualified) {
        return qualified && fold(qualifier) == folded;
    };
    if (XmlNode* names = defined_names_of(_workbook)) {
        for (XmlNode& name : names->children)
            name.text = edit_formula(name.text, qualified_only);
    }
    const QByteArray needle = target.name().toUtf8();
    for (const auto& entry : _sheets) {
        if (entry.get() == &target || !entry->worksheet)
            continue;
        if (!entry->model && !entry_data(entry->path).contains(needle))
            continue;
        Sheet& other = load(entry->name());
        for (auto& [r, row] : other.rows) {
            for (auto& [c, cell] : row.cells) {
                for (XmlNode& child : cell.children) {
                    if (child.local_name() == u"f" && child.text.contains(u'!'))
                        child.text = edit_formula(child.text, qualified_only);
                }
            }
        }
    }
}

void WorkbookEditor::insert_rows(const QString& sheet, int at, int count, bool grow_ranges_ending_above) {
    const int index = sheet_index_or_throw(sheet);
    // A count of zero or less does nothing, but an unknown sheet has already been reported by
    // then.
    if (count <= 0)
        return;
    if (at < 1 || at > MAX_SHEET_ROWS)
        throw ValidationError(QStringLiteral("Dòng không hợp lệ: %1").arg(at));
    const Sheet& model = load(sheet);
    // The last row in use has to stay within the sheet after the move. Rows that only stream_rows
    // would add do not count; shift_rows refuses such a sheet anyway.
    if (!model.rows.empty() && model.rows.rbegin()->first + count > MAX_SHEET_ROWS)
        throw ValidationError(
            QStringLiteral("Sheet \"%1\" không chứa thêm được %2 dòng.").arg(sheet).arg(count));
    shift_rows(index, at, count, false, grow_ranges_ending_above);
}

void WorkbookEditor::delete_rows(const QString& sheet, int at, int count) {
    const int index = sheet_index_or_throw(sheet);
    if (count <= 0)
        return;
    if (at < 1 || at > MAX_SHEET_ROWS)
        throw ValidationError(QStringLiteral("Dòng không hợp lệ: %1").arg(at));
    // The count is cut to the rows that exist: from the second last row of the sheet, 10 becomes
    // 2. The minus sign is what RowShift expects of a deletion.
    shift_rows(index, at, -std::min(count, MAX_SHEET_ROWS - at + 1), true, false);
}

// ---- Merges and styles ------------------------------------------------------------

void WorkbookEditor::merge_range(const QString& sheet, const QString& range) {
    Sheet& model = load(sheet);
    const Range wanted = range_or_throw(range);
    // Merges must not overlap, or Excel reports the file as damaged. Merging the same range twice
    // is refused as well, since it overlaps itself.
    for (const Range& merge : model.merges) {
        if (merge.overlaps(wanted))
            throw ValidationError(
                QStringLiteral("Vùng %1 chồng lên vùng đã gộp %2.").arg(range, range_text(merge)));
    }
    // A single cell is accepted without an error but not recorded, as there is nothing to merge.
    if (wanted.r1 != wanted.r2 || wanted.c1 != wanted.c2)
        model.merges.push_back(wanted);
}

void WorkbookEditor::unmerge_range(const QString& sheet, const QString& range) {
    Sheet& model = load(sheet);
    const Range wanted = range_or_throw(range);
    // Removes only a merge with exactly these corners, which may be given in either order. A range
    // that merely lies inside a merge is an error, not a partial split.
    const auto removed = std::erase(model.merges, wanted);
    if (removed == 0)
        throw ValidationError(QStringLiteral("Vùng %1 không phải vùng đã gộp.").arg(range));
}

QStringList WorkbookEditor::merged_ranges(const QString& sheet) const {
    QStringList ranges;
    for (const Range& merge : loaded(sheet).merges)
        ranges.append(range_text(merge));
    return ranges;
}

namespace {

std::pair<int, int> position_or_throw(const QString& reference) {
    const auto position = parse_cell_reference(reference);
    if (!position)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: %1").arg(reference));
    return *position;
}

// The editor counts rows and columns from 1. Checking before cell_at matters, because that creates
// whatever it is asked for.
void check_position(int row, int column) {
    if (row < 1 || row > MAX_SHEET_ROWS || column < 1 || column > MAX_SHEET_COLUMNS)
        throw ValidationError(QStringLiteral("Địa chỉ ô không hợp lệ: dòng %1, cột %2").arg(row).arg(column));
}

// Creates the row and the cell when they are missing, so it is for writing only. Readers use
// find_cell, which leaves the sheet as it is.
EditorCell& cell_at(Sheet& sheet, int row, int column) {
    return cell_in(sheet.rows[row], row, column);
}

const EditorCell* find_cell(const Sheet& sheet, int row, int column) {
    const auto line = sheet.rows.find(row);
    if (line == sheet.rows.end())
        return nullptr;
    const auto cell = line->second.cells.find(column);
    return cell == line->second.cells.end() ? nullptr : &cell->second;
}

}  // namespace

void WorkbookEditor::copy_cell_style(const QString& sheet, const QString& source, const QString& target) {
    Sheet& model = load(sheet);
    const auto [source_row, source_column] = position_or_throw(source);
    const auto [target_row, target_column] = position_or_throw(target);
    const EditorCell* from = find_cell(model, source_row, source_column);
    // Read before the target is touched. A source that does not exist counts as unstyled, and the
    // target then loses its style instead of keeping it.
    const QString style = from ? attribute_of(from->attributes, u"s") : QString();
    EditorCell& to = cell_at(model, target_row, target_column);
    if (style.isEmpty())
        remove_attribute_in(to.attributes, u"s");
    else
        set_attribute_in(to.attributes, QStringLiteral("s"), style);
}

void WorkbookEditor::copy_row_style(const QString& sheet, int source, int first, int last) {
    Sheet& model = load(sheet);
    check_position(source, 1);
    check_position(first, 1);
    check_position(last, 1);
    const auto found = model.rows.find(source);
    // When the source row is missing the pattern is empty: the target rows lose their height and
    // row style, and their cells keep what they have.
    const EditorRow pattern = found == model.rows.end() ? EditorRow{} : found->second;
    std::vector<Range> row_merges;
    // Only merges that lie wholly in the source row can be repeated for one target row; those over
    // several rows are not carried over.
    for (const Range& merge : model.merges) {
        if (merge.r1 == source && merge.r2 == source)
            row_merges.push_back(merge);
    }
    // The merges as they were before the loop. A repeated merge that would overlap one of them is
    // left out quietly, so the styles are still copied.
    const std::vector<Range> existing = model.merges;
    for (int r = first; r <= last; ++r) {
        if (r == source)
            continue;
        apply_row_style(model.rows[r], pattern, r);
        for (const Range& merge : row_merges) {
            const Range moved{r, merge.c1, r, merge.c2};
            if (std::none_of(existing.begin(), existing.end(),
                             [&](const Range& m) { return m.overlaps(moved); }))
                model.merges.push_back(moved);
        }
    }
}

// ---- Values ---------------------------------------------------------------------

void WorkbookEditor::stream_rows(const QString& sheet, int first, int count, int pattern, int columns,
                                 std::function<QList<Value>(int row)> fill) {
    Sheet& model = load(sheet);
    if (count <= 0)
        return;
    // With no filled columns the rows are still written with the pattern's style, so 0 passes;
    // std::max keeps the column check from refusing it.
    check_position(first, std::max(columns, 1));
    check_position(first + count - 1, 1);
    check_position(pattern, 1);
    const int last = first + count - 1;
    for (const Range& merge : model.merges) {
        // Streamed rows are written from the shape of the pattern alone, which knows nothing of
        // merges, so neither the block nor the pattern row may touch one.
        if ((merge.r1 <= last && merge.r2 >= first) || (merge.r1 <= pattern && merge.r2 >= pattern))
            throw ValidationError(
                QStringLiteral("Vùng gộp ô %1 nằm trên các dòng ghi liên tục.").arg(range_text(merge)));
    }
    const auto found = model.rows.find(pattern);
    Sheet::Streamed streamed;
    streamed.first = first;
    streamed.count = count;
    streamed.columns = columns;
    // The pattern is copied now; later changes to that row do not reach the streamed rows.
    streamed.pattern = found == model.rows.end() ? EditorRow{} : found->second;
    streamed.fill = std::move(fill);
    // A sheet has one streamed block, so a second call replaces the first.
    model.streamed = std::move(streamed);
}

void WorkbookEditor::set_value(const QString& sheet, const QString& reference, const Value& value) {
    const auto [row, column] = position_or_throw(reference);
    set_value(sheet, row, column, value);
}

void WorkbookEditor::set_value(const QString& sheet, int row, int column, const Value& value) {
    check_position(row, column);
    Sheet& model = load(sheet);
    put_value(cell_at(model, row, column), row, column, value, model, _date1904);
}

void WorkbookEditor::clear_cell(const QString& sheet, int row, int column) {
    for (const QString& text : merged_ranges(sheet)) {
        const std::optional<Range> range = parse_range(text);
        if (!range || row < range->r1 || row > range->r2 || column < range->c1 || column > range->c2)
            continue;
        // Clearing a covered cell takes the merge apart. Clearing the top left cell, the one that
        // holds the content, leaves it in place. The loop runs over a list of texts and not over
        // the merges themselves, so removing one does not disturb it.
        if (row != range->r1 || column != range->c1)
            unmerge_range(sheet, text);
        break;
    }
    // A null value empties the cell and keeps its style.
    set_value(sheet, row, column, Value());
}

void WorkbookEditor::set_formula(const QString& sheet, const QString& reference, const QString& formula) {
    const auto [row, column] = position_or_throw(reference);
    set_formula(sheet, row, column, formula);
}

void WorkbookEditor::set_formula(const QString& sheet, int row, int column, const QString& formula) {
    check_position(row, column);
    Sheet& model = load(sheet);
    EditorCell& cell = cell_at(model, row, column);
    clear_for_content(cell, row, column);
    // The file stores formulas without the leading equals sign. No result is written beside the
    // formula; save asks the spreadsheet program to compute all of them on opening.
    const QString text = xml_safe(formula.startsWith(u'=') ? formula.mid(1) : formula);
    cell.children.push_back(text_node(model.qualified(QStringLiteral("f")), text));
}

Value WorkbookEditor::value(const QString& sheet, const QString& reference) const {
    const auto [row, column] = position_or_throw(reference);
    return value(sheet, row, column);
}

Value WorkbookEditor::value(const QString& sheet, int row, int column) const {
    const EditorCell* cell = find_cell(loaded(sheet), row, column);
    if (!cell)
        return {};
    const QString type = attribute_of(cell->attributes, u"t");
    const XmlNode* v = nullptr;
    const XmlNode* is = nullptr;
    // Either child may be missing, so both are looked up before the type decides which one counts.
    for (const XmlNode& child : cell->children) {
        if (child.local_name() == u"v")
            v = &child;
        else if (child.local_name() == u"is")
            is = &child;
    }
    if (type == u"inlineStr")
        return is ? Value(node_text(*is)) : Value();
    if (!v)
        return {};
    if (type == u"s") {
        // The string table is parsed at the first cell that needs it and kept. Without such a part
        // the list is empty, and each index into it then gives an empty value.
        if (!_shared_strings) {
            auto strings = std::make_shared<QStringList>();
            if (!_shared_strings_path.isEmpty()) {
                const XmlNode sst = parse_xml(entry_data(_shared_strings_path), _shared_strings_path);
                for (const XmlNode& si : sst.children)
                    strings->append(node_text(si));
            }
            _shared_strings = strings;
        }
        const int index = v->text.toInt();
        return index >= 0 && index < _shared_strings->size() ? Value(_shared_strings->at(index)) : Value();
    }
    // Formula text and error codes such as #N/A are both returned as text.
    if (type == u"str" || type == u"e")
        return Value(v->text);
    if (type == u"b")
        return Value(v->text == u"1" || v->text == u"true");
    bool ok = false;
    const double number = v->text.toDouble(&ok);
    // A number that cannot be read is given back as its text, so that nothing in the cell is lost
    // to the caller.
    if (!ok)
        return Value(v->text);
    const QString style = attribute_of(cell->attributes, u"s");
    if (!style.isEmpty()) {
        const Styles& table = styles();
        const int xf = style.toInt();
        if (xf >= 0 && xf < table.xfs.size()) {
            const int format = table.xfs[xf].first;
            // Dates are stored as plain numbers, and only the cell's number format marks them. The
            // serial has to be a possible date too; otherwise the number is returned as it is.
            if (is_date_number_format(format, table.formats.value(format)) && is_excel_date_serial(number))
                return Value(excel_serial_to_datetime(number, _date1904));
        }
    }
    // The file does not tell whole numbers from fractions: 5 comes back as an integer, 5.5 as a
    // double.
    if (whole_number(number))
        return Value(qint64(number));
    return Value(number);
}

QString WorkbookEditor::formula(const QString& sheet, const QString& reference) const {
    const auto [row, column] = position_or_throw(reference);
    const EditorCell* cell = find_cell(loaded(sheet), row, column);
    if (!cell)
        return {};
    for (const XmlNode& child : cell->children) {
        // A cell that only shares another cell's formula may have an empty element here; its text
        // is then empty although the cell is computed.
        if (child.local_name() == u"f")
            return child.text;
    }
    return {};
}

int WorkbookEditor::style_index(const QString& sheet, const QString& reference) const {
    const auto [row, column] = position_or_throw(reference);
    const EditorCell* cell = find_cell(loaded(sheet), row, column);
    // A missing cell and one without a style both give 0, the position of the workbook's default
    // style.
    return cell ? attribute_of(cell->attributes, u"s").toInt() : 0;
}

const WorkbookEditor::Styles& WorkbookEditor::styles() const {
    if (_styles)
        return *_styles;
    auto table = std::make_shared<Styles>();
    if (!_styles_path.isEmpty() && (_styles_xml || has_entry(_styles_path))) {
        // Once derive_style has parsed the styles part, its tree holds entries that the archived
        // bytes lack, so the tree goes first.
        const XmlNode root = _styles_xml ? *_styles_xml : parse_xml(entry_data(_styles_path), _styles_path);
        if (const XmlNode* formats = root.child(u"numFmts")) {
            for (const XmlNode& format : formats->children)
                table->formats.insert(format.attribute(u"numFmtId").toInt(), format.attribute(u"formatCode"));
        }
        if (const XmlNode* fonts = root.child(u"fonts")) {
            for (const XmlNode& font : fonts->children) {
                Styles::Font entry;
                if (const XmlNode* name = font.child(u"name"))
                    entry.name = name->attribute(u"val");
                if (const XmlNode* size = font.child(u"sz"))
                    entry.size = size->attribute(u"val").toDouble();
                entry.bold = flag_on(font.child(u"b"));
                entry.italic = flag_on(font.child(u"i"));
                if (const XmlNode* color = font.child(u"color"))
                    entry.color = color->attribute(u"rgb");
                table->fonts.append(entry);
            }
        }
        if (const XmlNode* xfs = root.child(u"cellXfs")) {
            for (const XmlNode& xf : xfs->children)
                table->xfs.append({xf.attribute(u"numFmtId").toInt(), xf.attribute(u"fontId").toInt()});
        }
    }
    // Stored even when there is no styles part; an empty table is a valid answer and spares
    // another search.
    _styles = table;
    return *_styles;
}

CellFormat WorkbookEditor::cell_format(const QString& sheet, const QString& reference) const {
    const int xf = style_index(sheet, reference);
    const Styles& table = styles();
    CellFormat format;
    // A style number outside the table gives a format with default values, not an error.
    if (xf < 0 || xf >= table.xfs.size())
        return format;
    const auto [number_format, font] = table.xfs[xf];
    format.number_format_id = number_format;
    format.number_format_code = table.formats.value(number_format);
    if (font >= 0 && font < table.fonts.size()) {
        const Styles::Font& f = table.fonts[font];
        format.font_name = f.name;
        format.font_size = f.size;
        format.bold = f.bold;
        format.italic = f.italic;
        format.font_color = f.color;
    }
    return format;
}

int WorkbookEditor::last_row(const QString& sheet) const {
    const Sheet& model = loaded(sheet);
    // A row counts as soon as it exists in the sheet, even if it has only a height or empty cells.
    // Rows set by stream_rows do not count, since they exist only while saving.
    return model.rows.empty() ? 0 : model.rows.rbegin()->first;
}

double WorkbookEditor::row_height(const QString& sheet, int row) const {
    const Sheet& model = loaded(sheet);
    const auto found = model.rows.find(row);
    // 0 means that the row has no height of its own, not that it is hidden.
    return found == model.rows.end() ? 0 : attribute_of(found->second.attributes, u"ht").toDouble();
}

void WorkbookEditor::set_row_height(const QString& sheet, int row, double points) {
    check_position(row, 1);
    Sheet& model = load(sheet);
    EditorRow& line = model.rows[row];
    set_row_number(line.attributes, row);
    set_attribute_in(line.attributes, QStringLiteral("ht"), QString::number(points, 'g', 15));
    // Without this flag the spreadsheet program may fit the height to the content again.
    set_attribute_in(line.attributes, QStringLiteral("customHeight"), QStringLiteral("1"));
}

// ---- Columns, printing, names ---------------------------------------------------

void WorkbookEditor::set_column_width(const QString& sheet, int first, int last, double width) {
    check_position(1, first);
    check_position(1, last);
    if (first > last)
        std::swap(first, last);
    Sheet& model = load(sheet);
    XmlNode* cols = model.element(u"cols");
    if (!cols) {
        XmlNode node;
        node.name = model.qualified(QStringLiteral("cols"));
        // cols is the last element allowed ahead of sheetData, so the end of this list is its
        // place.
        model.before.push_back(node);
        cols = &model.before.back();
    }
    const QString col_name = model.qualified(QStringLiteral("col"));
    const QString width_text = QString::number(width, 'g', 15);
    std::vector<XmlNode> result;
    // The loop below walks the existing entries from left to right and keeps this up to date,
    // which shows where a gap has to be filled. With an entry for columns 2 to 6 and a new width
    // for 4 to 8, it leaves 2 to 3 as they were, gives 4 to 6 the new width and adds 7 to 8.
    int covered_until = first - 1;  // columns first..covered_until have their width
    auto add_plain = [&](int a, int b) {
        XmlNode col;
        col.name = col_name;
        col.attributes = {{QStringLiteral("min"), QString::number(a)},
                          {QStringLiteral("max"), QString::number(b)},
                          {QStringLiteral("width"), width_text},
                          {QStringLiteral("customWidth"), QStringLiteral("1")}};
        result.push_back(std::move(col));
    };
    // A part of an existing entry keeps its other attributes, such as style or hidden; only the
    // limits change.
    auto piece = [](const XmlNode& col, int a, int b) {
        XmlNode copy = col;
        copy.set_attribute(QStringLiteral("min"), QString::number(a));
        copy.set_attribute(QStringLiteral("max"), QString::number(b));
        return copy;
    };
    std::vector<XmlNode> existing = std::move(cols->children);
    // Gaps are found by comparing neighbours, so the entries have to be in ascending order.
    std::sort(existing.begin(), existing.end(), [](const XmlNode& a, const XmlNode& b) {
        return a.attribute(u"min").toInt() < b.attribute(u"min").toInt();
    });
    for (const XmlNode& col : existing) {
        const int a = col.attribute(u"min").toInt();
        const int b = col.attribute(u"max").toInt();
        if (b < first || a > last) {
            // The first entry to the right of the wanted columns: whatever is still uncovered has
            // to be added ahead of it.
            if (a > last && covered_until < last) {
                add_plain(covered_until + 1, last);
                covered_until = last;
            }
            result.push_back(col);
            continue;
        }
        if (a < first)
            result.push_back(piece(col, a, first - 1));
        const int from = std::max(a, first);
        const int to = std::min(b, last);
        if (from > covered_until + 1)
            add_plain(covered_until + 1, from - 1);
        XmlNode middle = piece(col, from, to);
        // Only width and customWidth are replaced, so the middle part keeps the column style.
        middle.set_attribute(QStringLiteral("width"), width_text);
        middle.set_attribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        result.push_back(std::move(middle));
        covered_until = to;
        if (b > last)
            result.push_back(piece(col, last + 1, b));
    }
    // Reached with columns left over when no entry lies to the right, and for a sheet that had no
    // entries at all.
    if (covered_until < last)
        add_plain(covered_until + 1, last);
    std::stable_sort(result.begin(), result.end(), [](const XmlNode& a, const XmlNode& b) {
        return a.attribute(u"min").toInt() < b.attribute(u"min").toInt();
    });
    cols->children = std::move(result);
}

std::optional<double> WorkbookEditor::column_width(const QString& sheet, int column) const {
    for (const XmlNode& node : loaded(sheet).before) {
        if (node.local_name() != u"cols")
            continue;
        for (const XmlNode& col : node.children) {
            // An entry without a width, one that sets only a style for instance, does not answer
            // the question and is passed over.
            if (column < col.attribute(u"min").toInt() || column > col.attribute(u"max").toInt() ||
                !col.has_attribute(u"width"))
                continue;
            bool ok = false;
            const double width = col.attribute(u"width").toDouble(&ok);
            if (ok)
                return width;
        }
    }
    return std::nullopt;
}

XmlNode& WorkbookEditor::defined_names_node() {
    if (XmlNode* names = defined_names_of(_workbook))
        return *names;
    // Elements the schema wants ahead of definedNames. The new one goes behind the last of them
    // that the workbook has, or first when it has none.
    static const QStringList before = {
        QStringLiteral("fileVersion"),    QStringLiteral("fileSharing"),
        QStringLiteral("workbookPr"),     QStringLiteral("workbookProtection"),
        QStringLiteral("bookViews"),      QStringLiteral("sheets"),
        QStringLiteral("functionGroups"), QStringLiteral("externalReferences")};
    size_t at = 0;
    for (size_t i = 0; i < _workbook.children.size(); ++i) {
        if (before.contains(_workbook.children[i].local_name()) ||
            _workbook.children[i].local_name() == u"AlternateContent")
            at = i + 1;
    }
    XmlNode names;
    names.name = prefix_of(_workbook.name) + QStringLiteral("definedNames");
    _workbook.children.insert(_workbook.children.begin() + qsizetype(at), names);
    // Points into the workbook's children and is good only until they change again.
    return _workbook.children[at];
}

void WorkbookEditor::set_defined_name(const QString& name, int local_sheet, const QString& formula) {
    XmlNode& names = defined_names_node();
    const QString folded = fold(name);
    for (auto it = names.children.begin(); it != names.children.end(); ++it) {
        // The same name can exist once for the workbook and once for each sheet, so the scope has
        // to match too; -1 on both sides is the whole workbook.
        if (fold(it->attribute(u"name")) == folded && local_sheet_id(*it) == local_sheet) {
            if (formula.isEmpty())
                names.children.erase(it);
            else
                it->text = formula;
            return;
        }
    }
    if (formula.isEmpty())
        return;
    XmlNode node;
    node.name = prefix_of(_workbook.name) + QStringLiteral("definedName");
    node.attributes.append({QStringLiteral("name"), name});
    if (local_sheet >= 0)
        node.attributes.append({QStringLiteral("localSheetId"), QString::number(local_sheet)});
    node.text = formula;
    names.children.push_back(std::move(node));
}

void WorkbookEditor::set_print_titles(const QString& sheet, int first_row, int last_row) {
    const int index = sheet_index_or_throw(sheet);
    check_position(first_row, 1);
    check_position(last_row, 1);
    // Rows in either order are accepted: 3 and 1 on a sheet called Data give Data!$1:$3. The name
    // starting with _xlnm is the one Excel itself uses for print titles.
    set_defined_name(QStringLiteral("_xlnm.Print_Titles"), index,
                     QStringLiteral("%1!$%2:$%3")
                         .arg(quoted_sheet(_sheets[size_t(index)]->name()))
                         .arg(std::min(first_row, last_row))
                         .arg(std::max(first_row, last_row)));
}

void WorkbookEditor::set_print_area(const QString& sheet, const QString& range) {
    const int index = sheet_index_or_throw(sheet);
    // An empty range removes the print area, so the whole sheet prints again.
    if (range.isEmpty()) {
        set_defined_name(QStringLiteral("_xlnm.Print_Area"), index, {});
        return;
    }
    const Range area = range_or_throw(range);
    // For B2:D10 on a sheet called Data the text is Data!$B$2:$D$10. The dollar signs keep the
    // area from being read relative to some cell.
    set_defined_name(QStringLiteral("_xlnm.Print_Area"), index,
                     QStringLiteral("%1!$%2$%3:$%4$%5")
                         .arg(quoted_sheet(_sheets[size_t(index)]->name()), column_letters(area.c1))
                         .arg(area.r1)
                         .arg(column_letters(area.c2))
                         .arg(area.r2));
}

QString WorkbookEditor::defined_name(const QString& name, const QString& sheet) const {
    const int index = sheet.isEmpty() ? -1 : sheet_index_or_throw(sheet);
    const XmlNode* names = _workbook.child(u"definedNames");
    if (!names)
        return {};
    const QString folded = fold(name);
    for (const XmlNode& node : names->children) {
        // Looks in the given scope only: with a sheet named, a name of the same spelling for the
        // whole workbook is not used in its place.
        if (fold(node.attribute(u"name")) == folded && local_sheet_id(node) == index)
            return node.text;
    }
    return {};
}

void WorkbookEditor::set_document_title(const QString& title) {
    _title = xml_safe(title);
}

// ---- Saving ---------------------------------------------------------------------

QString WorkbookEditor::save(const QString& output_path) const {
    // Every part is prepared before anything touches the disk.
    XmlNode workbook = _workbook;
    // Copying, renaming and removing sheets change only _sheets, so the list in the workbook part
    // is built anew from it, in tab order. All of save works on copies, which allows further edits
    // and another save.
    if (XmlNode* sheets = workbook.child(u"sheets")) {
        sheets->children.clear();
        for (const auto& entry : _sheets)
            sheets->children.push_back(entry->element);
    }
    // The spreadsheet program recomputes every formula on opening, so totals
    // follow the values that were set.
    static const QStringList after_calc = {
        QStringLiteral("oleSize"),        QStringLiteral("customWorkbookViews"),
        QStringLiteral("pivotCaches"),    QStringLiteral("smartTagPr"),
        QStringLiteral("smartTagTypes"),  QStringLiteral("webPublishing"),
        QStringLiteral("fileRecoveryPr"), QStringLiteral("webPublishObjects"),
        QStringLiteral("extLst"),
    };
    if (XmlNode* calc = workbook.child(u"calcPr")) {
        calc->remove_attribute(u"fullCalcOnLoad");
        calc->attributes.append({QStringLiteral("fullCalcOnLoad"), QStringLiteral("1")});
    } else {
        XmlNode node;
        node.name = prefix_of(workbook.name) + QStringLiteral("calcPr");
        node.attributes.append({QStringLiteral("fullCalcOnLoad"), QStringLiteral("1")});
        // calcPr has to stand ahead of these elements; when none of them is present it goes to the
        // end.
        auto at = std::find_if(workbook.children.begin(), workbook.children.end(),
                               [](const XmlNode& n) { return after_calc.contains(n.local_name()); });
        workbook.children.insert(at, node);
    }
    if (XmlNode* names = workbook.child(u"definedNames"); names && names->children.empty())
        std::erase_if(workbook.children, [](const XmlNode& n) { return n.local_name() == u"definedNames"; });

    // The calculation chain lists formula cells; a stale one makes the
    // spreadsheet program report damage, and it is rebuilt on opening.
    QString calc_chain_path;
    for (const ArchiveEntry& entry : _entries) {
        if (entry.name.endsWith(QStringLiteral("calcChain.xml")))
            calc_chain_path = entry.name;
    }
    XmlNode rels = _workbook_rels;
    XmlNode types = _content_types;
    if (!calc_chain_path.isEmpty()) {
        // The chain's relationship and content type have to go along with its entry, which the
        // loop over the entries skips. A reference to a part that is not there would count as
        // damage too.
        std::erase_if(rels.children,
                      [](const XmlNode& rel) { return rel.attribute(u"Type").endsWith(u"/calcChain"); });
        std::erase_if(types.children, [&](const XmlNode& node) {
            return node.attribute(u"PartName") == u'/' + calc_chain_path;
        });
    }

    QList<ArchiveEntry> output;
    // Sheets that were parsed, by entry name. The pointers borrow from _sheets, which save does
    // not change.
    QMap<QString, const Sheet*> models;
    for (const auto& entry : _sheets) {
        if (entry->model)
            models.insert(entry->path, entry->model.get());
    }
    QString core_path = QStringLiteral("docProps/core.xml");
    XmlNode root_rels;
    bool root_rels_changed = false;
    if (_title) {
        if (has_entry(QStringLiteral("_rels/.rels")))
            root_rels = parse_xml(entry_data(QStringLiteral("_rels/.rels")), QStringLiteral("_rels/.rels"));
        bool found = false;
        for (const XmlNode& rel : root_rels.children) {
            if (rel.attribute(u"Type").endsWith(u"/core-properties")) {
                // The package relationships lie at the top of the archive, so their targets
                // resolve against an empty folder. The path found here replaces the usual one.
                core_path = resolve_part_target(QString(), rel.attribute(u"Target"));
                found = true;
            }
        }
        if (!found) {
            XmlNode rel;
            rel.name = QStringLiteral("Relationship");
            rel.attributes = {
                {QStringLiteral("Id"), next_relationship_id(root_rels)},
                {QStringLiteral("Type"), QStringLiteral("http://schemas.openxmlformats.org/package/2006/"
                                                        "relationships/metadata/core-properties")},
                {QStringLiteral("Target"), core_path}};
            root_rels.children.push_back(rel);
            root_rels_changed = true;
        }
        // A new part also needs a content type, or readers would not know what it is.
        if (!has_entry(core_path)) {
            XmlNode override_node;
            override_node.name = QStringLiteral("Override");
            override_node.attributes = {
                {QStringLiteral("PartName"), u'/' + core_path},
                {QStringLiteral("ContentType"),
                 QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml")}};
            types.children.push_back(override_node);
        }
    }
    // Takes the document's existing properties and sets only the title, so author and dates stay.
    // It reads core_path when called, which is after the path has been settled above.
    auto core_part = [&]() {
        XmlNode core;
        if (has_entry(core_path)) {
            core = parse_xml(entry_data(core_path), core_path);
        } else {
            core.name = QStringLiteral("cp:coreProperties");
            core.attributes = {
                {QStringLiteral("xmlns:cp"),
                 QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties")},
                {QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/")},
                {QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/")},
                {QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance")}};
        }
        if (XmlNode* title = core.child(u"title")) {
            title->text = *_title;
        } else {
            QString dc = QStringLiteral("dc");
            for (const auto& [key, value] : core.attributes) {
                // The part may bind the Dublin Core namespace to another prefix; mid(6) cuts off
                // "xmlns:" and leaves that prefix for the title element.
                if (key.startsWith(u"xmlns:") && value == u"http://purl.org/dc/elements/1.1/")
                    dc = key.mid(6);
            }
            if (attribute_of(core.attributes, QString(u"xmlns:" + dc)).isEmpty())
                core.attributes.append({u"xmlns:" + dc, QStringLiteral("http://purl.org/dc/elements/1.1/")});
            core.children.push_back(text_node(dc + u":title", *_title));
        }
        return serialize(core);
    };

    // A sheet with streamed rows is spooled to a temporary file that the
    // archive reads from, so its text is never held whole.
    std::vector<std::unique_ptr<QTemporaryFile>> spools;
    QMap<QString, QString> spooled;
    const auto spool = [&](const QString& name, const Sheet& model) {
        // The file is deleted when this object goes, so it moves into `spools`. That list is
        // declared ahead of the archive and is therefore destroyed after it, while the archive may
        // still need the file.
        auto file = std::make_unique<QTemporaryFile>();
        if (!file->open())
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        serialize_sheet(model, _date1904, [&](const QByteArray& block) {
            // Fewer bytes written than asked for usually means a full disk, and it has to stop the
            // save; otherwise a cut-off sheet would end up in the archive.
            if (file->write(block) != block.size())
                throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        });
        // The archive library opens the file by its name, so whatever is still buffered here has
        // to reach it first.
        if (!file->flush())
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        spooled.insert(name, file->fileName());
        spools.push_back(std::move(file));
    };
    for (const ArchiveEntry& entry : _entries) {
        if (entry.name == calc_chain_path)
            continue;
        // Entries keep their names and order, and each is replaced by at most one rebuilt part.
        // The data of an entry that matches none of the cases goes out as it was read.
        ArchiveEntry out{entry.name, entry.data};
        if (const Sheet* model = models.value(entry.name); model && model->streamed) {
            spool(entry.name, *model);
            // The bytes come from the spooled file, so the old ones need not be kept.
            out.data.clear();
        } else if (model) {
            out.data = serialize_sheet(*model, _date1904);
        } else if (entry.name == _workbook_path) {
            out.data = serialize(workbook);
        } else if (_styles_xml && entry.name == _styles_path) {
            out.data = serialize(*_styles_xml);
        } else if (entry.name == _workbook_rels_path) {
            out.data = serialize(rels);
        } else if (entry.name == u"[Content_Types].xml") {
            out.data = serialize(types);
        } else if (_title && entry.name == core_path) {
            out.data = core_part();
        } else if (root_rels_changed && entry.name == u"_rels/.rels") {
            out.data = serialize(root_rels);
        }
        output.append(std::move(out));
    }
    // Parts the template did not have were not met in the loop and are added at the end.
    if (_title && !has_entry(core_path))
        output.append({core_path, core_part()});
    if (root_rels_changed && !has_entry(QStringLiteral("_rels/.rels")))
        output.append({QStringLiteral("_rels/.rels"), serialize(root_rels)});

    // The archive is written to a temporary path, and commit is reached only when it has been
    // closed without an error. A failure at any point before that throws first.
    ReplacingOutputFile output_file(output_path);
    const QString& temporary_path = output_file.temporary_path();
    int error_code = 0;
    std::unique_ptr<zip_t, ZipDiscarder> archive(
        zip_open(QFile::encodeName(temporary_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive)
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
    for (const ArchiveEntry& entry : output) {
        // The buffers stay alive in `output`, the spooled files in `spools`,
        // until the archive is closed.
        const auto file = spooled.constFind(entry.name);
        // A buffer source neither copies the data nor takes ownership of it (the last argument is
        // 0), and both kinds are read only when the archive is closed. For a file, 0 and -1 mean
        // from the start to the end.
        zip_source_t* source =
            file != spooled.constEnd()
                ? zip_source_file(archive.get(), QFile::encodeName(*file).constData(), 0, -1)
                : zip_source_buffer(archive.get(), entry.data.constData(), zip_uint64_t(entry.data.size()),
                                    0);
        if (!source)
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        const zip_int64_t index = zip_file_add(archive.get(), entry.name.toUtf8().constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // Ownership of the source passes to the archive only when adding succeeds, so after a
            // failure it has to be freed here.
            zip_source_free(source);
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
        }
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    // This is where the data is really read, compressed and written, so most disk errors show
    // here. After a failure the archive is still open, which is why its error text can be asked
    // for and why the deleter then discards it.
    if (zip_close(archive.get()) != 0)
        throw FileError(QStringLiteral("Không thể ghi file: %1 (%2)")
                            .arg(output_path, QString::fromUtf8(zip_strerror(archive.get()))));
    archive.release();  // closed: nothing left to discard
    output_file.commit();
    return output_path;
}

// ---- Derived styles, views, validations -----------------------------------------

namespace {

// Six digits get an opaque alpha in front, so "#1f4e79" becomes "FF1F4E79". Text of any other
// length is only stripped of its "#" and put in capitals.
QString argb(const QString& color) {
    QString hex = color.startsWith(u'#') ? color.mid(1) : color;
    hex = hex.toUpper();
    return hex.size() == 6 ? QStringLiteral("FF") + hex : hex;
}

// Font children in the order the schema fixes.
int font_rank(const QString& local) {
    static const QStringList order = {
        QStringLiteral("b"),        QStringLiteral("i"),       QStringLiteral("strike"),
        QStringLiteral("condense"), QStringLiteral("extend"),  QStringLiteral("outline"),
        QStringLiteral("shadow"),   QStringLiteral("u"),       QStringLiteral("vertAlign"),
        QStringLiteral("sz"),       QStringLiteral("color"),   QStringLiteral("name"),
        QStringLiteral("family"),   QStringLiteral("charset"), QStringLiteral("scheme"),
    };
    const qsizetype rank = order.indexOf(local);
    // Elements not in the list sort behind all the known ones; with a stable sort they keep their
    // order among themselves.
    return rank < 0 ? int(order.size()) : int(rank);
}

// `position` matters only when the child has to be created, and it is cut to the number of
// children there are.
XmlNode& ensure_child(XmlNode& parent, const QString& prefix, const QString& local, qsizetype position) {
    if (XmlNode* found = parent.child(local))
        return *found;
    XmlNode node;
    node.name = prefix + local;
    const qsizetype at = std::clamp<qsizetype>(position, 0, qsizetype(parent.children.size()));
    parent.children.insert(parent.children.begin() + at, node);
    return parent.children[size_t(at)];
}

// The returned position is the number by which other entries refer to the item: fontId, fillId and
// borderId, or the style number of a cell. Items are only ever added at the end, so numbers
// already given out stay valid.
int append_counted(XmlNode& list, XmlNode item) {
    list.children.push_back(std::move(item));
    list.set_attribute(QStringLiteral("count"), QString::number(list.children.size()));
    return int(list.children.size()) - 1;
}

}  // namespace

int WorkbookEditor::derive_style(int base, const StyleChange& change) {
    if (_styles_path.isEmpty())
        throw ValidationError(invalid_template(QStringLiteral("styles.xml")));
    // Part of the cache key. An unset field becomes "-" and a set one starts with "=", so a colour
    // set to empty, which asks for removal, differs from a colour that is not to change.
    auto text = [](const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<QString>>)
            return value ? u'=' + *value : QStringLiteral("-");
        else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<bool>>)
            return value ? (*value ? QStringLiteral("=1") : QStringLiteral("=0")) : QStringLiteral("-");
        else
            return value ? u'=' + QString::number(*value, 'g', 15) : QStringLiteral("-");
    };
    const QStringList parts = {
        QString::number(base),   text(change.font_name),    text(change.font_size),
        text(change.bold),       text(change.italic),       text(change.font_color),
        text(change.fill_color), text(change.border_color), text(change.horizontal),
        text(change.vertical),   text(change.wrap),         text(change.number_format)};
    const QString key = parts.join(u'|');
    // The same change to the same base gives the number from the first time, so styling many cells
    // alike adds one entry and not one for each cell.
    if (const auto found = _derived_styles.constFind(key); found != _derived_styles.cend())
        return *found;

    if (!_styles_xml)
        _styles_xml = std::make_shared<XmlNode>(parse_xml(entry_data(_styles_path), _styles_path));
    XmlNode& root = *_styles_xml;
    const QString prefix = prefix_of(root.name);
    XmlNode& xfs = ensure_child(root, prefix, QStringLiteral("cellXfs"), qsizetype(root.children.size()));
    XmlNode xf;
    // Starts from a full copy of the base style, so whatever the change does not mention is
    // inherited. A base outside the table starts from a plain entry that points at the first font,
    // fill and border.
    if (base >= 0 && size_t(base) < xfs.children.size()) {
        xf = xfs.children[size_t(base)];
    } else {
        xf.name = prefix + QStringLiteral("xf");
        xf.attributes = {{QStringLiteral("numFmtId"), QStringLiteral("0")},
                         {QStringLiteral("fontId"), QStringLiteral("0")},
                         {QStringLiteral("fillId"), QStringLiteral("0")},
                         {QStringLiteral("borderId"), QStringLiteral("0")},
                         {QStringLiteral("xfId"), QStringLiteral("0")}};
    }

    // Other cells may use the base's font, so it is copied, changed and added as a new one, never
    // altered in place.
    if (change.font_name || change.font_size || change.bold || change.italic || change.font_color) {
        XmlNode& fonts = ensure_child(root, prefix, QStringLiteral("fonts"), root.child(u"numFmts") ? 1 : 0);
        const int font_id = xf.attribute(u"fontId").toInt();
        XmlNode font;
        if (font_id >= 0 && size_t(font_id) < fonts.children.size())
            font = fonts.children[size_t(font_id)];
        else
            font.name = prefix + QStringLiteral("font");
        auto set_flag = [&](const QString& local, bool on) {
            // The old element is removed first in both cases, which avoids a duplicate; for
            // switching off, its absence is enough.
            std::erase_if(font.children, [&](const XmlNode& n) { return n.local_name() == local; });
            if (on)
                font.children.push_back(XmlNode{prefix + local, {}, {}, {}});
        };
        auto set_value = [&](const QString& local, const QString& attribute, const QString& value) {
            std::erase_if(font.children, [&](const XmlNode& n) { return n.local_name() == local; });
            font.children.push_back(XmlNode{prefix + local, {{attribute, value}}, {}, {}});
        };
        if (change.bold)
            set_flag(QStringLiteral("b"), *change.bold);
        if (change.italic)
            set_flag(QStringLiteral("i"), *change.italic);
        if (change.font_size)
            set_value(QStringLiteral("sz"), QStringLiteral("val"),
                      QString::number(*change.font_size, 'g', 15));
        if (change.font_color)
            set_value(QStringLiteral("color"), QStringLiteral("rgb"), argb(*change.font_color));
        if (change.font_name) {
            set_value(QStringLiteral("name"), QStringLiteral("val"), *change.font_name);
            // A theme font scheme would win over the name.
            std::erase_if(font.children, [](const XmlNode& n) { return n.local_name() == u"scheme"; });
        }
        std::stable_sort(font.children.begin(), font.children.end(), [](const XmlNode& a, const XmlNode& b) {
            return font_rank(a.local_name()) < font_rank(b.local_name());
        });
        xf.set_attribute(QStringLiteral("fontId"), QString::number(append_counted(fonts, std::move(font))));
        xf.set_attribute(QStringLiteral("applyFont"), QStringLiteral("1"));
    }
    if (change.fill_color) {
        // An empty colour takes the fill away by pointing at the first entry, which in the format
        // is the one without a fill.
        if (change.fill_color->isEmpty()) {
            xf.set_attribute(QStringLiteral("fillId"), QStringLiteral("0"));
        } else {
            XmlNode& fills = ensure_child(root, prefix, QStringLiteral("fills"), 2);
            XmlNode pattern{prefix + QStringLiteral("patternFill"),
                            {{QStringLiteral("patternType"), QStringLiteral("solid")}},
                            {},
                            {}};
            // In a solid pattern the visible colour is the foreground one; the background colour
            // plays no part in what is seen.
            pattern.children.push_back(XmlNode{prefix + QStringLiteral("fgColor"),
                                               {{QStringLiteral("rgb"), argb(*change.fill_color)}},
                                               {},
                                               {}});
            pattern.children.push_back(XmlNode{prefix + QStringLiteral("bgColor"),
                                               {{QStringLiteral("indexed"), QStringLiteral("64")}},
                                               {},
                                               {}});
            XmlNode fill{prefix + QStringLiteral("fill"), {}, {}, {}};
            fill.children.push_back(std::move(pattern));
            xf.set_attribute(QStringLiteral("fillId"),
                             QString::number(append_counted(fills, std::move(fill))));
        }
        xf.set_attribute(QStringLiteral("applyFill"), QStringLiteral("1"));
    }
    if (change.border_color) {
        if (change.border_color->isEmpty()) {
            xf.set_attribute(QStringLiteral("borderId"), QStringLiteral("0"));
        } else {
            XmlNode& borders = ensure_child(root, prefix, QStringLiteral("borders"), 3);
            XmlNode border{prefix + QStringLiteral("border"), {}, {}, {}};
            // The schema fixes the order of the sides, left, right, top, bottom and then diagonal,
            // so the loop must not be reordered.
            for (const QString& side : {QStringLiteral("left"), QStringLiteral("right"),
                                        QStringLiteral("top"), QStringLiteral("bottom")}) {
                XmlNode edge{prefix + side, {{QStringLiteral("style"), QStringLiteral("thin")}}, {}, {}};
                edge.children.push_back(XmlNode{prefix + QStringLiteral("color"),
                                                {{QStringLiteral("rgb"), argb(*change.border_color)}},
                                                {},
                                                {}});
                border.children.push_back(std::move(edge));
            }
            border.children.push_back(XmlNode{prefix + QStringLiteral("diagonal"), {}, {}, {}});
            xf.set_attribute(QStringLiteral("borderId"),
                             QString::number(append_counted(borders, std::move(border))));
        }
        xf.set_attribute(QStringLiteral("applyBorder"), QStringLiteral("1"));
    }
    if (change.horizontal || change.vertical || change.wrap) {
        // Alignment is the first child the schema allows in this element. An existing one is
        // extended, so a change of wrapping keeps the horizontal setting.
        XmlNode& alignment = ensure_child(xf, prefix, QStringLiteral("alignment"), 0);
        if (change.horizontal)
            alignment.set_attribute(QStringLiteral("horizontal"), *change.horizontal);
        if (change.vertical)
            alignment.set_attribute(QStringLiteral("vertical"), *change.vertical);
        if (change.wrap)
            alignment.set_attribute(QStringLiteral("wrapText"),
                                    *change.wrap ? QStringLiteral("1") : QStringLiteral("0"));
        xf.set_attribute(QStringLiteral("applyAlignment"), QStringLiteral("1"));
    }
    if (change.number_format) {
        XmlNode& formats = ensure_child(root, prefix, QStringLiteral("numFmts"), 0);
        int id = -1;
        // Numbers up to 163 are reserved for built-in formats, so the first one added to a
        // template without its own gets 164.
        int highest = 163;
        for (const XmlNode& format : formats.children) {
            highest = std::max(highest, format.attribute(u"numFmtId").toInt());
            // A format code the template already declares is used again under its number instead
            // of being declared twice.
            if (format.attribute(u"formatCode") == *change.number_format)
                id = format.attribute(u"numFmtId").toInt();
        }
        if (id < 0) {
            id = highest + 1;
            append_counted(formats, XmlNode{prefix + QStringLiteral("numFmt"),
                                            {{QStringLiteral("numFmtId"), QString::number(id)},
                                             {QStringLiteral("formatCode"), *change.number_format}},
                                            {},
                                            {}});
        }
        xf.set_attribute(QStringLiteral("numFmtId"), QString::number(id));
        xf.set_attribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
    }
    const int index = append_counted(xfs, std::move(xf));
    // The digest lacks the entry just added; the next reader builds it again from the changed
    // tree.
    _styles.reset();
    _derived_styles.insert(key, index);
    return index;
}

void WorkbookEditor::set_style_index(const QString& sheet, int row, int column, int style) {
    check_position(row, column);
    EditorCell& cell = cell_at(load(sheet), row, column);
    // A cell without the attribute has style 0, so removing it says the same as writing 0.
    if (style <= 0)
        remove_attribute_in(cell.attributes, u"s");
    else
        set_attribute_in(cell.attributes, QStringLiteral("s"), QString::number(style));
}

QString WorkbookEditor::active_sheet() const {
    const XmlNode* views = _workbook.child(u"bookViews");
    const XmlNode* view = views ? views->child(u"workbookView") : nullptr;
    const int active = view ? view->attribute(u"activeTab").toInt() : 0;
    // Falls back to the first worksheet when the position is out of range or belongs to a chart
    // sheet. A workbook without a view counts as showing the first tab.
    if (active >= 0 && size_t(active) < _sheets.size() && _sheets[size_t(active)]->worksheet)
        return _sheets[size_t(active)]->name();
    const QStringList names = sheet_names();
    return names.isEmpty() ? QString() : names.first();
}

void WorkbookEditor::freeze_panes(const QString& sheet, int row, int column) {
    // The cell given is the first one that still scrolls: row 2, column 1 fixes the top row, and
    // row 1, column 1 fixes nothing and only removes panes that were there.
    check_position(row, column);
    Sheet& model = load(sheet);
    XmlNode* views = model.element(u"sheetViews");
    if (!views) {
        // sheetViews follows sheetPr and dimension.
        size_t at = 0;
        for (size_t i = 0; i < model.before.size(); ++i) {
            const QString local = model.before[i].local_name();
            if (local == u"sheetPr" || local == u"dimension")
                at = i + 1;
        }
        model.before.insert(model.before.begin() + qsizetype(at),
                            XmlNode{model.qualified(QStringLiteral("sheetViews")), {}, {}, {}});
        views = &model.before[at];
    }
    // A view has to name the workbook window it belongs to; 0 is the first.
    if (views->children.empty())
        views->children.push_back(XmlNode{model.qualified(QStringLiteral("sheetView")),
                                          {{QStringLiteral("workbookViewId"), QStringLiteral("0")}},
                                          {},
                                          {}});
    XmlNode& view = views->children.front();
    std::erase_if(view.children, [](const XmlNode& n) { return n.local_name() == u"pane"; });
    // Selections name panes; they would point at panes that are gone.
    std::erase_if(view.children, [](const XmlNode& n) { return n.local_name() == u"selection"; });
    if (row == 1 && column == 1)
        return;
    XmlNode pane{model.qualified(QStringLiteral("pane")), {}, {}, {}};
    // Splits count the fixed columns and rows, one less than the scrolling cell. Row 3, column 2
    // gives xSplit 1, ySplit 2, top left cell B3 and the bottom right pane as the active one. A
    // direction that is not fixed gets no attribute.
    if (column > 1)
        pane.attributes.append({QStringLiteral("xSplit"), QString::number(column - 1)});
    if (row > 1)
        pane.attributes.append({QStringLiteral("ySplit"), QString::number(row - 1)});
    const QString active = row > 1 && column > 1 ? QStringLiteral("bottomRight")
                           : row > 1             ? QStringLiteral("bottomLeft")
                                                 : QStringLiteral("topRight");
    pane.attributes.append({QStringLiteral("topLeftCell"), cell_name(row, column)});
    pane.attributes.append({QStringLiteral("activePane"), active});
    pane.attributes.append({QStringLiteral("state"), QStringLiteral("frozen")});
    // The pane has to come first in the view and the selection right behind it, in the schema's
    // order.
    view.children.insert(view.children.begin(), std::move(pane));
    view.children.insert(
        view.children.begin() + 1,
        XmlNode{model.qualified(QStringLiteral("selection")), {{QStringLiteral("pane"), active}}, {}, {}});
}

void WorkbookEditor::remove_data_validations(const QString& sheet) {
    Sheet& model = load(sheet);
    // Takes out the whole element with all its rules. Cell contents stay, and so does anything
    // stored in the sheet's extension list.
    std::erase_if(model.after, [](const XmlNode& n) { return n.local_name() == u"dataValidations"; });
}
