/*
 * Implements the dynamic value and its two containers, a list and an ordered set of named fields.
 * Each container keeps its elements in a vector behind a shared pointer: readers look straight
 * into it, while writers first call detach(), which copies the vector if another holder shares it.
 * Lookups scan the fields in order. Typed reads of a Value never throw on a wrong type but return
 * a fallback, an empty object or a null pointer.
 */
#include "core/value.h"

#include <cmath>
#include <cstring>

namespace {
// Static, so that a lookup that finds nothing can still return a reference that outlives the call.
const Value& null_value() {
    static const Value v;
    return v;
}
const QString& empty_string() {
    static const QString s;
    return s;
}
// Field names differ mostly in length: that is checked first, inline, before
// any character is compared. Lookups by name are the inner loop of every
// filter and of every reader of stored documents.
bool same_key(const QString& name, QStringView key) {
    // Compares raw UTF-16 units, so names match only with the same case and the same composition
    // of accents.
    return name.size() == key.size() &&
           std::memcmp(name.constData(), key.data(), size_t(key.size()) * sizeof(char16_t)) == 0;
}
bool same_key(const QString& name, QLatin1StringView key) {
    if (name.size() != key.size())
        return false;
    const QChar* chars = name.constData();
    // The cast to uchar matters where char is signed: byte 0xE9 would otherwise become negative
    // and never equal U+00E9.
    for (qsizetype i = 0; i < key.size(); ++i)
        if (chars[i].unicode() != uchar(key.data()[i]))
            return false;
    return true;
}
}  // namespace

// ---- Array ----

Array::Array() : _d(std::make_shared<std::vector<Value>>()) {}
Array::Array(std::initializer_list<Value> values) : _d(std::make_shared<std::vector<Value>>(values)) {}
Array::Array(std::vector<Value> values) : _d(std::make_shared<std::vector<Value>>(std::move(values))) {}

qsizetype Array::size() const {
    return qsizetype(_d->size());
}
bool Array::empty() const {
    return _d->empty();
}
const Value& Array::operator[](qsizetype i) const {
    return (*_d)[size_t(i)];
}
// Plain pointers serve as iterators; for an empty list begin equals end, so a loop does not run.
const Value* Array::begin() const {
    return _d->data();
}
const Value* Array::end() const {
    return _d->data() + _d->size();
}

// Must run before any change to the vector, or the change would show in every container sharing
// it. The copy is one level deep: nested containers detach themselves when they are changed.
// Pointers taken before the call may still refer to the old buffer.
void Array::detach() {
    if (_d.use_count() > 1)
        _d = std::make_shared<std::vector<Value>>(*_d);
}
Value& Array::operator[](qsizetype i) {
    detach();
    return (*_d)[size_t(i)];
}
// Use the reference at once. If the list is copied afterwards and shares this buffer, a write
// through the old reference bypasses detach() and reaches both.
std::vector<Value>& Array::mutable_values() {
    detach();
    return *_d;
}
void Array::push_back(Value v) {
    detach();
    _d->push_back(std::move(v));
}
void Array::append(Value v) {
    push_back(std::move(v));
}
void Array::reserve(qsizetype n) {
    detach();
    _d->reserve(size_t(n));
}

// A shared buffer settles it without a scan; otherwise elements are compared in order, so [1]
// equals [1.0].
bool operator==(const Array& a, const Array& b) {
    return a._d == b._d || *a._d == *b._d;
}

// ---- Document ----

Document::Document() : _d(std::make_shared<std::vector<Entry>>()) {}
// Skips the search for duplicates, so the caller must pass distinct names: find() would see only
// the first of a repeated name, and equality relies on there being none.
Document Document::from_distinct_entries(std::vector<Entry> entries) {
    Document doc;
    doc._d = std::make_shared<std::vector<Entry>>(std::move(entries));
    return doc;
}

Document::Document(std::initializer_list<Entry> entries) : Document() {
    _d->reserve(entries.size());
    // Going through set() merges repeated names: {a: 1, b: 2, a: 3} becomes {a: 3, b: 2}.
    for (const auto& e : entries)
        set(e.first, e.second);
}

qsizetype Document::size() const {
    return qsizetype(_d->size());
}
bool Document::empty() const {
    return _d->empty();
}

// The pointer leads into the current buffer and must not be kept across a change to the document.
const Value* Document::find(QStringView key) const {
    for (const auto& e : *_d)
        if (same_key(e.first, key))
            return &e.second;
    return nullptr;
}
const Value* Document::find(QLatin1StringView key) const {
    for (const auto& e : *_d)
        if (same_key(e.first, key))
            return &e.second;
    return nullptr;
}
bool Document::contains(QStringView key) const {
    return find(key) != nullptr;
}
// A missing field and a stored null look the same here; contains() or find() tells them apart.
const Value& Document::operator[](QStringView key) const {
    const Value* v = find(key);
    return v ? *v : null_value();
}
Value Document::value(QStringView key) const {
    return (*this)[key];
}
// Gives an empty string for a field of another type; nothing is converted, unlike text().
QString Document::string(QStringView key) const {
    return (*this)[key].as_string();
}

QStringList Document::keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& e : *_d)
        out.push_back(e.first);
    return out;
}

const Document::Entry* Document::begin() const {
    return _d->data();
}
const Document::Entry* Document::end() const {
    return _d->data() + _d->size();
}

void Document::detach() {
    if (_d.use_count() > 1)
        _d = std::make_shared<std::vector<Entry>>(*_d);
}

// Replaces in place, so an existing field keeps its position, and appends a new one at the end.
// Each call scans the names, so filling a document this way takes quadratic time.
Document& Document::set(const QString& key, Value value) {
    detach();
    for (auto& e : *_d) {
        if (e.first == key) {
            e.second = std::move(value);
            return *this;
        }
    }
    _d->emplace_back(key, std::move(value));
    return *this;
}

Value* Document::find_mutable(QStringView key) {
    // Detaches before the search because the caller may write through the result; a shared buffer
    // is therefore copied even when the name is missing.
    detach();
    for (auto& e : *_d)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

bool Document::remove(QStringView key) {
    for (size_t i = 0; i < _d->size(); ++i) {
        if ((*_d)[i].first == key) {
            // Detaching only after a match spares the copy when there is nothing to remove. The
            // position is an index because it stays valid in the new buffer, where an iterator
            // would not.
            detach();
            _d->erase(_d->begin() + qsizetype(i));
            return true;
        }
    }
    return false;
}

Value Document::take(QStringView key) {
    for (size_t i = 0; i < _d->size(); ++i) {
        if ((*_d)[i].first == key) {
            detach();
            // Moving out is possible only after detach(); before it, the value would vanish from
            // other holders of the buffer too.
            Value v = std::move((*_d)[i].second);
            _d->erase(_d->begin() + qsizetype(i));
            return v;
        }
    }
    return {};
}

void Document::reserve(qsizetype n) {
    detach();
    _d->reserve(size_t(n));
}

// Appends without the scan that set() makes. The caller must know that the name is not present
// yet.
void Document::append_unchecked(QString key, Value value) {
    detach();
    _d->emplace_back(std::move(key), std::move(value));
}

// Field order does not count. With distinct names and equal sizes, finding each field of one side
// in the other is enough, so no second pass is needed.
bool operator==(const Document& a, const Document& b) {
    if (a._d == b._d)
        return true;
    if (a.size() != b.size())
        return false;
    for (const auto& e : a) {
        const Value* other = b.find(e.first);
        if (!other || !(*other == e.second))
            return false;
    }
    return true;
}

// ---- Value ----

bool Value::as_bool(bool fallback) const {
    if (auto* b = std::get_if<bool>(&_v))
        return *b;
    return fallback;
}
// A double loses its fraction, so 2.9 reads as 2; NaN and the infinities give the fallback, as do
// bools and numeric strings.
qint64 Value::as_int(qint64 fallback) const {
    if (auto* i = std::get_if<qint64>(&_v))
        return *i;
    if (auto* d = std::get_if<double>(&_v))
        return std::isfinite(*d) ? qint64(*d) : fallback;
    return fallback;
}
// Integers beyond 2^53 may be rounded to the nearest double.
double Value::as_double(double fallback) const {
    if (auto* i = std::get_if<qint64>(&_v))
        return double(*i);
    if (auto* d = std::get_if<double>(&_v))
        return *d;
    return fallback;
}
const QString& Value::as_string() const {
    if (auto* s = std::get_if<QString>(&_v))
        return *s;
    return empty_string();
}
ObjectId Value::as_object_id() const {
    if (auto* id = std::get_if<::ObjectId>(&_v))
        return *id;
    return {};
}
DateTime Value::as_date_time() const {
    if (auto* dt = std::get_if<::DateTime>(&_v))
        return *dt;
    return {};
}
const Array& Value::as_array() const {
    if (auto* a = std::get_if<::Array>(&_v))
        return *a;
    // Static because the function returns a reference, which must stay valid after the call.
    static const ::Array empty;
    return empty;
}
const Document& Value::as_document() const {
    if (auto* d = std::get_if<::Document>(&_v))
        return *d;
    static const ::Document empty;
    return empty;
}
// Null when the value holds another type, so callers must check before writing through it.
Array* Value::array_ptr() {
    return std::get_if<::Array>(&_v);
}
Document* Value::document_ptr() {
    return std::get_if<::Document>(&_v);
}

bool Value::truthy() const {
    switch (type()) {
        case Type::Null:
            return false;
        case Type::Bool:
            return std::get<bool>(_v);
        case Type::Int:
            return std::get<qint64>(_v) != 0;
        case Type::Double:
            // NaN differs from 0.0 and so counts as true, while -0.0 counts as false.
            return std::get<double>(_v) != 0.0;
        case Type::String:
            return !std::get<QString>(_v).isEmpty();
        case Type::ObjectId:
        case Type::DateTime:
            return true;
        case Type::Array:
            return !std::get<::Array>(_v).empty();
        case Type::Document:
            return !std::get<::Document>(_v).empty();
    }
    return false;
}

QString format_double(double d) {
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Keeps whole doubles distinct from integers in text: 3.0 prints as "3" first and becomes
    // "3.0", whereas "1e+20" already shows its kind.
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n'))
        s += QStringLiteral(".0");
    return s;
}

// For display, not for reading back: nested strings are neither quoted nor escaped, so a list
// holding the one string "a, b" looks like a list of two. A null inside a list leaves an empty
// place, as in "[, 1]".
QString Value::text() const {
    switch (type()) {
        case Type::Null:
            return {};
        case Type::Bool:
            return std::get<bool>(_v) ? QStringLiteral("True") : QStringLiteral("False");
        case Type::Int:
            return QString::number(std::get<qint64>(_v));
        case Type::Double:
            return format_double(std::get<double>(_v));
        case Type::String:
            return std::get<QString>(_v);
        case Type::ObjectId:
            return std::get<::ObjectId>(_v).hex();
        case Type::DateTime:
            return std::get<::DateTime>(_v).to_iso();
        case Type::Array: {
            QStringList parts;
            for (const auto& v : std::get<::Array>(_v))
                parts << v.text();
            return u'[' + parts.join(QStringLiteral(", ")) + u']';
        }
        case Type::Document: {
            QStringList parts;
            for (const auto& [k, v] : std::get<::Document>(_v))
                parts << k + QStringLiteral(": ") + v.text();
            return u'{' + parts.join(QStringLiteral(", ")) + u'}';
        }
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) {
        // Two integers are compared exactly, since 2^53 and 2^53 + 1 would become the same double.
        // A mixed pair goes through double, so 1 equals 1.0.
        if (a.is_int() && b.is_int())
            return std::get<qint64>(a._v) == std::get<qint64>(b._v);
        return a.as_double() == b.as_double();
    }
    // The variant compares the held type first, so a string never equals an id with the same hex
    // text.
    return a._v == b._v;
}
