#pragma once

#include "core/object_id.h"
#include "core/value.h"

// The center that owns a document, as trimmed text: its `center_id`, or the
// older `centerId` when that is missing, null or empty; empty text otherwise.
QString document_center_id(const Document& doc);
QString document_center_id(const Document* doc);

// The center under which the local store files a serialised document: for
// `centers` the document's `center_id`, else its own `_id`; for every other
// collection document_center_id. Empty for an empty document.
QString sqlite_center_id(QStringView collection, const Document& serialized_doc);

// Matches every document of the center, whichever of the stored forms it
// carries: `center_id` or the older `centerId`, each as an ObjectId or its
// hex text.
Document center_id_filter(const ObjectId& center_id);
