/*
 * Finds the folder of bundled form templates, lists its files for display and opens one on
 * request. Listing and opening both locate the folder through bundled_templates_dir, and opening
 * accepts a path only if it resolves to somewhere inside that folder.
 */
#include "reports/template_lookup.h"

#include "config/resources.h"
#include "files/file_manager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// Sort key for names without a leading number, placing them after those numbered below 9999.
constexpr qint64 UNNUMBERED = 9999;

// Expects the lower-case extension with its dot, as extension_of returns it; an unlisted one is
// shown without the dot, so ".png" gives "png".
QString kind_label(const QString& extension) {
    if (extension == u".doc" || extension == u".docx")
        return QStringLiteral("Word");
    if (extension == u".xls" || extension == u".xlsx")
        return QStringLiteral("Excel");
    if (extension == u".zip")
        return QStringLiteral("Nén ZIP");
    if (extension == u".pdf")
        return QStringLiteral("PDF");
    if (extension.isEmpty())
        return QStringLiteral("file");
    return extension.mid(1);
}

// The extension as the last dot of the name gives it; a name that only starts
// with a dot (".hidden") has none.
QString extension_of(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot).toLower();
}

// Lets names sort by value instead of as text, so "9b" (9) comes before "10" (10).
qint64 leading_number(const QString& name) {
    qsizetype digits = 0;
    while (digits < name.size() && name[digits] >= u'0' && name[digits] <= u'9')
        ++digits;
    if (digits == 0)
        return UNNUMBERED;
    // A number too long for 64 bits still sorts after every shorter one.
    if (digits > 18)
        return std::numeric_limits<qint64>::max();
    return name.left(digits).toLongLong();
}

// Composing first makes accented names compare equal whether the file system stores them composed
// or decomposed.
QString folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace

// The first root that exists as a folder wins, even if it is empty.
std::optional<QString> bundled_templates_dir() {
    for (const QString& folder : resource_roots(MAU_CO_SAN_PARTS)) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return std::nullopt;
}

QList<BundledTemplate> list_bundled_templates() {
    QList<BundledTemplate> result;
    const auto folder = bundled_templates_dir();
    if (!folder)
        return result;

    const QString excluded = folded(QStringLiteral("học sinh"));
    const QFileInfoList entries =
        QDir(*folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        // Names starting with "~$" are the lock files Office leaves beside an open document.
        if (!info.isFile() || name.startsWith(QStringLiteral("~$")) || folded(name).contains(excluded))
            continue;
        BundledTemplate item;
        item.file_name = name;
        item.file_path = info.canonicalFilePath();
        item.extension = extension_of(name);
        item.file_type = kind_label(item.extension);
        item.file_size = info.size();
        result.append(item);
    }
    std::stable_sort(result.begin(), result.end(), [](const BundledTemplate& a, const BundledTemplate& b) {
        const qint64 na = leading_number(a.file_name);
        const qint64 nb = leading_number(b.file_name);
        if (na != nb)
            return na < nb;
        return folded(a.file_name) < folded(b.file_name);
    });
    return result;
}

// Units step at 1024, so 1536 gives "1.5 KB"; megabytes are the largest unit.
QString format_file_size(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

std::pair<bool, QString> open_bundled_template(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {false, QStringLiteral("Không tìm thấy biểu mẫu trên máy.")};
    const auto folder = bundled_templates_dir();
    if (!folder)
        return {false, QStringLiteral("Thư mục biểu mẫu chưa được cài đặt.")};
    // Canonical paths resolve links and "..", so the comparison is between real locations.
    const QString resolved_folder = QFileInfo(*folder).canonicalFilePath();
    const QString resolved = info.canonicalFilePath();
    // The added slash stops a sibling folder whose name merely begins the same from matching. The
    // empty check matters because an empty folder path would reduce the prefix to "/", which every
    // absolute Unix path has.
    if (resolved_folder.isEmpty() || !resolved.startsWith(resolved_folder + u'/'))
        return {false, QStringLiteral("File không thuộc bộ biểu mẫu hệ thống.")};
    const FileResult opened = FileManager::instance().open_file(resolved);
    return {opened.ok, opened.message};
}
