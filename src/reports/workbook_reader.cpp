/*
 * Opens a spreadsheet archive, checks its directory against the limits, and streams its XML parts
 * into cell values instead of building document trees. The reader's constructor finds the
 * workbook's parts, then loads shared strings and styles, because cells refer to both by index.
 * Worksheets are parsed when first asked for and cached in the reader's state. Element, text and
 * cell allowances live in that state and run down across all the parts read, so they bound the
 * whole file rather than one sheet. The free functions convert cell references and date serials
 * and can be used without a reader.
 */
#include "reports/workbook_reader.h"

#include "core/date_time.h"
#include "core/errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// These two texts are constants because the WorkbookReader constructor compares a caught message
// with them to decide whether to pass it on unchanged.
const QString XML_TOKEN_TOO_LONG = QStringLiteral("File Excel chứa một đoạn XML quá dài, không thể đọc.");
const QString XML_HAS_DTD = QStringLiteral("File Excel chứa khai báo DTD, không thể đọc.");

}  // namespace

// Passes a part's bytes to the XML reader and counts those it takes for one
// token; past the bound it gives no more, so the reader stops with an error
// instead of gathering the token.
class WorkbookXmlStream::BoundDevice : public QIODevice {
public:
    // Unbuffered, so that QIODevice does not read ahead by itself and `_taken` counts just the
    // bytes the XML reader asked for. The source is borrowed, not owned, and must outlive this
    // device.
    explicit BoundDevice(QIODevice* source) : _source(source) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Must run before each token. The XML reader fetches in blocks, so the count is of bytes
    // fetched while one token was being made, which can include the start of later ones.
    void start_token() { _taken = 0; }
    bool overran() const { return _overran; }

protected:
    qint64 readData(char* data, qint64 max_size) override {
        if (_overran)
            return -1;
        // A request is cut to the room left, and the flag is raised by the request after that.
        // With 100 bytes of room, a request for 8192 gets at most 100; if those finish the token,
        // nothing is refused, otherwise the next request finds no room and fails.
        const qint64 room = MAX_XML_TOKEN_BYTES - _taken;
        if (room <= 0) {
            _overran = true;
            return -1;
        }
        const qint64 got = _source->read(data, std::min(max_size, room));
        // An error of the source looks like its end here. The difference is kept by the source
        // device, and read_cleanly asks it once the parsing is over.
        if (got <= 0)
            return -1;  // the part's end
        _taken += got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* _source;
    qint64 _taken = 0;
    bool _overran = false;
};

// `_xml` is built on the pointer held by `_device`, so the class has to declare `_device` first:
// members are initialised in the order of their declaration.
WorkbookXmlStream::WorkbookXmlStream(QIODevice* device)
    : _device(std::make_unique<BoundDevice>(device)), _xml(_device.get()) {}

// Defaulted here, where BoundDevice is a complete type, which the unique_ptr needs in order to
// delete it.
WorkbookXmlStream::~WorkbookXmlStream() = default;

// Advances one token under the byte bound. Malformed XML does not throw here: the reader goes into
// its error state, `atEnd` turns true and the calling loop stops, so callers have to look at
// `hasError` afterwards.
QXmlStreamReader::TokenType WorkbookXmlStream::next() {
    _device->start_token();
    const auto token = _xml.readNext();
    // Asked before the token is looked at, because a cut-off token reaches the XML reader as a
    // premature end and would otherwise be reported as an ordinary broken file.
    if (_device->overran())
        throw ValidationError(XML_TOKEN_TOO_LONG);
    // A DTD is where a document declares its own entities, so refusing it also keeps entity
    // expansion from multiplying the text of a small file.
    if (token == QXmlStreamReader::DTD)
        throw ValidationError(XML_HAS_DTD);
    return token;
}

namespace {

constexpr qint64 MS_PER_DAY = 86400000;

QString invalid_workbook_message(const QString& path) {
    return QStringLiteral("File Excel không hợp lệ hoặc bị hỏng: %1").arg(QFileInfo(path).fileName());
}

// A name that would land outside the folder the archive is unpacked into.
bool leaves_archive(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return true;
    // A drive prefix such as "C:" would make the name absolute on Windows.
    if (name.size() >= 2 && name[1] == u':')
        return true;
    // Whole path segments are compared, so "a..b/c" passes while "xl/../c" is refused even though
    // it would resolve to a place inside the archive.
    for (const QString& part : name.split(u'/')) {
        if (part == u"..")
            return true;
    }
    return false;
}

// Closes the archive with zip_discard, which drops the handle without trying to write anything
// back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Built-in formats carry no code in the styles part, so their id alone has to decide. An id
// outside these ranges, such as 2 or 49, is judged by its format code in is_date_number_format.
bool is_builtin_date_format(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

// A plain integer without a decimal point or exponent stays whole.
Value number_value(const QString& text) {
    // "42" becomes the integer 42, while "42.0" and "4e2" become doubles. An integer too long for
    // qint64 fails the first conversion and falls through to double, losing digits but not the
    // cell. Text that is no number at all comes back as a string, which parse_sheet then charges
    // as text.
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

// Compared as a suffix, since the address in front of it differs between the transitional and the
// strict variant of the format.
const QString OFFICE_DOCUMENT_TYPE = QStringLiteral("/officeDocument");

// How deep a string item may nest its runs: real files nest two levels; a
// file that nests thousands is refused instead of being walked.
constexpr int MAX_STRING_NESTING = 32;

QString folder_of(const QString& part) {
    const int slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a part at the root such as
// "workbook.xml" gives "_rels/workbook.xml.rels".
QString rels_path_for(const QString& part) {
    const QString folder = folder_of(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + file +
           QStringLiteral(".rels");
}

// Turns a relationship target into an entry name. From folder "xl", "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml" and "/xl/styles.xml" gives "xl/styles.xml", while "../../a.xml"
// cleans to "../a.xml" and is refused. A target with a leading slash is not cleaned, so any ".."
// segment in it is refused by leaves_archive.
QString resolve_archive_target(const QString& source_folder, const QString& target) {
    QString resolved =
        target.startsWith(u'/')
            ? target.mid(1)
            : QDir::cleanPath(source_folder.isEmpty() ? target : source_folder + u'/' + target);
    if (resolved.startsWith(QStringLiteral("../")) || resolved == u".." || leaves_archive(resolved))
        throw ValidationError(
            QStringLiteral("File Excel chứa đường dẫn không hợp lệ: %1").arg(quote_excerpt(target)));
    return resolved;
}

struct Relationship {
    QString id;
    QString type;
    QString target;  // resolved to an archive path
};

// Opens a part of the archive for reading; nullptr when there is no such part.
using PartOpener = std::function<std::unique_ptr<QIODevice>(const QString&)>;

// Counts the elements of every part read, so a small file that claims
// millions of them is refused before it costs minutes.
struct ElementBudget {
    // Practically unlimited until set: read_workbook_parts leaves it so, and WorkbookReaderState
    // sets it from its limits. It is passed on by reference, so that one allowance covers several
    // parts.
    qint64 left = std::numeric_limits<qint64>::max();

    QXmlStreamReader::TokenType next(WorkbookXmlStream& part) {
        const auto token = part.next();
        // With 2 left, two more start tags pass and the third throws. End tags and text cost
        // nothing.
        if (token == QXmlStreamReader::StartElement && --left < 0)
            throw ValidationError(QStringLiteral("File Excel có quá nhiều thành phần XML, không thể đọc."));
        return token;
    }
};

// Lists the relationships of one part with their targets already resolved. A missing relationships
// part gives an empty list, not an error, which lets read_parts fall back to the usual workbook
// path.
QList<Relationship> read_relationships(const PartOpener& open, const QString& rels_path,
                                       const QString& source_folder, ElementBudget& budget) {
    QList<Relationship> result;
    const std::unique_ptr<QIODevice> device = open(rels_path);
    if (!device)
        return result;
    WorkbookXmlStream part(device.get());
    QXmlStreamReader& xml = part.xml();
    while (!xml.atEnd()) {
        if (budget.next(part) != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const auto attributes = xml.attributes();
        // Skipped before the target is resolved: an external target is an address outside the
        // archive, and resolve_archive_target could refuse the whole file for it.
        if (attributes.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0)
            continue;
        result.append(
            {attributes.value(QLatin1String("Id")).toString(),
             attributes.value(QLatin1String("Type")).toString(),
             resolve_archive_target(source_folder, attributes.value(QLatin1String("Target")).toString())});
    }
    if (xml.hasError())
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: %1").arg(rels_path));
    return result;
}

bool xml_true(QStringView text) {
    return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0;
}

// Follows the archive's own links: the root relationships name the workbook part, the workbook's
// relationships give each id its target, and the sheet list in the workbook part picks ids from
// those. The relationships must be collected before the workbook is walked, because a sheet
// element holds an id and no path.
XlsxWorkbookParts read_parts(const PartOpener& open, ElementBudget& budget) {
    XlsxWorkbookParts parts;
    for (const Relationship& rel :
         read_relationships(open, QStringLiteral("_rels/.rels"), QString(), budget)) {
        if (rel.type.endsWith(OFFICE_DOCUMENT_TYPE)) {
            parts.workbook_path = rel.target;
            break;
        }
    }
    if (parts.workbook_path.isEmpty())
        parts.workbook_path = QStringLiteral("xl/workbook.xml");
    const std::unique_ptr<QIODevice> workbook = open(parts.workbook_path);
    if (!workbook)
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: thiếu %1").arg(parts.workbook_path));

    parts.workbook_rels_path = rels_path_for(parts.workbook_path);
    const QString folder = folder_of(parts.workbook_path);
    QMap<QString, Relationship> by_id;
    for (const Relationship& rel : read_relationships(open, parts.workbook_rels_path, folder, budget)) {
        // When an id occurs twice, the later relationship replaces the earlier one. Likewise the
        // last shared-strings or styles relationship is the one kept.
        by_id.insert(rel.id, rel);
        if (rel.type.endsWith(QStringLiteral("/sharedStrings")))
            parts.shared_strings_path = rel.target;
        else if (rel.type.endsWith(QStringLiteral("/styles")))
            parts.styles_path = rel.target;
    }

    // The active tab counts every kind of sheet; `sheets` keeps worksheets only.
    int active_tab = 0;
    int tab = 0;
    WorkbookXmlStream part(workbook.get());
    QXmlStreamReader& xml = part.xml();
    while (!xml.atEnd()) {
        if (budget.next(part) != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            parts.date1904 = xml_true(xml.attributes().value(QLatin1String("date1904")));
        } else if (xml.name() == u"workbookView") {
            // Has to be known before the sheet elements arrive, which holds because the format
            // puts the views ahead of the sheet list. A missing attribute converts to 0, the first
            // tab.
            active_tab = xml.attributes().value(QLatin1String("activeTab")).toInt();
        } else if (xml.name() == u"sheet") {
            const int this_tab = tab++;
            QString id;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                // The relationship id is the namespaced attribute, usually written r:id. It is
                // found by local name plus a non-empty namespace, so a file that binds another
                // prefix is still understood.
                if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                    id = attribute.value().toString();
            }
            const auto rel = by_id.find(id);
            // Chart sheets and ids without a relationship end here, after `tab` has already moved
            // on, so later tabs keep their true numbers.
            if (rel == by_id.end() || !rel->type.endsWith(QStringLiteral("/worksheet")))
                continue;
            // For the tabs chart, A, B with activeTab 2, B is tab 2 but finds one worksheet in the
            // list, so the active sheet becomes 1. When the active tab is no worksheet,
            // `active_sheet` keeps its initial value.
            if (this_tab == active_tab)
                parts.active_sheet = int(parts.sheets.size());
            parts.sheets.append({xml.attributes().value(QLatin1String("name")).toString(), rel->target});
        }
    }
    if (xml.hasError())
        throw ValidationError(QStringLiteral("File Excel không hợp lệ: %1").arg(parts.workbook_path));
    return parts;
}

// One entry of the archive as a stream that holds the entry to the size its
// directory claims: more or fewer bytes are a read error. The XML readers
// take it a block at a time, so no part is ever held whole in memory.
class ZipEntryDevice : public QIODevice {
public:
    // Takes over the open file, which must not be null, and closes it when destroyed. `size` is
    // the number of bytes the directory claims.
    ZipEntryDevice(zip_file_t* file, qint64 size) : _file(file), _left(size) { open(QIODevice::ReadOnly); }
    ~ZipEntryDevice() override { zip_fclose(_file); }
    bool isSequential() const override { return true; }
    // Whether the entry held more or fewer bytes than its directory claims.
    bool failed() const { return _failed; }

protected:
    qint64 readData(char* data, qint64 max_size) override {
        if (_failed)
            return -1;
        if (max_size <= 0)
            return 0;
        // All claimed bytes are out, so one more is tried. Getting a byte means the entry is
        // longer than claimed, and a negative result is an unpacking error; both fail. An entry of
        // size 0 comes here on its first read.
        if (_left == 0) {
            char extra = 0;
            if (zip_fread(_file, &extra, 1) != 0)
                return fail();
            return -1;  // the end
        }
        // Never asks for more than is still claimed. A result of 0 here means that the entry ended
        // early, so it is a failure and not a normal end.
        const zip_int64_t got = zip_fread(_file, data, zip_uint64_t(std::min(max_size, _left)));
        if (got <= 0)
            return fail();
        _left -= got;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Sets a lasting flag, because the reader above sees -1 both at a normal end and on failure.
    qint64 fail() {
        _failed = true;
        setErrorString(QStringLiteral("entry size"));
        return -1;
    }

    zip_file_t* _file;
    qint64 _left;
    bool _failed = false;
};

// Whether a part was read to its end at exactly its claimed size.
bool read_cleanly(QIODevice& device) {
    // A device that is no archive entry, such as the QBuffer of read_workbook_parts, has no
    // claimed size to compare with and counts as read well.
    const auto* entry = dynamic_cast<ZipEntryDevice*>(&device);
    if (!entry)
        return true;
    // The XML reader may stop at the root's end tag with bytes still unread;
    // they are read here, so a part is still held to its claimed size.
    char rest[8192];
    // Draining to the end matters even when the XML reader took every byte: the check for a
    // surplus byte happens on the read after the last claimed one. It must be done on the source
    // device, not through BoundDevice, whose bound could stop it.
    while (device.read(rest, sizeof rest) > 0) {
    }
    return !entry->failed();
}

// A workbook archive whose directory was checked: names that stay inside it,
// no name twice, sizes within the limits.
class CheckedArchive {
public:
    // Opens the archive and goes through its whole directory before anything is unpacked. A path
    // that cannot be opened or read is a FileError; content that is no usable archive, or breaks a
    // limit, is a ValidationError.
    CheckedArchive(const QString& path, const ArchiveLimits& limits) : _path(path) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            throw FileError(QStringLiteral("Không thể mở file Excel: %1").arg(path),
                            info.exists() && !info.isReadable());

        int error_code = 0;
        _archive.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error_code));
        if (!_archive) {
            if (error_code == ZIP_ER_OPEN || error_code == ZIP_ER_READ)
                throw FileError(QStringLiteral("Không thể mở file Excel: %1").arg(path));
            throw ValidationError(invalid_workbook_message(path));
        }

        const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
        if (count < 0)
            throw ValidationError(invalid_workbook_message(path));
        if (count > limits.max_entries)
            throw ValidationError(
                QStringLiteral("File Excel có quá nhiều thành phần, không thể đọc: %1").arg(info.fileName()));

        // The sizes in the central directory are checked before anything is
        // unpacked; the reading then holds every entry to its claimed size,
        // since the directory may lie.
        qint64 declared_total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            // libzip marks in `valid` which fields it filled, so the name and size are used only
            // after their bits were checked.
            if (zip_stat_index(_archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
                !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
                throw ValidationError(invalid_workbook_message(path));
            const QString name = QString::fromUtf8(stat.name);
            if (leaves_archive(name))
                throw ValidationError(
                    QStringLiteral("File Excel chứa đường dẫn không hợp lệ: %1").arg(quote_excerpt(name)));
            // The entry's own size is compared as unsigned too, since a claim beyond the range of
            // qint64 turns negative in the cast and would lower the running total instead of
            // exceeding the limit.
            declared_total += qint64(stat.size);
            if (stat.size > zip_uint64_t(limits.max_total_bytes) || declared_total > limits.max_total_bytes)
                throw ValidationError(QStringLiteral("File Excel quá lớn khi giải nén, không thể đọc: %1")
                                          .arg(info.fileName()));
            // Skipped after the checks above, so a folder entry still needs an acceptable name and
            // its claimed size still counts towards the total.
            if (name.endsWith(u'/'))
                continue;  // a folder entry holds nothing
            // With two entries of one name, which of them is read would depend on the reader, so
            // the file is refused. Names are compared exactly, case included.
            if (_entries.contains(name))
                throw ValidationError(invalid_workbook_message(path));
            _entries.insert(name, {zip_uint64_t(i), qint64(stat.size)});
            _order.append(name);
        }
    }

    // The entries in archive order.
    const QStringList& names() const { return _order; }

    // Opens by index, so the entry read is the very one whose size was checked. Null means that
    // there is no such name, as PartOpener promises; an entry that is listed but cannot be opened
    // throws. The device reads from this archive and must not outlive it.
    std::unique_ptr<QIODevice> open(const QString& name) const {
        const auto entry = _entries.find(name);
        if (entry == _entries.end())
            return nullptr;
        zip_file_t* file = zip_fopen_index(_archive.get(), entry->index, 0);
        if (!file)
            throw ValidationError(invalid_workbook_message(_path));
        return std::make_unique<ZipEntryDevice>(file, entry->size);
    }

    // Unpacks one entry whole. The name must be one from `names()`, because the opened device is
    // used without a null check. The buffer takes the claimed size at once, which the constructor
    // has already held to the total limit.
    QByteArray read(const QString& name) const {
        const std::unique_ptr<QIODevice> device = open(name);
        QByteArray data;
        data.resize(_entries.value(name).size);
        qint64 filled = 0;
        while (filled < data.size()) {
            const qint64 got = device->read(data.data() + filled, data.size() - filled);
            if (got <= 0)
                throw ValidationError(invalid_workbook_message(_path));
            filled += got;
        }
        char extra = 0;
        // The extra read makes the device run its end check. A surplus byte is not handed out but
        // sets the device's flag, so `failed()` is what reveals it. The cast holds because `open`
        // makes no other kind of device.
        if (device->read(&extra, 1) > 0 || static_cast<ZipEntryDevice*>(device.get())->failed())
            throw ValidationError(invalid_workbook_message(_path));
        return data;
    }

    const QString& path() const { return _path; }

private:
    struct Entry {
        zip_uint64_t index = 0;
        qint64 size = 0;
    };
    QString _path;
    std::unique_ptr<zip_t, ZipCloser> _archive;
    QHash<QString, Entry> _entries;
    QStringList _order;
};

// Text gathered from the character data of an element, up to what a cell may
// hold; beyond that only the fact that it was longer is kept.
struct CellText {
    QString text;
    bool too_long = false;

    void add(QStringView piece) {
        if (too_long)
            return;
        // Text of exactly MAX_CELL_TEXT is kept. Past that, the text gathered so far is dropped to
        // free its memory, and later pieces are ignored, so `too_long` comes with an empty text.
        if (text.size() + piece.size() > MAX_CELL_TEXT) {
            too_long = true;
            text.clear();
            return;
        }
        text += piece;
    }
};

// The text of an element, walked without recursion; one nested deeper than
// any writer nests it is refused. For an inline string or a shared-string
// item (`runs`) that is every run's text without the phonetic guides; for a
// plain element such as <v> its own character data.
CellText read_text(WorkbookXmlStream& part, ElementBudget& budget, bool runs) {
    // Expects the reader on the element's start tag and leaves it on the matching end tag, so the
    // caller's loop goes on behind it. In `<si><r><t>ab</t></r><rPh><t>x</t></rPh></si>`, "ab" is
    // taken with `text_depth` 1, while "x" is passed over because `skip_depth` is 2.
    QXmlStreamReader& xml = part.xml();
    CellText text;
    int depth = 0;
    int skip_depth = 0;  // inside a phonetic guide
    int text_depth = 0;  // inside a <t>
    while (!xml.atEnd()) {
        const auto token = budget.next(part);
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > MAX_STRING_NESTING)
                throw ValidationError(
                    QStringLiteral("File Excel chứa chuỗi lồng nhau quá sâu, không thể đọc."));
            if (!runs)
                continue;
            // Once inside a guide or a text, nested elements raise the same counter whatever their
            // name, so that it returns to 0 exactly at the end tag that matches the opening one. A
            // guide is tested first, since its text is also in a `<t>`.
            if (skip_depth > 0 || xml.name() == u"rPh")
                ++skip_depth;
            else if (text_depth > 0 || xml.name() == u"t")
                ++text_depth;
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;  // the element's own end
            --depth;
            if (skip_depth > 0)
                --skip_depth;
            else if (text_depth > 0)
                --text_depth;
        } else if (token == QXmlStreamReader::Characters &&
                   (runs ? text_depth > 0 && skip_depth == 0 : depth == 0)) {
            // The reader may deliver one text in several pieces, for example around CDATA, so
            // pieces are appended.
            text.add(xml.text());
        }
    }
    return text;
}

}  // namespace

// `max_characters` must be at least 1. The mark is added after the cut, so a shortened result can
// be one character longer than the limit.
QString quote_excerpt(const QString& text, int max_characters) {
    if (text.size() <= max_characters)
        return text;
    int cut = max_characters;
    // Steps back when the cut would split a surrogate pair: with a limit of 10 and an emoji at
    // positions 9 and 10, 9 characters are kept.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

QString TrimmedTexts::operator()(const QString& text) {
    constexpr qsizetype SHORT = 64;
    if (text.size() <= SHORT)
        return text.trimmed();
    // The key is the address of the characters, so cells sharing one long string have it trimmed
    // once. The stored copy keeps that buffer alive, so its address cannot be reused for other
    // text while the entry exists; the size comparison tells apart strings that start at one
    // address but differ in length.
    const auto known = _done.constFind(text.constData());
    if (known != _done.cend() && known->first.size() == text.size())
        return known->second;
    QString trimmed = text.trimmed();
    _done.insert(text.constData(), {text, trimmed});
    return trimmed;
}

// Does the same search over entries that are already unpacked, each served as an in-memory buffer.
// The element allowance keeps its default here, so no count limit applies.
XlsxWorkbookParts read_workbook_parts(const QMap<QString, QByteArray>& entries) {
    const PartOpener open = [&entries](const QString& name) -> std::unique_ptr<QIODevice> {
        const auto entry = entries.find(name);
        if (entry == entries.end())
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(*entry);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    };
    ElementBudget budget;
    return read_parts(open, budget);
}

// Holds every unpacked entry in memory at once, in archive order; the archive's total size limit
// is what bounds this.
QList<ArchiveEntry> read_xlsx_archive(const QString& path, const ArchiveLimits& limits) {
    const CheckedArchive archive(path, limits);
    QList<ArchiveEntry> entries;
    for (const QString& name : archive.names())
        entries.append({name, archive.read(name)});
    return entries;
}

// Returns row first, then column, the reverse of how it is written: "$AB$12" gives (12, 28), as A
// is 1 and 1 * 26 + 2 is 28. The pattern allows at most seven digits, so the row fits an int, and
// the range check then refuses "A0" and columns such as "ZZZ".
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

// Letters count from 1 with no zero digit, hence the minus one before each division. 28 gives rest
// 1, "B", then 1 gives "A", so "AB"; 26 gives "Z" and stops. A column below 1 gives an empty
// string.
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
        // Serial 1 becomes 2 days after 30/12/1899, which is 1/1/1900. Serial 59 becomes 60 days,
        // 28/2/1900, and serial 60 lands on that same date unshifted; from 61, 1/3/1900, the count
        // needs no correction.
        if (serial >= 1 && serial < 60)
            serial += 1;
    }
    // Rounded to the nearest millisecond, since most times of day have no exact binary fraction
    // and cutting off could lose one.
    return DateTime(base_days * MS_PER_DAY + qint64(std::llround(serial * double(MS_PER_DAY))));
}

bool is_excel_date_serial(double serial) {
    // Day 0 to 31/12/9999, the last day a sheet can show.
    return std::isfinite(serial) && serial >= 0 && serial < 2958466;
}

// Undoes the shift of excel_serial_to_datetime: 28/2/1900 is 60 days after the base and becomes
// 59, while 1/3/1900 stays 61. A date before the base gives a negative serial, which
// is_excel_date_serial refuses.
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
    // Has to come before the noise is removed, because that step deletes every bracketed part,
    // including the [h] that makes "[h]:mm" a duration.
    if (elapsed.match(format_code).hasMatch())
        return true;
    static const QRegularExpression noise(QStringLiteral("\"[^\"]*\"|\\\\.|\\[[^\\]]*\\]|_.|\\*."));
    QString code = format_code;
    // Removed before the split, so a semicolon within quotes does not end the section. "[Red]0.00"
    // leaves "0.00" and is a number; the d in "0_d" only reserves width and goes too; "dd/mm/yyyy"
    // stays whole and is a date.
    code.remove(noise);
    // Only the first section (positive numbers) decides.
    code = code.section(u';', 0, 0);
    if (code.compare(u"General", Qt::CaseInsensitive) == 0)
        return false;
    static const QRegularExpression date_letters(QStringLiteral("[dmyhsDMYHS]"));
    return date_letters.match(code).hasMatch();
}

// A position without a stored value gives the null Value, and so does a position beyond the used
// range.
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
        throw ValidationError(
            QStringLiteral("Trang \"%1\" quá lớn để đọc: ô cuối ở %2%3.")
                .arg(quote_excerpt(name), column_letters(_max_column), QString::number(_max_row)));
    // Rows and columns count from 1 in the sheet but from 0 in the result, so A1 is at [0][0].
    // Gaps are null and all rows have the same length; a sheet without values gives an empty list.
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

QList<QList<Value>> WorkbookSheet::ragged_rows() const {
    QList<QList<Value>> result(_max_row);
    for (auto it = _cells.cbegin(); it != _cells.cend(); ++it) {
        QList<Value>& row = result[it.key().first - 1];
        // Relies on the cells of a row arriving by ascending column: each resize then lengthens
        // the row, where a smaller column coming later would cut off values already placed. For B2
        // and D2, row 2 grows to 2 and then to 4, with nulls for A and C. Rows without cells stay
        // empty.
        row.resize(it.key().second);
        row[it.key().second - 1] = it.value();
    }
    return result;
}

namespace {

// 1234567 -> "1.234.567", as the messages write counts.
QString grouped(qint64 number) {
    QString digits = QString::number(number);
    // Goes from right to left, so an inserted dot does not move the positions still to come, and
    // 123 gets none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u'.');
    return digits;
}

}  // namespace

QString cell_name(int row, int column) {
    return column_letters(column) + QString::number(row);
}

// The state is private to this file, like the types it holds; GCC only
// notices that when the file is compiled inside another.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
// Holds the open archive, the allowances still left and what has been read so far. `opener`
// captures this object's address, and callers are given pointers into its caches, so it lives
// behind a pointer that survives a move of the WorkbookReader.
struct WorkbookReaderState {
    WorkbookReaderState(const QString& path, const WorkbookLimits& limits)
        : limits(limits), archive(path, limits.archive) {
        budget.left = limits.max_elements;
        text_left = limits.max_text;
        cells_left = limits.max_cells;
    }

    WorkbookLimits limits;
    CheckedArchive archive;
    XlsxWorkbookParts parts;
    ElementBudget budget;
    qint64 text_left = 0;
    qint64 cells_left = 0;
    QStringList shared_strings;
    // Runs parallel to `shared_strings`: both grow together, and one index serves both.
    QList<bool> shared_too_long;
    // Indexed by a cell's style number, which is the position of its xf element within cellXfs.
    QList<bool> date_styles;
    // One per tab, filled when the tab is first asked for.
    std::vector<std::unique_ptr<WorkbookSheet>> loaded;
    // The cells of each sheet part read, which tabs naming one part share.
    QHash<QString, WorkbookSheet> by_part;
    QList<WorkbookSheet> all;
    bool all_loaded = false;

    PartOpener opener() const {
        return [this](const QString& name) { return archive.open(name); };
    }

    QString invalid() const { return invalid_workbook_message(archive.path()); }

    // A shared string is charged once when its table is read, however many cells use it, while
    // inline text and text results are charged for each cell, matching what is really held in
    // memory.
    void charge_text(qsizetype characters) {
        text_left -= characters;
        if (text_left < 0)
            throw ValidationError(
                QStringLiteral("File Excel chứa quá nhiều chữ (hơn %1 ký tự), không thể đọc.")
                    .arg(grouped(limits.max_text)));
    }

    void read_shared_strings() {
        const std::unique_ptr<QIODevice> device =
            parts.shared_strings_path.isEmpty() ? nullptr : archive.open(parts.shared_strings_path);
        if (!device)
            return;
        WorkbookXmlStream part(device.get());
        QXmlStreamReader& xml = part.xml();
        while (!xml.atEnd()) {
            if (budget.next(part) != QXmlStreamReader::StartElement || xml.name() != u"si")
                continue;
            // Checked before the item is read, so exactly `max_strings` items are accepted and the
            // next one is refused.
            if (shared_strings.size() >= limits.max_strings)
                throw ValidationError(
                    QStringLiteral("File Excel có quá nhiều chuỗi chữ (hơn %1), không thể đọc.")
                        .arg(grouped(limits.max_strings)));
            CellText item = read_text(part, budget, true);
            charge_text(item.text.size());
            // An item over the cell limit is still added, as an empty text with its flag set,
            // since dropping it would shift the index of all later strings.
            shared_strings.append(std::move(item.text));
            shared_too_long.append(item.too_long);
        }
        if (xml.hasError() || !read_cleanly(*device))
            throw ValidationError(invalid());
    }

    // Which cell styles show numbers as dates.
    void read_styles() {
        const std::unique_ptr<QIODevice> device =
            parts.styles_path.isEmpty() ? nullptr : archive.open(parts.styles_path);
        if (!device)
            return;
        QHash<int, QString> custom_formats;
        // Each format is judged once, however many styles name it.
        QHash<int, bool> judged;
        WorkbookXmlStream part(device.get());
        QXmlStreamReader& xml = part.xml();
        // Another list in the styles part, cellStyleXfs, holds xf elements as well. Counting those
        // would shift every style index and show the wrong cells as dates.
        bool in_cell_xfs = false;
        while (!xml.atEnd()) {
            const auto token = budget.next(part);
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"numFmt") {
                    const QXmlStreamAttributes attributes = xml.attributes();
                    const QStringView code = attributes.value(QLatin1String("formatCode"));
                    // The length is bounded before the code is stored, as is_date_number_format
                    // later runs several patterns over it.
                    if (code.size() > MAX_NUMBER_FORMAT_LENGTH)
                        throw ValidationError(
                            QStringLiteral("File Excel có định dạng số dài hơn %1 ký tự, không thể đọc.")
                                .arg(MAX_NUMBER_FORMAT_LENGTH));
                    const int id = attributes.value(QLatin1String("numFmtId")).toInt();
                    custom_formats.insert(id, code.toString());
                    // Should a later numFmt redefine an id, the verdict reached with the old code
                    // is forgotten.
                    judged.remove(id);
                } else if (xml.name() == u"cellXfs") {
                    in_cell_xfs = true;
                } else if (in_cell_xfs && xml.name() == u"xf") {
                    const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                    auto verdict = judged.constFind(id);
                    if (verdict == judged.cend())
                        verdict = judged.insert(id, is_date_number_format(id, custom_formats.value(id)));
                    date_styles.append(*verdict);
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                in_cell_xfs = false;
            }
        }
        if (xml.hasError() || !read_cleanly(*device))
            throw ValidationError(invalid());
    }

    [[noreturn]] void too_long(const QString& sheet, int row, int column) const {
        throw ValidationError(
            QStringLiteral("Ô %1 của trang \"%2\" dài hơn 32.767 ký tự, quá giới hạn của một ô Excel.")
                .arg(cell_name(row, column), quote_excerpt(sheet)));
    }

    // Charged for row elements as well as cells, so a sheet made of empty rows is bounded too. The
    // allowance is shared by all sheets, and the message names the sheet in which it ran out.
    void count_cell(const QString& sheet) {
        if (--cells_left < 0)
            throw ValidationError(QStringLiteral("Trang \"%1\" có quá nhiều ô (hơn %2), không thể đọc.")
                                      .arg(quote_excerpt(sheet), grouped(limits.max_cells)));
    }

    // Reads one worksheet as a single forward pass: row elements set the position, and each cell
    // is gathered completely before its type decides the value. The shared strings and styles must
    // be loaded before this runs, or indexes into them would be refused or ignored.
    WorkbookSheet parse_sheet(const XlsxSheetPart& part) {
        WorkbookSheet sheet;
        sheet.name = part.name;
        const std::unique_ptr<QIODevice> device = archive.open(part.path);
        if (!device)
            throw ValidationError(invalid());
        WorkbookXmlStream part_xml(device.get());
        QXmlStreamReader& xml = part_xml.xml();
        int current_row = 0;
        int current_column = 0;
        while (!xml.atEnd()) {
            const auto token = budget.next(part_xml);
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                count_cell(sheet.name);
                const auto r = xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                // A row without a number follows the one before it, so after row 5 comes 6.
                current_row = r.isEmpty() ? current_row + 1 : r.toInt(&ok);
                if (!ok || current_row < 1 || current_row > MAX_SHEET_ROWS)
                    throw ValidationError(invalid());
                current_column = 0;
                continue;
            }
            if (xml.name() != u"c")
                continue;
            count_cell(sheet.name);

            const QXmlStreamAttributes attributes = xml.attributes();
            // A cell without a reference sits to the right of the previous one. In row 5, an
            // unnamed cell, one named D5 and another unnamed one become A5, D5 and E5.
            int row = current_row;
            int column = current_column + 1;
            if (column > MAX_SHEET_COLUMNS)
                throw ValidationError(invalid());
            if (const auto ref = attributes.value(QLatin1String("r")); !ref.isEmpty()) {
                const auto position = parse_cell_reference(ref.toString());
                if (!position)
                    throw ValidationError(invalid());
                row = position->first;
                column = position->second;
            }
            // The cell's own reference wins over the row element, and the counting goes on from
            // it.
            current_row = row;
            current_column = column;
            const auto type = attributes.value(QLatin1String("t"));
            const int style = attributes.value(QLatin1String("s")).toInt();

            CellText raw;
            bool has_raw = false;
            CellText inline_text;
            bool has_inline = false;
            // Each child is consumed up to its own end tag by read_text, so the c end tag met here
            // belongs to this cell. Skipped children still count against the element allowance.
            while (!xml.atEnd()) {
                const auto inner = budget.next(part_xml);
                if (inner == QXmlStreamReader::EndElement && xml.name() == u"c")
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"v") {
                    raw = read_text(part_xml, budget, false);
                    has_raw = true;
                } else if (xml.name() == u"is") {
                    inline_text = read_text(part_xml, budget, true);
                    has_inline = true;
                } else {
                    (void)read_text(part_xml, budget, false);  // a formula or an extension: skipped
                }
            }
            // Stands before the choice of type because a text that was too long has been emptied,
            // and would otherwise pass for a cell without a value.
            if (raw.too_long || inline_text.too_long)
                too_long(sheet.name, row, column);

            Value value;
            if (type == u"inlineStr") {
                if (has_inline) {
                    charge_text(inline_text.text.size());
                    value = std::move(inline_text.text);
                }
            } else if (!has_raw || raw.text.isEmpty()) {
                // No value: an empty or only styled cell, or a formula never computed.
            } else if (type == u"s") {
                bool ok = false;
                const int index = raw.text.toInt(&ok);
                // Without a shared-strings part the list is empty, so any such cell makes the
                // workbook invalid.
                if (!ok || index < 0 || index >= shared_strings.size())
                    throw ValidationError(invalid());
                // Refused only when a cell uses the string, so an overlong item that nothing
                // refers to does not block the file.
                if (shared_too_long[index])
                    too_long(sheet.name, row, column);
                value = shared_strings[index];  // shared, not copied
            } else if (type == u"str" || type == u"e") {
                // Text results of formulas and error codes such as "#N/A" are both kept as plain
                // text.
                charge_text(raw.text.size());
                value = std::move(raw.text);
            } else if (type == u"b") {
                const QString flag = raw.text.trimmed();
                value = flag == u"1" || flag.compare(u"true", Qt::CaseInsensitive) == 0;
            } else if (type == u"d") {
                if (const auto parsed = DateTime::from_iso(raw.text.trimmed())) {
                    value = *parsed;
                } else {
                    // A date that is not valid ISO text is kept as written rather than refused.
                    charge_text(raw.text.size());
                    value = raw.text;
                }
            } else {
                value = number_value(raw.text.trimmed());
                if (value.is_string())
                    charge_text(raw.text.size());
                // A missing style attribute reads as 0, the first style. An index past the list
                // leaves the value a plain number.
                if (value.is_number() && style >= 0 && style < date_styles.size() && date_styles[style]) {
                    // Tested here, although the conversion tests it too, so that the message can
                    // name the cell and the sheet.
                    if (!is_excel_date_serial(value.as_double()))
                        throw ValidationError(
                            QStringLiteral("Ô %1 của trang \"%2\" không phải là ngày hợp lệ: %3")
                                .arg(cell_name(row, column), quote_excerpt(sheet.name),
                                     quote_excerpt(raw.text.trimmed())));
                    value = excel_serial_to_datetime(value.as_double(), parts.date1904);
                }
            }
            // Cells that are only styled are not stored and do not extend the used range, so
            // formatting far below the data neither breaks the row limit nor enlarges the grid.
            if (!value.is_null()) {
                if (row > limits.max_rows)
                    throw ValidationError(
                        QStringLiteral("Trang \"%1\" có dữ liệu quá dòng %2, không thể đọc.")
                            .arg(quote_excerpt(sheet.name), grouped(limits.max_rows)));
                sheet._cells.insert({row, column}, value);
                sheet._max_row = std::max(sheet._max_row, row);
                sheet._max_column = std::max(sheet._max_column, column);
            }
        }
        if (xml.hasError() || !read_cleanly(*device))
            throw ValidationError(invalid());
        return sheet;
    }

    // Gives null for an index out of range; otherwise parses on first use and returns a pointer
    // that stays valid as long as the state lives, since `loaded` holds the sheets by pointer. If
    // parsing throws, nothing is cached, and another call parses again with the allowances already
    // spent.
    const WorkbookSheet* load(int index) {
        if (index < 0 || index >= parts.sheets.size())
            return nullptr;
        if (!loaded[size_t(index)]) {
            const XlsxSheetPart& part = parts.sheets[index];
            auto known = by_part.find(part.path);
            if (known == by_part.end())
                known = by_part.insert(part.path, parse_sheet(part));
            // The tab gets its own copy under its own name. Tabs naming the same part are parsed,
            // and charged to the allowances, once.
            auto sheet = std::make_unique<WorkbookSheet>(*known);
            sheet->name = part.name;
            loaded[size_t(index)] = std::move(sheet);
        }
        return loaded[size_t(index)].get();
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

WorkbookReader::WorkbookReader(const QString& path, const WorkbookLimits& limits)
    : _state(std::make_unique<WorkbookReaderState>(path, limits)) {
    try {
        _state->parts = read_parts(_state->opener(), _state->budget);
    } catch (const ValidationError& error) {
        // Told apart by their text: messages about too many elements, a DTD or an overlong token
        // reach the user as they are, while other validation errors from this step become the
        // general one. Rewording the message in ElementBudget changes which branch it takes.
        const QString message = QString::fromUtf8(error.what());
        if (message.startsWith(QStringLiteral("File Excel có quá nhiều")) || message == XML_HAS_DTD ||
            message == XML_TOKEN_TOO_LONG)
            throw;
        throw ValidationError(_state->invalid());
    }
    // Sized once, before any sheet is loaded, so each worksheet has its slot. The two reads below
    // stand outside the try block, which lets their own messages through unchanged.
    _state->loaded.resize(size_t(_state->parts.sheets.size()));
    _state->read_shared_strings();
    _state->read_styles();
}

// The move operations and the destructor are defaulted here, where the state is a complete type. A
// reader that was moved from holds no state and may only be assigned to or destroyed.
WorkbookReader::WorkbookReader(WorkbookReader&&) noexcept = default;
WorkbookReader& WorkbookReader::operator=(WorkbookReader&&) noexcept = default;
WorkbookReader::~WorkbookReader() = default;

QStringList WorkbookReader::sheet_names() const {
    QStringList names;
    for (const XlsxSheetPart& part : _state->parts.sheets)
        names.append(part.name);
    return names;
}

int WorkbookReader::sheet_count() const {
    return int(_state->parts.sheets.size());
}

// Const for the caller, yet the first request for a sheet parses it, may throw and fills the
// caches, so threads sharing a reader have to take turns.
const WorkbookSheet* WorkbookReader::sheet_at(int index) const {
    return _state->load(index);
}

const QList<WorkbookSheet>& WorkbookReader::sheets() const {
    if (!_state->all_loaded) {
        // Built in a local list, so when one sheet throws, the cached list stays unset and the
        // next call starts over. The result holds copies of the sheets, apart from those
        // `sheet_at` points to.
        QList<WorkbookSheet> all;
        for (int i = 0; i < sheet_count(); ++i)
            all.append(*_state->load(i));
        _state->all = std::move(all);
        _state->all_loaded = true;
    }
    return _state->all;
}

const WorkbookSheet* WorkbookReader::active_sheet() const {
    const int count = sheet_count();
    if (count == 0)
        return nullptr;
    const int active = _state->parts.active_sheet;
    // Falls back to the first worksheet when the stored index does not name one.
    return _state->load(active >= 0 && active < count ? active : 0);
}

// Compares names exactly, case included, unlike WorkbookEditor, and takes the first match in tab
// order. Only the sheet found is parsed.
const WorkbookSheet* WorkbookReader::sheet(const QString& name) const {
    for (int i = 0; i < sheet_count(); ++i) {
        if (_state->parts.sheets[i].name == name)
            return _state->load(i);
    }
    return nullptr;
}

bool WorkbookReader::date1904() const {
    return _state->parts.date1904;
}

const XlsxWorkbookParts& WorkbookReader::parts() const {
    return _state->parts;
}
