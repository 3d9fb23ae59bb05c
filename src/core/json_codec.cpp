#include "core/json_codec.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <limits>

namespace {

template <typename Writer>
void write_string(Writer& w, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()), true);
}

template <typename Writer>
void write_value(Writer& w, const Value& v);

template <typename Writer>
void write_document(Writer& w, const Document& doc) {
    w.StartObject();
    for (const auto& [key, value] : doc) {
        const QByteArray k = key.toUtf8();
        w.Key(k.constData(), rapidjson::SizeType(k.size()), true);
        write_value(w, value);
    }
    w.EndObject();
}

template <typename Writer>
void write_value(Writer& w, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: w.Null(); break;
        case Value::Type::Bool: w.Bool(v.as_bool()); break;
        case Value::Type::Int: w.Int64(v.as_int()); break;
        case Value::Type::Double: w.Double(v.as_double()); break;
        case Value::Type::String: write_string(w, v.as_string()); break;
        case Value::Type::ObjectId: write_string(w, v.as_object_id().hex()); break;
        case Value::Type::DateTime: write_string(w, v.as_date_time().to_iso()); break;
        case Value::Type::Array:
            w.StartArray();
            for (const auto& item : v.as_array()) write_value(w, item);
            w.EndArray();
            break;
        case Value::Type::Document: write_document(w, v.as_document()); break;
    }
}

constexpr unsigned WRITE_FLAGS = rapidjson::kWriteNanAndInfFlag;
using CompactWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                        rapidjson::CrtAllocator, WRITE_FLAGS>;
// The packaged RapidJSON's pretty writer cannot take write flags; indented text is
// only written for settings files, which hold no NaN.
using PrettyWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

template <typename Fn>
QByteArray write_with(const JsonWriteOptions& options, Fn&& fn) {
    rapidjson::StringBuffer buffer;
    if (options.indent > 0) {
        PrettyWriter w(buffer);
        w.SetIndent(' ', unsigned(options.indent));
        fn(w);
    } else {
        CompactWriter w(buffer);
        fn(w);
    }
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// Builds Values from the SAX events. Containers under construction sit on a
// stack; a finished value is handed to its parent.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    bool Null() { return put(Value()); }
    bool Bool(bool b) { return put(Value(b)); }
    bool Int(int i) { return put(Value(qint64(i))); }
    bool Uint(unsigned u) { return put(Value(qint64(u))); }
    bool Int64(int64_t i) { return put(Value(qint64(i))); }
    bool Uint64(uint64_t u) {
        if (u > uint64_t(std::numeric_limits<qint64>::max())) return put(Value(double(u)));
        return put(Value(qint64(u)));
    }
    bool Double(double d) { return put(Value(d)); }
    bool String(const char* s, rapidjson::SizeType len, bool) {
        return put(Value(QString::fromUtf8(s, qsizetype(len))));
    }
    bool Key(const char* s, rapidjson::SizeType len, bool) {
        _stack.back().key = QString::fromUtf8(s, qsizetype(len));
        return true;
    }
    bool StartObject() {
        _stack.push_back(Frame{true, Document(), Array(), {}});
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        Frame f = std::move(_stack.back());
        _stack.pop_back();
        return put(Value(std::move(f.doc)));
    }
    bool StartArray() {
        _stack.push_back(Frame{false, Document(), Array(), {}});
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        Frame f = std::move(_stack.back());
        _stack.pop_back();
        return put(Value(std::move(f.array)));
    }

    Value result;

private:
    struct Frame {
        bool is_object;
        Document doc;
        Array array;
        QString key;
    };

    bool put(Value v) {
        if (_stack.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = _stack.back();
        if (top.is_object)
            top.doc.set(top.key, std::move(v));  // a repeated key keeps the last value
        else
            top.array.push_back(std::move(v));
        return true;
    }

    std::vector<Frame> _stack;
};

}  // namespace

QByteArray dump_json(const Document& doc, const JsonWriteOptions& options) {
    return write_with(options, [&](auto& w) { write_document(w, doc); });
}

QByteArray dump_json_value(const Value& value, const JsonWriteOptions& options) {
    return write_with(options, [&](auto& w) { write_value(w, value); });
}

std::optional<Value> parse_json_value(QByteArrayView text) {
    Builder builder;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), size_t(text.size()));
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;
    if (reader.Parse<flags>(stream, builder).IsError()) return std::nullopt;
    return std::move(builder.result);
}

std::optional<Document> parse_json_document(QByteArrayView text) {
    auto v = parse_json_value(text);
    if (!v || !v->is_document()) return std::nullopt;
    return v->as_document();
}
