#pragma once

#include "core/value.h"

#include <QString>

#include <ostream>

// Readable failure messages for Qt strings and documents. GoogleTest finds
// these through argument-dependent lookup, so they live in the namespace of
// the printed types (the global one for our own, Qt's for QString).
void PrintTo(const Value& value, std::ostream* os);
void PrintTo(const Document& doc, std::ostream* os);
void PrintTo(const ObjectId& id, std::ostream* os);

QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& list, std::ostream* os);
QT_END_NAMESPACE
