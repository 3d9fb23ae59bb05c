#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QByteArrayView>

// The JSON text under which the local store keeps a document.
namespace store_codec {

// The fields that read back as ObjectIds when they hold a valid id; every
// other id and every datetime reads back as text.
const QStringList& restored_id_fields();

// serialize_doc, then compact JSON with raw UTF-8.
QByteArray _dump(const Document& doc);

// Empty, invalid or non-object text reads as an empty document; `_id` and the
// fields of restored_id_fields become ObjectIds again when they hold valid ids.
Document _load(QByteArrayView text);
// _load of NUL-terminated text, decoded inside `text`, which is overwritten.
Document _load_in_place(char* text);

}  // namespace store_codec
