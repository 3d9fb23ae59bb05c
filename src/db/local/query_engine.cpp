#include "db/local/query_engine.h"

#include "core/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace query_engine {

namespace {

const Value& null_value() {
    static const Value v;
    return v;
}

// The `$oid` entry of a map, or nullptr when the value is no such map.
const Value* oid_entry(const Value& v) {
    return v.is_document() ? v.as_document().find(u"$oid") : nullptr;
}

bool is_numeric(const Value& v) {
    return v.is_number() || v.is_bool();
}

int compare_numbers(bool a_int, qint64 ai, double ad, bool b_int, qint64 bi, double bd) {
    if (a_int && b_int)
        return ai < bi ? -1 : (ai > bi ? 1 : 0);
    const double x = a_int ? double(ai) : ad;
    const double y = b_int ? double(bi) : bd;
    // NaN orders after every other number so that sorting stays a strict weak order.
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn)
        return xn == yn ? 0 : (xn ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void numeric_parts(const Value& v, bool& is_int, qint64& i, double& d) {
    if (v.is_bool()) {
        is_int = true;
        i = v.as_bool() ? 1 : 0;
    } else if (v.is_int()) {
        is_int = true;
        i = v.as_int();
    } else {
        is_int = false;
        d = v.as_double();
    }
}

bool numbers_equal(const Value& a, const Value& b) {
    bool ai = false, bi = false;
    qint64 x = 0, y = 0;
    double dx = 0, dy = 0;
    numeric_parts(a, ai, x, dx);
    numeric_parts(b, bi, y, dy);
    if (!ai && std::isnan(dx))
        return false;
    if (!bi && std::isnan(dy))
        return false;
    return compare_numbers(ai, x, dx, bi, y, dy) == 0;
}

// Equality of two values with normalisation applied on both sides, without
// building the normalised copies for the common cases.
bool equal_normalised(const Value& a, const Value& b) {
    if (const Value* oid = oid_entry(a))
        return equal_normalised(Value(oid->text()), b);
    if (const Value* oid = oid_entry(b))
        return equal_normalised(a, Value(oid->text()));
    if (a.is_object_id()) {
        if (b.is_object_id())
            return a.as_object_id() == b.as_object_id();
        return b.is_string() && b.as_string() == a.as_object_id().hex();
    }
    if (b.is_object_id())
        return a.is_string() && a.as_string() == b.as_object_id().hex();
    if (is_numeric(a) || is_numeric(b))
        return is_numeric(a) && is_numeric(b) && numbers_equal(a, b);
    if (a.is_array() && b.is_array()) {
        const Array& x = a.as_array();
        const Array& y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!equal_normalised(x[i], y[i]))
                return false;
        return true;
    }
    if (a.is_document() && b.is_document()) {
        const Document& x = a.as_document();
        const Document& y = b.as_document();
        if (x.size() != y.size())
            return false;
        for (const auto& [key, value] : x) {
            const Value* other = y.find(key);
            if (!other || !equal_normalised(value, *other))
                return false;
        }
        return true;
    }
    return a == b;
}

// Reads optional sign and decimal digits, as a whole number.
std::optional<Value> parse_whole_number(const QString& text) {
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    qint64 value = 0;
    bool overflow = false;
    for (qsizetype i = pos; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            overflow = true;
        if (!overflow)
            value = value * 10 + (c - u'0');
    }
    if (overflow)
        return Value(text.toDouble());  // beyond 64 bits: keep the order, lose the last digits
    return Value(negative ? -value : value);
}

bool looks_like_iso(const QString& t) {
    if (t.size() < 10 || t[4] != u'-')
        return false;
    for (int i = 0; i < 4; ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return false;
    return true;
}

// day/month/year with one or two digits for day and month and four for the year.
bool parse_day_month_year(const QString& t, int& day, int& month, int& year) {
    const qsizetype first = t.indexOf(u'/');
    if (first < 1 || first > 2)
        return false;
    const qsizetype second = t.indexOf(u'/', first + 1);
    if (second - first - 1 < 1 || second - first - 1 > 2)
        return false;
    if (t.size() - second - 1 != 4)
        return false;
    auto digits = [&](qsizetype from, qsizetype to, int& out) {
        out = 0;
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    return digits(0, first, day) && digits(first + 1, second, month) && digits(second + 1, t.size(), year);
}

// The object id a filter value names: an ObjectId or an extended-JSON
// {"$oid": hex} map.
std::optional<ObjectId> named_id(const Value& v) {
    if (v.is_object_id())
        return v.as_object_id();
    if (const Value* oid = oid_entry(v))
        return ObjectId::from_hex(oid->text());
    return std::nullopt;
}

// Canonical hex text of an id, which the local rules let stand for the id.
std::optional<ObjectId> hex_id(const QString& text) {
    auto parsed = ObjectId::from_hex(text);
    if (parsed && parsed->hex() == text)
        return parsed;
    return std::nullopt;
}

// ---- The server's order of values ----
//
// MongoDB compares values of different kinds by a fixed order of kinds and
// never across it: a missing field, null, numbers (a boolean is none), text,
// embedded documents, lists, ids, booleans, datetimes.

enum Rank {
    MISSING = 0,
    NULL_RANK = 5,
    NUMBER = 10,
    TEXT = 15,
    OBJECT = 20,
    LIST = 25,
    ID = 35,
    BOOL = 40,
    DATE = 45
};

int rank_of(const Value* v) {
    if (!v)
        return MISSING;
    switch (v->type()) {
        case Value::Type::Null:
            return NULL_RANK;
        case Value::Type::Bool:
            return BOOL;
        case Value::Type::Int:
        case Value::Type::Double:
            return NUMBER;
        case Value::Type::String:
            return TEXT;
        case Value::Type::ObjectId:
            return ID;
        case Value::Type::DateTime:
            return DATE;
        case Value::Type::Array:
            return LIST;
        case Value::Type::Document:
            return named_id(*v) ? ID : OBJECT;
    }
    return OBJECT;
}

int sign(qint64 x) {
    return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

// Text in code point order, as the server compares UTF-8 bytes.
int compare_text(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates stand for code points above every other UTF-16 unit.
        auto point = [](char16_t c) {
            return c >= 0xD800 && c <= 0xDFFF ? int(c) + 0x2000 : (c >= 0xE000 ? int(c) - 0x800 : int(c));
        };
        return point(x) < point(y) ? -1 : 1;
    }
    return sign(a.size() - b.size());
}

// A whole number against a double, exactly; NaN below every number.
int compare_int_double(qint64 i, double d) {
    if (std::isnan(d))
        return 1;
    if (d >= 9223372036854775808.0)
        return -1;
    if (d < -9223372036854775808.0)
        return 1;
    const double whole = std::trunc(d);
    const qint64 di = qint64(whole);
    if (i != di)
        return i < di ? -1 : 1;
    const double rest = d - whole;
    return rest > 0 ? -1 : (rest < 0 ? 1 : 0);
}

int compare_server_numbers(const Value& a, const Value& b) {
    if (a.is_int() && b.is_int())
        return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
    if (a.is_int())
        return compare_int_double(a.as_int(), b.as_double());
    if (b.is_int())
        return -compare_int_double(b.as_int(), a.as_double());
    const double x = a.as_double(), y = b.as_double();
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn)
        return xn == yn ? 0 : (xn ? -1 : 1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_server(const Value& a, const Value& b);

// Field by field: the kind of the value, then the name, then the value.
template <class Entries>
int compare_entries(const Entries& x, const Entries& y) {
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end() && j != y.end(); ++i, ++j) {
        const Value& l = i->second;
        const Value& r = j->second;
        if (int c = sign(rank_of(&l) - rank_of(&r)))
            return c;
        if (int c = compare_text(i->first, j->first))
            return c;
        if (int c = compare_server(l, r))
            return c;
    }
    if (i == x.end())
        return j == y.end() ? 0 : -1;
    return 1;
}

int compare_server(const Value& a, const Value& b) {
    const int ra = rank_of(&a), rb = rank_of(&b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
        case NUMBER:
            return compare_server_numbers(a, b);
        case TEXT:
            return compare_text(a.as_string(), b.as_string());
        case ID: {
            const ObjectId x = *named_id(a), y = *named_id(b);
            return x == y ? 0 : (x < y ? -1 : 1);
        }
        case BOOL:
            return int(a.as_bool()) - int(b.as_bool());
        case DATE: {
            const qint64 x = a.as_date_time().msecs(), y = b.as_date_time().msecs();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case LIST: {
            const Array& x = a.as_array();
            const Array& y = b.as_array();
            const qsizetype n = std::min(x.size(), y.size());
            for (qsizetype k = 0; k < n; ++k) {
                // Elements are named by their position, so only kinds and values count.
                if (int c = sign(rank_of(&x[k]) - rank_of(&y[k])))
                    return c;
                if (int c = compare_server(x[k], y[k]))
                    return c;
            }
            return sign(x.size() - y.size());
        }
        case OBJECT:
            return compare_entries(a.as_document(), b.as_document());
        default:
            return 0;  // null
    }
}

// The server's equality: null (or a missing field) equals only null.
bool server_equal(const Value* stored, const Value& operand) {
    if (operand.is_null())
        return !stored || stored->is_null();
    if (!stored || rank_of(stored) != rank_of(&operand))
        return false;
    return compare_server(*stored, operand) == 0;
}

bool is_nan(const Value& v) {
    return v.is_double() && std::isnan(v.as_double());
}

// The truth of an operand as the server reads it: null, false and zero are false.
bool server_truth(const Value& v) {
    if (v.is_null())
        return false;
    if (v.is_bool())
        return v.as_bool();
    if (v.is_int())
        return v.as_int() != 0;
    if (v.is_double())
        return v.as_double() != 0;
    return true;
}

// ---- Paths ----

// A field name or a dotted path into embedded documents and lists.
struct Path {
    QStringList segments;
    explicit Path(const QString& field = {}) : segments(field.split(u'.')) {}
};

// A segment that names a list position: digits only, no leading zero.
bool names_position(const QString& segment, qsizetype position) {
    if (segment.isEmpty() || (segment.size() > 1 && segment[0] == u'0'))
        return false;
    for (const QChar c : segment)
        if (c < u'0' || c > u'9')
            return false;
    return segment == QString::number(position);
}

enum class Spread {
    Whole,             // a list at the end of the path is one value
    ElementsAndWhole,  // ... and each of its elements is one as well
};

// Calls `fn` with every value the path reaches (nullptr for a missing field)
// until it returns true, as the server walks a path: through embedded
// documents, through each document of a list with the same segment, and to
// the element that a position segment names. A list that the path runs
// through yields nothing for its elements that are not documents.
template <class F>
bool visit_value(const Value& v, const QStringList& segs, qsizetype i, Spread spread, const F& fn);

template <class F>
bool visit_document(const Document& d, const QStringList& segs, qsizetype i, Spread spread, const F& fn) {
    const Value* child = d.find(segs[i]);
    if (!child)
        return fn(nullptr);
    return visit_value(*child, segs, i + 1, spread, fn);
}

template <class F>
bool visit_value(const Value& v, const QStringList& segs, qsizetype i, Spread spread, const F& fn) {
    if (i == segs.size()) {
        if (v.is_array() && spread != Spread::Whole) {
            for (const Value& e : v.as_array())
                if (fn(&e))
                    return true;
        }
        return fn(&v);
    }
    if (v.is_document())
        return visit_document(v.as_document(), segs, i, spread, fn);
    if (!v.is_array())
        return fn(nullptr);
    const Array& list = v.as_array();
    const QString& segment = segs[i];
    for (qsizetype k = 0; k < list.size(); ++k) {
        const Value& e = list[k];
        if (e.is_document() && visit_document(e.as_document(), segs, i, spread, fn))
            return true;
        if (names_position(segment, k)) {
            // The element a position names is one value, not spread.
            if (i + 1 == segs.size()) {
                if (fn(&e))
                    return true;
            } else if (e.is_document() && visit_document(e.as_document(), segs, i + 1, spread, fn)) {
                return true;
            }
        }
    }
    return false;
}

template <class F>
bool any_value(const Document& doc, const Path& path, Spread spread, const F& fn) {
    return visit_document(doc, path.segments, 0, spread, fn);
}

// ---- Sets of values ----

// The values of an `$in`/`$nin` operand. Text and ids, by far the most
// common, are looked up by hash; anything else by comparison.
class ValueSet {
public:
    ValueSet() = default;
    ValueSet(const Value& operand, bool strict) : _strict(strict) {
        // A null operand is an empty set; so is anything that is not a list.
        for (const Value& raw : operand.as_array()) {
            _empty = false;
            if (auto id = named_id(raw)) {
                _ids.insert(*id);
                if (!strict)
                    _strings.insert(id->hex());
            } else if (raw.is_string()) {
                _strings.insert(raw.as_string());
                if (!strict)
                    if (auto id = hex_id(raw.as_string()))
                        _ids.insert(*id);
            } else if (raw.is_null()) {
                _null = true;
            } else {
                _others.push_back(raw);
            }
        }
    }
    bool empty() const { return _empty; }
    // `stored` is null for a missing field, which only a null in the set holds.
    bool contains(const Value* stored) const {
        if (!stored || stored->is_null())
            return _null;
        if (stored->is_string())
            return _strings.contains(stored->as_string());
        if (stored->is_object_id())
            return _ids.contains(stored->as_object_id());
        if (const Value* oid = oid_entry(*stored)) {
            if (!_strict)
                return _strings.contains(oid->text());
            const auto id = ObjectId::from_hex(oid->text());
            return id && _ids.contains(*id);
        }
        for (const Value& v : _others)
            if (_strict ? server_equal(stored, v) : equal_normalised(*stored, v))
                return true;
        return false;
    }

private:
    bool _strict = false;
    bool _empty = true;
    bool _null = false;
    QSet<QString> _strings;
    QSet<ObjectId> _ids;
    std::vector<Value> _others;
};

// An equality operand. Stored ids are mostly ObjectIds and filter ids mostly
// hex text: comparing bytes avoids writing out every stored id. Under the
// server's rules an id equals only an id, never its text.
struct Operand {
    Value value;
    std::optional<ObjectId> id;
    bool strict = false;

    Operand() = default;
    Operand(const Value& raw, bool strict_rules) : strict(strict_rules) {
        if (auto named = named_id(raw)) {
            id = named;
            value = strict ? Value(*named) : Value(named->hex());
        } else {
            value = raw;
            if (!strict && value.is_string())
                id = hex_id(value.as_string());
        }
    }
    // `stored` is null for a missing field, which equals null.
    bool equals(const Value* stored) const {
        if (strict) {
            if (id)
                return stored && rank_of(stored) == ID && *named_id(*stored) == *id;
            return server_equal(stored, value);
        }
        if (!stored)
            return value.is_null();
        if (stored->is_object_id())
            return id && stored->as_object_id() == *id;
        return equal_normalised(*stored, value);
    }
};

// Whether a field's filter value is a map of operators. Locally every map is
// one (an empty map restricts nothing); the server compares a map whose first
// key is no operator, and an empty map, as a whole embedded document. An id
// written the extended-JSON way ({"$oid": hex}) is a value for both.
bool is_operator_map(const Value& value, MatchRules rules) {
    if (!value.is_document() || oid_entry(value))
        return false;
    if (rules == MatchRules::Local)
        return true;
    const Document& doc = value.as_document();
    return !doc.empty() && doc.begin()->first.startsWith(u'$');
}

// Text that a stored value shows to `$regex` locally: null and a missing
// field read as empty text; a list is matched by its elements alone.
bool local_regex_hits(const QRegularExpression& re, const Value* v) {
    if (!v)
        return re.match(QString()).hasMatch();
    if (v->is_array())
        return false;
    if (v->is_string())
        return re.match(v->as_string()).hasMatch();
    return re.match(v->text()).hasMatch();
}

// Whether a stored value and a range operand are of kinds that a server
// orders against each other, taking the local copy's own forms into account:
// ISO text stands for a datetime there. A number is no text and no boolean.
bool range_kinds_agree(const Value* stored, const Value& operand) {
    if (!stored || stored->is_null() || operand.is_null())
        return true;  // left to the typed comparison, which orders no null
    switch (operand.type()) {
        case Value::Type::Int:
        case Value::Type::Double:
            return stored->is_int() || stored->is_double();
        case Value::Type::Bool:
            return stored->is_bool();
        case Value::Type::String:
        case Value::Type::DateTime:
            return stored->is_string() || stored->is_date_time();
        default:
            return true;
    }
}

struct Op {
    enum class Kind { Exists, Eq, Ne, In, Nin, Regex, Gt, Gte, Lt, Lte, Not, ElemMatch, All, Size };
    Kind kind = Kind::Eq;
    bool flag = false;    // $exists
    bool strict = false;  // the server's rules
    Operand operand;
    ValueSet set;
    QRegularExpression regex;
    TypedKey key;                            // local ranges
    Value bound;                             // the server's ranges
    bool same_kind = false;                  // local ranges only between kinds a server orders
    std::vector<Op> inner;                   // $not; $elemMatch on plain elements; $all of $elemMatch
    std::shared_ptr<const Matcher> element;  // $elemMatch on documents
    std::vector<Operand> all;
    qint64 size = 0;

    bool present(const Value* v) const {
        // The local rules count a null like a missing field; the server does not.
        return v && (strict || !v->is_null());
    }

    bool in_range(const Value* v) const {
        if (!strict) {
            if (v && v->is_array())
                return false;  // a list is compared by its elements
            if (same_kind && !range_kinds_agree(v, bound))
                return false;
            const TypedKey stored = TypedKey::of(v ? *v : null_value());
            if (same_kind && v && v->is_string() && bound.is_string() &&
                stored.kind() == TypedKey::Kind::Number) {
                // Text that looks like a number is text to a server.
                const int c = compare_text(v->as_string(), bound.as_string());
                return kind == Kind::Gt    ? c > 0
                       : kind == Kind::Gte ? c >= 0
                       : kind == Kind::Lt  ? c < 0
                                           : c <= 0;
            }
            const auto c = compare(stored, key);
            if (!c)
                return false;
            return kind == Kind::Gt    ? *c > 0
                   : kind == Kind::Gte ? *c >= 0
                   : kind == Kind::Lt  ? *c < 0
                                       : *c <= 0;
        }
        const bool inclusive = kind == Kind::Gte || kind == Kind::Lte;
        const int rv = rank_of(v), rb = rank_of(&bound);
        if (rv != rb)
            return inclusive && rv + rb == NULL_RANK;  // null and a missing field are equal
        if (rv == NUMBER && (is_nan(*v) || is_nan(bound)))
            return inclusive && is_nan(*v) && is_nan(bound);
        const int c = compare_server(*v, bound);
        return kind == Kind::Gt ? c > 0 : kind == Kind::Gte ? c >= 0 : kind == Kind::Lt ? c < 0 : c <= 0;
    }

    // One value on its own (nullptr for a missing field), as `$elemMatch`
    // tests each element.
    bool test(const Value* v) const {
        switch (kind) {
            case Kind::Exists:
                return flag == present(v);
            case Kind::Eq:
                return operand.equals(v);
            case Kind::Ne:
                return !operand.equals(v);
            case Kind::In:
                return !set.empty() && set.contains(v);
            case Kind::Nin:
                return !set.contains(v);
            case Kind::Regex:
                if (strict)
                    return v && v->is_string() && regex.match(v->as_string()).hasMatch();
                return local_regex_hits(regex, v);
            case Kind::Gt:
            case Kind::Gte:
            case Kind::Lt:
            case Kind::Lte:
                return in_range(v);
            case Kind::Not:
                for (const Op& op : inner)
                    if (!op.test(v))
                        return true;
                return false;
            case Kind::ElemMatch:
                if (!v || !v->is_array())
                    return false;
                for (const Value& item : v->as_array()) {
                    if (element ? item.is_document() && element->matches(item.as_document())
                                : std::all_of(inner.begin(), inner.end(),
                                              [&](const Op& op) { return op.test(&item); }))
                        return true;
                }
                return false;
            case Kind::All:
                if (!inner.empty())
                    return std::all_of(inner.begin(), inner.end(), [&](const Op& op) { return op.test(v); });
                if (all.empty())
                    return false;
                for (const Operand& wanted : all)
                    if (!wanted.equals(v))
                        return false;
                return true;
            case Kind::Size:
                return v && v->is_array() && v->as_array().size() == size;
        }
        return false;
    }

    // The field at the path: an operator holds when it holds for any value
    // there, a list's elements included; a negation when that one does not.
    bool holds(const Document& doc, const Path& path) const {
        auto any_of = [&](Spread spread, const auto& pred) { return any_value(doc, path, spread, pred); };
        switch (kind) {
            case Kind::Exists:
                return flag == any_of(Spread::Whole, [&](const Value* v) { return present(v); });
            case Kind::Ne:
                return !any_of(Spread::ElementsAndWhole, [&](const Value* v) { return operand.equals(v); });
            case Kind::Nin:
                return !any_of(Spread::ElementsAndWhole, [&](const Value* v) { return set.contains(v); });
            case Kind::Not:
                for (const Op& op : inner)
                    if (!op.holds(doc, path))
                        return true;
                return false;
            case Kind::All:
                if (!inner.empty())
                    return std::all_of(inner.begin(), inner.end(),
                                       [&](const Op& op) { return op.holds(doc, path); });
                if (all.empty())
                    return false;
                for (const Operand& wanted : all)
                    if (!any_of(Spread::ElementsAndWhole, [&](const Value* v) { return wanted.equals(v); }))
                        return false;
                return true;
            case Kind::Size:
            case Kind::ElemMatch:
                return any_of(Spread::Whole, [&](const Value* v) { return test(v); });
            default:
                return any_of(Spread::ElementsAndWhole, [&](const Value* v) { return test(v); });
        }
    }
};

[[noreturn]] void refuse(const QString& message) {
    throw QueryError(message);
}

Op make_op(Op::Kind kind, bool strict) {
    Op op;
    op.kind = kind;
    op.strict = strict;
    op.operand.strict = strict;
    return op;
}

QRegularExpression compile_regex(const Value& pattern, const Value* options, bool strict) {
    if (strict && !pattern.is_string())
        refuse(QStringLiteral("$regex has to be a string"));
    QRegularExpression::PatternOptions flags;
    if (strict) {
        if (options && !options->is_string())
            refuse(QStringLiteral("$options has to be a string"));
        for (const QChar c : options ? options->as_string() : QString()) {
            if (c == u'i')
                flags |= QRegularExpression::CaseInsensitiveOption;
            else if (c == u'm')
                flags |= QRegularExpression::MultilineOption;
            else if (c == u's')
                flags |= QRegularExpression::DotMatchesEverythingOption;
            else if (c == u'x')
                flags |= QRegularExpression::ExtendedPatternSyntaxOption;
            else if (c != u'u')
                refuse(QStringLiteral("invalid flag in regex options: %1").arg(c));
        }
    } else {
        flags |= QRegularExpression::UseUnicodePropertiesOption;
        if (options && options->text().contains(u'i', Qt::CaseInsensitive))
            flags |= QRegularExpression::CaseInsensitiveOption;
    }
    QRegularExpression re(pattern.text(), flags);
    if (!re.isValid())
        refuse(QStringLiteral("Invalid $regex pattern \"%1\": %2").arg(pattern.text(), re.errorString()));
    re.optimize();
    return re;
}

// The operators of one field, e.g. {"$gte": 1, "$lt": 5}. An operator that
// is not known is an error: ignoring it would widen the match to every
// document (and a delete_many with it would empty the collection).
std::vector<Op> compile_ops(const Document& ops, MatchRules rules, bool same_kind) {
    const bool strict = rules == MatchRules::Server;
    std::vector<Op> out;
    for (const auto& [name, operand] : ops) {
        if (name == u"$exists") {
            Op op = make_op(Op::Kind::Exists, strict);
            op.flag = strict ? server_truth(operand) : operand.truthy();
            out.push_back(std::move(op));
        } else if (name == u"$eq" || name == u"$ne") {
            Op op = make_op(name == u"$eq" ? Op::Kind::Eq : Op::Kind::Ne, strict);
            op.operand = Operand(operand, strict);
            out.push_back(std::move(op));
        } else if (name == u"$in" || name == u"$nin") {
            if (strict && !operand.is_array())
                refuse(QStringLiteral("%1 needs an array").arg(name));
            if (strict)
                for (const Value& item : operand.as_array())
                    if (is_operator_map(item, rules))
                        refuse(QStringLiteral("cannot nest $ under %1").arg(name));
            Op op = make_op(name == u"$in" ? Op::Kind::In : Op::Kind::Nin, strict);
            op.set = ValueSet(operand, strict);
            out.push_back(std::move(op));
        } else if (name == u"$regex") {
            Op op = make_op(Op::Kind::Regex, strict);
            op.regex = compile_regex(operand, ops.find(u"$options"), strict);
            out.push_back(std::move(op));
        } else if (name == u"$options") {
            if (!ops.contains(QStringLiteral("$regex")))
                refuse(QStringLiteral("$options needs a $regex"));
        } else if (name == u"$gt" || name == u"$gte" || name == u"$lt" || name == u"$lte") {
            Op op = make_op(name == u"$gt"    ? Op::Kind::Gt
                            : name == u"$gte" ? Op::Kind::Gte
                            : name == u"$lt"  ? Op::Kind::Lt
                                              : Op::Kind::Lte,
                            strict);
            op.key = TypedKey::of(operand);
            op.bound = named_id(operand) ? Value(*named_id(operand)) : operand;
            op.same_kind = same_kind;
            out.push_back(std::move(op));
        } else if (name == u"$not") {
            if (!operand.is_document() || oid_entry(operand) || operand.as_document().empty())
                refuse(QStringLiteral("$not needs a document of operators"));
            Op op = make_op(Op::Kind::Not, strict);
            op.inner = compile_ops(operand.as_document(), rules, same_kind);
            out.push_back(std::move(op));
        } else if (name == u"$elemMatch") {
            if (!operand.is_document())
                refuse(QStringLiteral("$elemMatch needs an Object"));
            Op op = make_op(Op::Kind::ElemMatch, strict);
            const Document& inner = operand.as_document();
            bool plain_operators = !inner.empty();
            for (const auto& [key, unused] : inner) {
                Q_UNUSED(unused);
                if (!key.startsWith(u'$') || key == u"$and" || key == u"$or" || key == u"$nor")
                    plain_operators = false;
            }
            if (plain_operators)
                op.inner = compile_ops(inner, rules, same_kind);
            else
                op.element = std::make_shared<const Matcher>(inner, rules, same_kind);
            out.push_back(std::move(op));
        } else if (name == u"$all") {
            if (!operand.is_array())
                refuse(QStringLiteral("$all needs an array"));
            Op op = make_op(Op::Kind::All, strict);
            for (const Value& wanted : operand.as_array()) {
                // The server takes {$elemMatch: ...} entries as conditions, all
                // of one kind, and no other operator.
                if (strict && is_operator_map(wanted, rules)) {
                    const Document& cond = wanted.as_document();
                    if (cond.begin()->first != u"$elemMatch" || !op.all.empty())
                        refuse(QStringLiteral("no $ expressions in $all"));
                    std::vector<Op> inner = compile_ops(cond, rules, same_kind);
                    op.inner.insert(op.inner.end(), std::make_move_iterator(inner.begin()),
                                    std::make_move_iterator(inner.end()));
                    continue;
                }
                if (strict && !op.inner.empty())
                    refuse(QStringLiteral("$all/$elemMatch has to be consistent"));
                op.all.emplace_back(wanted, strict);
            }
            out.push_back(std::move(op));
        } else if (name == u"$size") {
            // A count: a whole number, not negative; a double beyond 2^53 is no count.
            const double count = operand.is_int()      ? double(operand.as_int())
                                 : operand.is_double() ? operand.as_double()
                                                       : -1;
            if (!(count >= 0 && count <= 9007199254740992.0 && std::floor(count) == count))
                refuse(QStringLiteral("$size needs a whole number that is not negative"));
            Op op = make_op(Op::Kind::Size, strict);
            op.size = operand.is_int() ? operand.as_int() : qint64(count);
            out.push_back(std::move(op));
        } else {
            refuse(QStringLiteral("unknown operator: %1").arg(name));
        }
    }
    return out;
}

}  // namespace

// The clause is private to this file, like the path and operator types it
// holds; GCC only notices that when the file is compiled inside another.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct Matcher::Clause {
    enum class Kind { Or, And, Nor, Field };
    Kind kind = Kind::Field;
    std::vector<Matcher> branches;
    Path path;
    std::vector<Op> ops;

    bool holds(const Document& doc) const {
        switch (kind) {
            case Kind::Or:
                for (const Matcher& m : branches)
                    if (m.matches(doc))
                        return true;
                return false;
            case Kind::And:
                for (const Matcher& m : branches)
                    if (!m.matches(doc))
                        return false;
                return true;
            case Kind::Nor:
                for (const Matcher& m : branches)
                    if (m.matches(doc))
                        return false;
                return true;
            case Kind::Field:
                for (const Op& op : ops)
                    if (!op.holds(doc, path))
                        return false;
                return true;
        }
        return true;
    }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::vector<Matcher> compile_branches(const QString& key, const Value& list, MatchRules rules,
                                      bool same_kind) {
    std::vector<Matcher> out;
    for (const Value& item : list.as_array()) {
        if (item.is_document())
            out.emplace_back(item.as_document(), rules, same_kind);
        else if (rules == MatchRules::Server)
            refuse(QStringLiteral("%1 entries need to be full objects").arg(key));
    }
    return out;
}

}  // namespace

Matcher::Matcher(const Document& filter, MatchRules rules, bool same_kind_ranges) {
    const bool strict = rules == MatchRules::Server;
    _clauses.reserve(size_t(filter.size()));
    for (const auto& [key, value] : filter) {
        Clause c;
        if (key == u"$or" || key == u"$and" || key == u"$nor") {
            c.kind = key == u"$or"    ? Clause::Kind::Or
                     : key == u"$and" ? Clause::Kind::And
                                      : Clause::Kind::Nor;
            if (strict && (!value.is_array() || value.as_array().empty()))
                refuse(QStringLiteral("%1 must be a nonempty array").arg(key));
            c.branches = compile_branches(key, value, rules, same_kind_ranges);
            _clauses.push_back(std::move(c));
            continue;
        }
        if (key.startsWith(u'$'))
            refuse(QStringLiteral("unknown top level operator: %1").arg(key));
        c.path = Path(key);
        if (is_operator_map(value, rules)) {
            c.ops = compile_ops(value.as_document(), rules, same_kind_ranges);
        } else {
            Op op = make_op(Op::Kind::Eq, strict);
            op.operand = Operand(value, strict);
            c.ops.push_back(std::move(op));
        }
        _clauses.push_back(std::move(c));
    }
}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

bool Matcher::matches(const Document& doc) const {
    for (const Clause& c : _clauses)
        if (!c.holds(doc))
            return false;
    return true;
}

bool Matcher::matches_everything() const {
    return _clauses.empty();
}

Value norm_value(const Value& value) {
    if (value.is_object_id())
        return value.as_object_id().hex();
    if (const Value* oid = oid_entry(value))
        return oid->text();
    return value;
}

bool values_equal(const Value& a, const Value& b) {
    return equal_normalised(a, b);
}

TypedKey TypedKey::of(const Value& raw) {
    TypedKey k;
    const Value* oid = oid_entry(raw);
    switch (raw.type()) {
        case Value::Type::DateTime:
            k._kind = Kind::DateNaive;
            k._int = raw.as_date_time().msecs();
            return k;
        case Value::Type::Bool:
        case Value::Type::Int:
        case Value::Type::Double:
            k._kind = Kind::Number;
            numeric_parts(raw, k._is_int, k._int, k._double);
            return k;
        case Value::Type::Null:
            break;
        case Value::Type::String:
            k._text = raw.as_string().trimmed();
            break;
        case Value::Type::ObjectId:
            k._text = raw.as_object_id().hex();
            break;
        default:
            if (oid)
                k._text = oid->text().trimmed();
            else if (raw.truthy())
                k._text = raw.text().trimmed();
            break;
    }
    const QString& text = k._text;
    if (looks_like_iso(text)) {
        QString iso = text;
        iso.replace(u'Z', QStringLiteral("+00:00")).replace(u' ', u'T');
        if (auto parts = parse_iso8601(iso)) {
            k._kind = parts->has_offset ? Kind::DateAware : Kind::DateNaive;
            k._int = parts->has_offset ? parts->utc_ms() : parts->wall_ms;
            return k;
        }
    }
    int day = 0, month = 0, year = 0;
    if (parse_day_month_year(text, day, month, year)) {
        if (!is_valid_civil_date(year, month, day))
            return k;  // the 31st of February stays text
        k._kind = Kind::DateNaive;
        k._int = DateTime::from_civil(year, month, day).msecs();
        return k;
    }
    if (text.contains(u'.')) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok) {
            k._kind = Kind::Number;
            k._double = d;
        }
        return k;
    }
    if (auto whole = parse_whole_number(text)) {
        k._kind = Kind::Number;
        numeric_parts(*whole, k._is_int, k._int, k._double);
    }
    return k;
}

std::optional<int> compare(const TypedKey& a, const TypedKey& b) {
    if (a._kind != b._kind)
        return std::nullopt;
    switch (a._kind) {
        case TypedKey::Kind::Text: {
            const int c = a._text.compare(b._text);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case TypedKey::Kind::Number:
            if ((!a._is_int && std::isnan(a._double)) || (!b._is_int && std::isnan(b._double)))
                return std::nullopt;  // NaN is neither above nor below anything
            return compare_numbers(a._is_int, a._int, a._double, b._is_int, b._int, b._double);
        case TypedKey::Kind::DateNaive:
        case TypedKey::Kind::DateAware:
            return a._int < b._int ? -1 : (a._int > b._int ? 1 : 0);
    }
    return std::nullopt;
}

bool same_value(const Value& stored, const Value& operand, MatchRules rules) {
    if (rules == MatchRules::Local)
        return equal_normalised(stored, operand);
    return Operand(operand, true).equals(&stored);
}

namespace {

// One field of one document, as the cursor orders it.
struct SortCell {
    int rank = 0;  // locally: 0 missing or null, 1 number, 2 anything else by its text
    bool is_int = false;
    qint64 i = 0;
    double d = 0;
    QString text;
    Value value;  // the server's rules: the value that stands for the field

    static SortCell of(const Value* v) {
        SortCell c;
        if (!v || v->is_null())
            return c;
        if (is_numeric(*v)) {
            c.rank = 1;
            numeric_parts(*v, c.is_int, c.i, c.d);
            return c;
        }
        c.rank = 2;
        c.text = v->is_string() ? v->as_string() : v->text();
        return c;
    }

    // The server orders a list by its least element ascending and by its
    // greatest descending; an empty list comes before null and a missing
    // field, which are equal.
    static SortCell of_server(const Document& doc, const Path& path, bool ascending) {
        SortCell c;
        c.rank = NULL_RANK;
        bool found = false;
        bool empty_list = false;
        any_value(doc, path, Spread::ElementsAndWhole, [&](const Value* v) {
            if (v && v->is_array()) {
                empty_list = empty_list || v->as_array().empty();
                return false;
            }
            const Value& value = v ? *v : null_value();
            const int rank = rank_of(&value);
            const int diff =
                found ? (rank != c.rank ? (rank < c.rank ? -1 : 1) : compare_server(value, c.value)) : 0;
            if (!found || (ascending ? diff < 0 : diff > 0)) {
                c.rank = rank;
                c.value = value;
                found = true;
            }
            return false;
        });
        if (empty_list && (!found || ascending)) {
            c.rank = 1;
            c.value = Value();
        }
        return c;
    }

    friend int compare_cells(const SortCell& a, const SortCell& b, MatchRules rules) {
        if (a.rank != b.rank)
            return a.rank < b.rank ? -1 : 1;
        if (rules == MatchRules::Server)
            return a.rank == NULL_RANK || a.rank == 1 ? 0 : compare_server(a.value, b.value);
        if (a.rank == 1)
            return compare_numbers(a.is_int, a.i, a.d, b.is_int, b.i, b.d);
        if (a.rank == 2) {
            const int c = a.text.compare(b.text);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return 0;
    }
};

// The positions 0..n-1 in the order of the sort keys, the first `keep` of
// them when keep >= 0; `doc(i)` gives the document at position i.
template <class DocAt>
std::vector<quint32> sorted_positions(size_t n, const DocAt& doc, const SortSpec& spec, qint64 keep,
                                      MatchRules rules) {
    const size_t keys = spec.size();
    std::vector<quint32> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (keep < 0 || size_t(keep) >= n)
        keep = -1;
    if (keys == 0 || n < 2) {
        if (keep >= 0)
            order.resize(size_t(keep));
        return order;
    }

    std::vector<Path> paths;
    for (const SortKey& key : spec)
        paths.emplace_back(key.field);
    std::vector<SortCell> cells(n * keys);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < keys; ++k)
            cells[i * keys + k] = rules == MatchRules::Server
                                      ? SortCell::of_server(doc(i), paths[k], spec[k].direction >= 0)
                                      : SortCell::of(doc(i).find(spec[k].field));

    // Earlier keys win, and documents that tie on every key keep their
    // previous order: the same result as stable sorts from the last key to the first.
    auto less = [&](quint32 a, quint32 b) {
        for (size_t k = 0; k < keys; ++k) {
            int c = compare_cells(cells[a * keys + k], cells[b * keys + k], rules);
            if (spec[k].direction < 0)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return a < b;
    };
    if (keep >= 0) {
        std::partial_sort(order.begin(), order.begin() + keep, order.end(), less);
        order.resize(size_t(keep));
    } else {
        std::sort(order.begin(), order.end(), less);
    }
    return order;
}

}  // namespace

void sort_documents(std::vector<Document>& docs, const SortSpec& spec, qint64 keep, MatchRules rules) {
    if (spec.empty()) {
        if (keep >= 0 && size_t(keep) < docs.size())
            docs.resize(size_t(keep));
        return;
    }
    const std::vector<quint32> order = sorted_positions(
        docs.size(), [&](size_t i) -> const Document& { return docs[i]; }, spec, keep, rules);
    std::vector<Document> sorted;
    sorted.reserve(order.size());
    for (quint32 i : order)
        sorted.push_back(std::move(docs[i]));
    docs = std::move(sorted);
}

void sort_positions(std::vector<size_t>& rows, const std::vector<Document>& docs, const SortSpec& spec,
                    qint64 keep, MatchRules rules) {
    const std::vector<quint32> order = sorted_positions(
        rows.size(), [&](size_t i) -> const Document& { return docs[rows[i]]; }, spec, keep, rules);
    std::vector<size_t> sorted;
    sorted.reserve(order.size());
    for (quint32 i : order)
        sorted.push_back(rows[i]);
    rows = std::move(sorted);
}

std::vector<Document> find(const std::vector<Document>& docs, const Matcher& matcher,
                           const FindOptions& options) {
    const qint64 skip = std::max<qint64>(0, options.skip);
    const qint64 limit = options.limit > 0 ? options.limit : 0;
    std::vector<Document> out;
    if (options.sort.empty()) {
        qint64 seen = 0;
        for (const Document& doc : docs) {
            if (!matcher.matches(doc))
                continue;
            if (seen++ < skip)
                continue;
            out.push_back(doc);
            if (limit > 0 && qint64(out.size()) >= limit)
                break;
        }
        return out;
    }
    for (const Document& doc : docs)
        if (matcher.matches(doc))
            out.push_back(doc);
    qint64 keep = -1;
    if (limit > 0)
        keep = skip > std::numeric_limits<qint64>::max() - limit ? -1 : skip + limit;
    sort_documents(out, options.sort, keep);
    if (skip > 0)
        out.erase(out.begin(), out.begin() + qsizetype(std::min<qint64>(skip, qint64(out.size()))));
    if (limit > 0 && qint64(out.size()) > limit)
        out.resize(size_t(limit));
    return out;
}

std::optional<Document> find_one(const std::vector<Document>& docs, const Matcher& matcher) {
    for (const Document& doc : docs)
        if (matcher.matches(doc))
            return doc;
    return std::nullopt;
}

qint64 count(const std::vector<Document>& docs, const Matcher& matcher) {
    if (matcher.matches_everything())
        return qint64(docs.size());
    qint64 n = 0;
    for (const Document& doc : docs)
        if (matcher.matches(doc))
            ++n;
    return n;
}

}  // namespace query_engine
