#include "core/json_codec.h"

#include <QHash>

#include <rapidjson/reader.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Hands UTF-8 text to `put`. Most text of documents (field names, ids, dates,
// codes) is ASCII and short: it is copied on the stack instead of going
// through a QByteArray for every string.
template <typename Put>
void with_utf8(QStringView s, Put&& put) {
    constexpr qsizetype STACK = 128;
    if (s.size() <= STACK) {
        char buf[STACK];
        const char16_t* in = s.utf16();
        qsizetype i = 0;
        for (; i < s.size() && in[i] < 0x80; ++i)
            buf[i] = char(in[i]);
        if (i == s.size()) {
            put(buf, i);
            return;
        }
    }
    const QByteArray utf8 = s.toUtf8();
    put(utf8.constData(), utf8.size());
}

template <typename Writer>
void write_string(Writer& w, QStringView s) {
    with_utf8(s, [&](const char* p, qsizetype n) { w.String(p, n, true); });
}

template <typename Writer>
void write_object_id(Writer& w, const ObjectId& id) {
    static constexpr char HEX[] = "0123456789abcdef";
    char buf[24];
    for (size_t i = 0; i < id.bytes().size(); ++i) {
        buf[2 * i] = HEX[id.bytes()[i] >> 4];
        buf[2 * i + 1] = HEX[id.bytes()[i] & 0xF];
    }
    w.String(buf, 24, true);
}

template <typename Writer>
void write_value(Writer& w, const Value& v);

template <typename Writer>
void write_document(Writer& w, const Document& doc) {
    w.StartObject();
    for (const auto& [key, value] : doc) {
        with_utf8(key, [&](const char* p, qsizetype n) { w.Key(p, n, true); });
        write_value(w, value);
    }
    w.EndObject();
}

template <typename Writer>
void write_value(Writer& w, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            w.Null();
            break;
        case Value::Type::Bool:
            w.Bool(v.as_bool());
            break;
        case Value::Type::Int:
            w.Int64(v.as_int());
            break;
        case Value::Type::Double:
            w.Double(v.as_double());
            break;
        case Value::Type::String:
            write_string(w, v.as_string());
            break;
        case Value::Type::ObjectId:
            write_object_id(w, v.as_object_id());
            break;
        case Value::Type::DateTime:
            write_string(w, v.as_date_time().to_iso());
            break;
        case Value::Type::Array:
            w.StartArray();
            for (const auto& item : v.as_array())
                write_value(w, item);
            w.EndArray();
            break;
        case Value::Type::Document:
            write_document(w, v.as_document());
            break;
    }
}

// Writes JSON text from the same events as the reader delivers: compact, or
// indented with `indent` spaces and ": " after keys. Non-ASCII text is
// written as raw UTF-8; NaN and the infinities as NaN, Infinity, -Infinity,
// which the reader takes back. (Our own, because the library's writer does
// arithmetic on a null pointer before its first allocation.)
class JsonTextWriter {
public:
    explicit JsonTextWriter(int indent) : _indent(indent) { _out.reserve(1024); }

    void Null() { raw_value("null"); }
    void Bool(bool b) { raw_value(b ? "true" : "false"); }
    void Int64(qint64 i) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, i).ptr;
        before_value();
        _out.append(buf, end - buf);
    }
    void Double(double d) {
        before_value();
        if (std::isnan(d)) {
            _out.append("NaN");
        } else if (std::isinf(d)) {
            _out.append(d < 0 ? "-Infinity" : "Infinity");
        } else {
            char buf[32];
            const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
            const std::string_view text(buf, size_t(end - buf));
            _out.append(buf, end - buf);
            // Still a double when read back.
            if (text.find_first_of(".e") == std::string_view::npos)
                _out.append(".0");
        }
    }
    void String(const char* p, qsizetype n, bool) {
        before_value();
        write_quoted(p, n);
    }
    void Key(const char* p, qsizetype n, bool) {
        Level& level = _levels.back();
        if (level.count > 0)
            _out.append(',');
        new_line(qsizetype(_levels.size()));
        write_quoted(p, n);
        _out.append(_indent > 0 ? ": " : ":");
        level.key_written = true;
    }
    void StartObject() { start('{'); }
    void EndObject() { end('}'); }
    void StartArray() { start('['); }
    void EndArray() { end(']'); }

    QByteArray take() { return std::move(_out); }

private:
    struct Level {
        qsizetype count = 0;
        bool key_written = false;
    };

    void new_line(qsizetype depth) {
        if (_indent <= 0)
            return;
        _out.append('\n');
        _out.append(QByteArray(depth * _indent, ' '));
    }
    // Separators before a value: after a key nothing more, in a list a comma
    // and the line break.
    void before_value() {
        if (_levels.empty())
            return;
        Level& level = _levels.back();
        if (level.key_written) {
            level.key_written = false;
        } else {
            if (level.count > 0)
                _out.append(',');
            new_line(qsizetype(_levels.size()));
        }
        ++level.count;
    }
    void raw_value(const char* text) {
        before_value();
        _out.append(text);
    }
    void start(char bracket) {
        before_value();
        _out.append(bracket);
        _levels.push_back({});
    }
    void end(char bracket) {
        const bool empty = _levels.back().count == 0;
        _levels.pop_back();
        if (!empty)
            new_line(qsizetype(_levels.size()));
        _out.append(bracket);
    }
    void write_quoted(const char* p, qsizetype n) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        _out.append('"');
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            switch (c) {
                case '"':
                    _out.append("\\\"");
                    break;
                case '\\':
                    _out.append("\\\\");
                    break;
                case '\b':
                    _out.append("\\b");
                    break;
                case '\f':
                    _out.append("\\f");
                    break;
                case '\n':
                    _out.append("\\n");
                    break;
                case '\r':
                    _out.append("\\r");
                    break;
                case '\t':
                    _out.append("\\t");
                    break;
                default:
                    if (c < 0x20) {
                        const char escaped[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                        _out.append(escaped, sizeof escaped);
                    } else {
                        _out.append(char(c));
                    }
            }
        }
        _out.append('"');
    }

    int _indent;
    QByteArray _out;
    std::vector<Level> _levels;
};

template <typename Fn>
QByteArray write_with(const JsonWriteOptions& options, Fn&& fn) {
    JsonTextWriter w(options.indent);
    fn(w);
    return w.take();
}

// Field names repeat from one document to the next. Handing out one shared
// QString per distinct name saves an allocation and a conversion per field,
// and a collection held in memory then keeps its names once, in memory that
// look-ups touch all the time. A small direct-mapped table: a name that
// collides with another simply replaces it.
class KeyCache {
public:
    QString get(const char* s, qsizetype len) {
        if (len == 0 || len > MAX_KEY_BYTES)
            return QString::fromUtf8(s, len);
        quint64 h = 0xcbf29ce484222325ull;  // FNV-1a, then the high bits of a Fibonacci multiply
        for (qsizetype i = 0; i < len; ++i)
            h = (h ^ quint8(s[i])) * 0x100000001b3ull;
        Slot& slot = _slots[(h * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS)];
        if (slot.bytes.size() == len && std::memcmp(slot.bytes.constData(), s, size_t(len)) == 0)
            return slot.key;
        slot.bytes = QByteArray(s, len);
        slot.key = QString::fromUtf8(s, len);
        return slot.key;
    }

private:
    static constexpr qsizetype MAX_KEY_BYTES = 64;
    static constexpr int SLOT_BITS = 10;
    static constexpr size_t SLOTS = size_t(1) << SLOT_BITS;
    struct Slot {
        QByteArray bytes;
        QString key;
    };
    std::array<Slot, SLOTS> _slots;
};

KeyCache& key_cache() {
    thread_local KeyCache cache;
    return cache;
}

// Short text values repeat too (ids of classes and campuses, statuses,
// genders, dates): the same kind of table hands out one shared QString for
// each, so a collection held in memory keeps a repeated value once. Unlike
// field names, most values are seen once; a slot therefore keeps its bytes
// inline, and a miss costs no allocation beyond the string itself.
class ShortTextCache {
public:
    static constexpr qsizetype MAX_BYTES = 32;

    QString get(const char* s, qsizetype len) {
        if (len == 0 || len > MAX_BYTES)
            return QString::fromUtf8(s, len);
        quint64 h = 0xcbf29ce484222325ull;
        for (qsizetype i = 0; i < len; ++i)
            h = (h ^ quint8(s[i])) * 0x100000001b3ull;
        Slot& slot = _slots[(h * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS)];
        if (slot.len == len && std::memcmp(slot.bytes.data(), s, size_t(len)) == 0)
            return slot.text;
        std::memcpy(slot.bytes.data(), s, size_t(len));
        slot.len = len;
        slot.text = QString::fromUtf8(s, len);
        return slot.text;
    }

private:
    static constexpr int SLOT_BITS = 12;
    struct Slot {
        std::array<char, MAX_BYTES> bytes{};
        qsizetype len = 0;
        QString text;
    };
    std::array<Slot, size_t(1) << SLOT_BITS> _slots;
};

ShortTextCache& short_text_cache() {
    thread_local ShortTextCache cache;
    return cache;
}

// Deeper nesting than this is refused: no stored document comes near it, and
// the reader would otherwise recurse until the stack runs out.
constexpr size_t MAX_JSON_DEPTH = 512;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text is a number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i >= t.size())
        return false;
    if (t[i] == '0') {
        ++i;
    } else if (is_digit(t[i])) {
        while (i < t.size() && is_digit(t[i]))
            ++i;
    } else {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (i >= t.size() || !is_digit(t[i]))
            return false;
        while (i < t.size() && is_digit(t[i]))
            ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (i >= t.size() || !is_digit(t[i]))
            return false;
        while (i < t.size() && is_digit(t[i]))
            ++i;
    }
    return i == t.size();
}

// A number's text as a Value: integers that fit as 64-bit integers, other
// numbers as the nearest double (correctly rounded, whatever the number of
// digits); NaN and the infinities as written by the writer. Nothing for
// anything else, and for a number too large for a double.
std::optional<Value> number_value(std::string_view t) {
    if (t == "NaN" || t == "-NaN")
        return Value(std::numeric_limits<double>::quiet_NaN());
    if (t == "Inf" || t == "Infinity")
        return Value(std::numeric_limits<double>::infinity());
    if (t == "-Inf" || t == "-Infinity")
        return Value(-std::numeric_limits<double>::infinity());
    if (!is_json_number(t))
        return std::nullopt;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (t.find_first_of(".eE") == std::string_view::npos) {
        qint64 i = 0;
        const auto [end, error] = std::from_chars(first, last, i);
        if (error == std::errc() && end == last)
            return Value(i);
        // Too large for an integer: read as a double below.
    }
    double d = 0;
    const auto [end, error] = std::from_chars(first, last, d);
    if (end != last)
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from zero reads as zero; too large is refused.
        const size_t e = t.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-')
            return Value(t.front() == '-' ? -0.0 : 0.0);
        return std::nullopt;
    }
    if (error != std::errc() || !std::isfinite(d))
        return std::nullopt;
    return Value(d);
}

// Builds Values from the SAX events. Containers under construction sit on a
// stack of frames whose buffers are kept from one document to the next, and
// each finished container is made at its exact size, so a decoded document
// holds no spare capacity. Numbers arrive as text and are converted here
// (exactly, see number_value).
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    explicit Builder(const JsonReadOptions& options) : _options(options) {}

    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    bool Int(int i) { return put(Value(qint64(i))); }
    bool Uint(unsigned u) { return put(Value(qint64(u))); }
    bool Int64(int64_t i) { return put(Value(qint64(i))); }
    bool Uint64(uint64_t u) {
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return put(Value(double(u)));
        return put(Value(qint64(u)));
    }
    bool Double(double d) { return put(Value(d)); }
    bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
        std::optional<Value> number = number_value(std::string_view(s, len));
        return number && put(std::move(*number));
    }
    bool String(const char* s, rapidjson::SizeType len, bool) {
        if (len == 24 && _depth == 1 && _options.object_id_fields &&
            _options.object_id_fields->contains(_frames[0].key))
            if (const std::optional<ObjectId> id = ObjectId::from_hex(QLatin1StringView(s, qsizetype(len))))
                return put(Value(*id));
        return put(Value(short_text_cache().get(s, qsizetype(len))));
    }
    bool Key(const char* s, rapidjson::SizeType len, bool) {
        _frames[_depth - 1].key = key_cache().get(s, qsizetype(len));
        return true;
    }
    bool StartObject() { return start(true); }
    bool EndObject(rapidjson::SizeType) {
        Frame& f = _frames[--_depth];
        // A repeated key keeps its first place and its last value. The keys
        // of a small object are searched; a larger one's are indexed, so a
        // text of many keys reads in time linear in them.
        constexpr size_t SEARCHED_KEYS = 16;
        std::vector<Document::Entry> entries;
        entries.reserve(f.entries.size());
        if (f.entries.size() <= SEARCHED_KEYS) {
            for (Document::Entry& entry : f.entries) {
                const QString& key = entry.first;
                const auto same = std::find_if(entries.begin(), entries.end(), [&](const Document::Entry& e) {
                    return e.first.size() == key.size() && e.first == key;
                });
                if (same == entries.end())
                    entries.push_back(std::move(entry));
                else
                    same->second = std::move(entry.second);
            }
        } else {
            // The views look at the keys' characters, which stay where they
            // are while the entries move.
            QHash<QStringView, size_t> places;
            places.reserve(qsizetype(f.entries.size()));
            for (Document::Entry& entry : f.entries) {
                const auto known = places.constFind(QStringView(entry.first));
                if (known == places.cend()) {
                    places.insert(QStringView(entry.first), entries.size());
                    entries.push_back(std::move(entry));
                } else {
                    entries[*known].second = std::move(entry.second);
                }
            }
        }
        f.entries.clear();
        return put(Value(Document::from_distinct_entries(std::move(entries))));
    }
    bool StartArray() { return start(false); }
    bool EndArray(rapidjson::SizeType) {
        Frame& f = _frames[--_depth];
        std::vector<Value> items(std::make_move_iterator(f.items.begin()),
                                 std::make_move_iterator(f.items.end()));
        f.items.clear();
        return put(Value(Array(std::move(items))));
    }

    Value result;

private:
    struct Frame {
        bool is_object = false;
        QString key;
        std::vector<Document::Entry> entries;
        std::vector<Value> items;
    };

    bool start(bool is_object) {
        if (_depth >= MAX_JSON_DEPTH)
            return false;
        if (_frames.size() == _depth)
            _frames.emplace_back();
        _frames[_depth++].is_object = is_object;
        return true;
    }

    bool put(Value v) {
        if (_depth == 0) {
            result = std::move(v);
            return true;
        }
        Frame& top = _frames[_depth - 1];
        if (top.is_object)
            top.entries.emplace_back(top.key, std::move(v));
        else
            top.items.push_back(std::move(v));
        return true;
    }

    const JsonReadOptions& _options;
    std::vector<Frame> _frames;
    size_t _depth = 0;
};

// Numbers are handed over as text (the library's own conversion is not
// exact for every input). Parsing in place means strings are decoded into
// the buffer and numbers handed over as its text, so the reader never needs
// its own stack (whose first push does arithmetic on a null pointer).
constexpr unsigned READ_FLAGS =
    rapidjson::kParseInsituFlag | rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;

// `buffer` must end with a NUL, as a QByteArray's data does; a NUL inside
// the text ends it there.
std::optional<Value> parse_in_place(char* buffer, const JsonReadOptions& options) {
    Builder builder(options);
    rapidjson::Reader reader;
    rapidjson::InsituStringStream stream(buffer);
    if (reader.Parse<READ_FLAGS>(stream, builder).IsError())
        return std::nullopt;
    return std::move(builder.result);
}

std::optional<Document> as_document(std::optional<Value> v) {
    if (!v || !v->is_document())
        return std::nullopt;
    return v->as_document();
}

}  // namespace

QByteArray dump_json(const Document& doc, const JsonWriteOptions& options) {
    return write_with(options, [&](auto& w) { write_document(w, doc); });
}

QByteArray dump_json_value(const Value& value, const JsonWriteOptions& options) {
    return write_with(options, [&](auto& w) { write_value(w, value); });
}

std::optional<Value> parse_json_value(QByteArrayView text) {
    QByteArray buffer(text.data(), text.size());
    return parse_in_place(buffer.data(), {});
}

std::optional<Document> parse_json_document(QByteArrayView text, const JsonReadOptions& options) {
    QByteArray buffer(text.data(), text.size());
    return as_document(parse_in_place(buffer.data(), options));
}

std::optional<Document> parse_json_document_in_place(char* text, const JsonReadOptions& options) {
    return as_document(parse_in_place(text, options));
}
