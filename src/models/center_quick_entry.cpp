/*
 * Turns pasted "label: value" text into center fields and reports which required ones are blank.
 * Each line is cut at its first colon, the part before it is folded to a plain key, and the alias
 * table maps that key to a field name. An empty field name means the label is unknown, and the
 * parser then treats the whole line as more text for the field it filled last. The alias table is
 * the only shared state and is constant once built.
 */
#include "models/center_quick_entry.h"

#include "utils/vietnamese_text.h"

#include <QHash>

namespace {

// The keys must be written as normalize_label_key returns them, lower case without blanks or
// diacritics; a key in another form would never match. The table is built on the first call and
// reused after that.
const QHash<QString, QString>& label_aliases() {
    static const QHash<QString, QString> ALIASES = [] {
        const QString name = QStringLiteral("name");
        const QString address = QStringLiteral("address");
        const QString email = QStringLiteral("email");
        const QString phone = QStringLiteral("phone");
        const QString admin_full_name = QStringLiteral("admin_full_name");
        const QString admin_username = QStringLiteral("admin_username");
        return QHash<QString, QString>{
            {QStringLiteral("tentrungtam"), name},
            {QStringLiteral("tentt"), name},
            {QStringLiteral("name"), name},
            {QStringLiteral("diachi"), address},
            {QStringLiteral("address"), address},
            {QStringLiteral("email"), email},
            {QStringLiteral("sdt"), phone},
            {QStringLiteral("sodienthoai"), phone},
            {QStringLiteral("dienthoai"), phone},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("tel"), phone},
            {QStringLiteral("tennguoiquantri"), admin_full_name},
            {QStringLiteral("nguoiquantri"), admin_full_name},
            {QStringLiteral("tenquantri"), admin_full_name},
            {QStringLiteral("hoten"), admin_full_name},
            {QStringLiteral("hotenadmin"), admin_full_name},
            {QStringLiteral("tenadmin"), admin_full_name},
            {QStringLiteral("quantri"), admin_full_name},
            {QStringLiteral("tendangnhap"), admin_username},
            {QStringLiteral("username"), admin_username},
            {QStringLiteral("taikhoan"), admin_username},
            {QStringLiteral("user"), admin_username},
        };
    }();
    return ALIASES;
}

// The index of the first ASCII or full-width colon, -1 without one.
qsizetype first_colon(const QString& line) {
    // The full-width colon is accepted because text typed with some input methods carries it
    // instead of the ASCII one.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u':' || line[i] == u'\uFF1A')
            return i;
    }
    return -1;
}

}  // namespace

// Each label here folds to a key of the alias table, so the sample itself parses into all six
// fields; keep that true when rewording it.
const QString QUICK_CENTER_EXAMPLE = QStringLiteral(
    "Tên trung tâm: Trung tâm Ngoại ngữ Bình Minh\n"
    "Địa chỉ: 12 Đường Lê Lợi, xã Hòa Phú, tỉnh Khánh Hòa\n"
    "Email: lienhe@example.com\n"
    "SDT: 0912345678\n"
    "Tên người quản trị: Trần Thị Lan\n"
    "Tên đăng nhập: tranthilan");

QString normalize_label_key(const QString& label) {
    // No label is anywhere near this long; a pasted page of text is not
    // folded only to be found no label.
    if (label.size() > MAX_LABEL_LENGTH)
        return {};
    // Diacritics go first: the filter below keeps only a-z and 0-9, so an accented letter still in
    // place would be lost instead of becoming its base letter.
    const QString folded = strip_vietnamese(label).toLower();
    QString key;
    key.reserve(folded.size());
    for (const QChar c : folded) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            key.append(c);
    }
    return key;
}

QString quick_center_field_for(const QString& normalized_label) {
    // QHash::value gives an empty string for a key it lacks, which is how the parser recognises an
    // unknown label.
    return label_aliases().value(normalized_label);
}

QuickCenterFields parse_quick_center_text(const QString& text) {
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    QuickCenterFields fields;
    QString current;
    for (const QString& raw : unified.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // A colon alone does not make a label. After an address line, "Ghi chú: gần chợ" has no
        // known label, so it falls through and is added to the address whole, colon included.
        if (const qsizetype colon = first_colon(line); colon >= 0) {
            const QString field = quick_center_field_for(normalize_label_key(line.left(colon)));
            if (!field.isEmpty()) {
                // Only the first colon splits the line, so later ones stay in the value. A
                // repeated label replaces the earlier value together with its continuation lines.
                fields.insert(field, line.mid(colon + 1).trimmed());
                current = field;
                continue;
            }
        }
        if (current.isEmpty())
            continue;
        // `current` is set only after its field was inserted, so this finds an existing entry. The
        // value is empty when the label stood alone: "Địa chỉ:" followed by "12 Lê Lợi" gives "12
        // Lê Lợi" with no leading blank.
        QString& value = fields[current];
        if (value.isEmpty())
            value = line;
        else
            value.append(u' ').append(line);
    }
    return fields;
}

QStringList missing_quick_center_fields(const QuickCenterFields& fields) {
    struct Required {
        const char16_t* field;
        const char16_t* label;
    };
    static constexpr Required REQUIRED[] = {
        {u"name", u"Tên trung tâm"},
        {u"admin_full_name", u"Tên người quản trị"},
        {u"admin_username", u"Tên đăng nhập"},
    };
    QStringList missing;
    for (const Required& required : REQUIRED) {
        // A field that was never entered reads as empty text, so absent and blank fields are
        // reported alike.
        if (fields.value(QString::fromUtf16(required.field)).trimmed().isEmpty())
            missing.append(QString::fromUtf16(required.label));
    }
    return missing;
}
