#pragma once

#include "core/date_time.h"
#include "core/object_id.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class Value;

// A list of values. Copies share their elements until one of them is changed
// (copy-on-write), so handing out documents from a cache costs no deep copy.
class Array {
public:
    Array();
    Array(std::initializer_list<Value> values);
    explicit Array(std::vector<Value> values);

    qsizetype size() const;
    bool empty() const;
    const Value& operator[](qsizetype i) const;
    const Value& at(qsizetype i) const { return (*this)[i]; }
    const Value* begin() const;
    const Value* end() const;
    const std::vector<Value>& values() const { return *_d; }

    Value& operator[](qsizetype i);        // detaches
    std::vector<Value>& mutable_values();  // detaches
    void push_back(Value v);
    void append(Value v);
    void reserve(qsizetype n);

    friend bool operator==(const Array& a, const Array& b);

private:
    void detach();
    std::shared_ptr<std::vector<Value>> _d;
};

// A map of named fields that keeps the order in which fields were added, as
// the database does. Copy-on-write like Array.
class Document {
public:
    using Entry = std::pair<QString, Value>;

    Document();
    Document(std::initializer_list<Entry> entries);
    // Takes the entries as they are: for decoders whose keys are known to be distinct.
    static Document from_distinct_entries(std::vector<Entry> entries);

    qsizetype size() const;
    bool empty() const;
    bool contains(QStringView key) const;
    // The field, or nullptr when the document has no such key.
    const Value* find(QStringView key) const;
    // The field, or null when missing.
    const Value& operator[](QStringView key) const;
    Value value(QStringView key) const;
    QString string(QStringView key) const;  // the field when it is text, else empty
    QStringList keys() const;

    // The same look-ups with plain ASCII keys, as in doc["name"].
    const Value* find(QLatin1StringView key) const;
    template <size_t N>
    const Value* find(const char (&key)[N]) const {
        return find(QLatin1StringView(key, N - 1));
    }
    template <size_t N>
    bool contains(const char (&key)[N]) const {
        return find(key) != nullptr;
    }
    template <size_t N>
    const Value& operator[](const char (&key)[N]) const;
    template <size_t N>
    Value value(const char (&key)[N]) const;
    template <size_t N>
    QString string(const char (&key)[N]) const;

    const Entry* begin() const;
    const Entry* end() const;

    // Replaces the value of an existing key in place, else appends the key.
    Document& set(const QString& key, Value value);
    Value* find_mutable(QStringView key);  // detaches
    bool remove(QStringView key);
    Value take(QStringView key);
    void reserve(qsizetype n);
    // Appends without looking for an existing key: for decoders that know keys are new.
    void append_unchecked(QString key, Value value);

    // Field-by-field equality that ignores order, like a map's.
    friend bool operator==(const Document& a, const Document& b);

private:
    void detach();
    std::shared_ptr<std::vector<Entry>> _d;
};

class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, ObjectId, DateTime, Array, Document };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : _v(b) {}
    Value(int i) : _v(qint64(i)) {}
    Value(unsigned i) : _v(qint64(i)) {}
    Value(long i) : _v(qint64(i)) {}
    Value(long long i) : _v(qint64(i)) {}
    Value(double d) : _v(d) {}
    Value(const QString& s) : _v(s) {}
    Value(QString&& s) : _v(std::move(s)) {}
    Value(const char16_t* s) : _v(QString::fromUtf16(s)) {}
    Value(const char* utf8) : _v(QString::fromUtf8(utf8)) {}
    Value(const ::ObjectId& id) : _v(id) {}
    Value(const ::DateTime& dt) : _v(dt) {}
    Value(const ::Array& a) : _v(a) {}
    Value(::Array&& a) : _v(std::move(a)) {}
    Value(const ::Document& d) : _v(d) {}
    Value(::Document&& d) : _v(std::move(d)) {}
    template <typename T>
    Value(const std::optional<T>& opt) {
        if (opt)
            *this = Value(*opt);
    }
    Value(const void*) = delete;  // no accidental pointer-to-bool conversions

    Type type() const { return static_cast<Type>(_v.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_double() const { return type() == Type::Double; }
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return type() == Type::String; }
    bool is_object_id() const { return type() == Type::ObjectId; }
    bool is_date_time() const { return type() == Type::DateTime; }
    bool is_array() const { return type() == Type::Array; }
    bool is_document() const { return type() == Type::Document; }

    // Typed access; a value of another kind gives the fallback.
    bool as_bool(bool fallback = false) const;
    qint64 as_int(qint64 fallback = 0) const;     // ints, and doubles truncated
    double as_double(double fallback = 0) const;  // ints and doubles
    const QString& as_string() const;             // empty for non-text
    ::ObjectId as_object_id() const;              // zero id for other kinds
    ::DateTime as_date_time() const;
    const ::Array& as_array() const;        // empty for other kinds
    const ::Document& as_document() const;  // empty for other kinds
    ::Array* array_ptr();
    ::Document* document_ptr();

    // Not null, not false, not zero and not empty.
    bool truthy() const;
    // The value written as text: null as empty text, booleans as True/False,
    // ids as hex, datetimes as ISO 8601, numbers without needless digits.
    QString text() const;

    // Same kind and equal value; an int and a double compare as numbers.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, qint64, double, QString, ::ObjectId, ::DateTime, ::Array, ::Document>
        _v;
};

template <size_t N>
const Value& Document::operator[](const char (&key)[N]) const {
    static const Value null;
    const Value* v = find(key);
    return v ? *v : null;
}
template <size_t N>
Value Document::value(const char (&key)[N]) const {
    return (*this)[key];
}
template <size_t N>
QString Document::string(const char (&key)[N]) const {
    return (*this)[key].as_string();
}

// Python-style repr of a double: "2.0", "0.1", "1e-05".
QString format_double(double d);
