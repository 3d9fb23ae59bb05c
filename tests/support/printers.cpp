/*
 * Writes values and documents as JSON, ids as hex and Qt text as it stands, going through
 * std::string because a standard stream cannot print a QString.
 */
#include "support/printers.h"

#include "core/json_codec.h"

// The type's number tells apart two values whose JSON text is the same.
void PrintTo(const Value& value, std::ostream* os) {
    *os << dump_json_value(value).toStdString() << " (type " << int(value.type()) << ")";
}

void PrintTo(const Document& doc, std::ostream* os) {
    *os << dump_json(doc).toStdString();
}

void PrintTo(const ObjectId& id, std::ostream* os) {
    *os << "ObjectId(" << id.hex().toStdString() << ")";
}

QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE
