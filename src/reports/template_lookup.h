#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The ready-made forms that ship beside the program ("mau/mau-co-san"), which
// staff open, copy and fill.

inline const QStringList MAU_CO_SAN_PARTS = {QStringLiteral("mau"), QStringLiteral("mau-co-san")};

struct BundledTemplate {
    QString file_name;
    QString file_path;  // absolute, links resolved
    QString extension;  // lower case with its dot; empty when none
    QString file_type;  // "Word", "Excel", "Nén ZIP", "PDF", the bare extension, or "file"
    qint64 file_size = 0;
};

// The forms folder under the first resource root where it exists.
std::optional<QString> bundled_templates_dir();

// The forms, numbered ones first by their number, then by case-folded name.
// Lock files ("~$..."), folders and forms about individual students ("học
// sinh" in the name) are left out.
QList<BundledTemplate> list_bundled_templates();

// "1023 B", "1.0 KB", "1.5 MB".
QString format_file_size(qint64 bytes);

// Opens a form with its default application, but only a file that really
// lies inside the forms folder.
std::pair<bool, QString> open_bundled_template(const QString& path);
