#pragma once

#include "core/value.h"
#include "db/database.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// MongoDB-style filtering, updating and ordering of documents in memory, for
// the local store and for anything else that keeps documents outside a server.
// The engine knows nothing about SQLite: it works on plain Document lists.
namespace query_engine {

// An ObjectId as its hex text and a map holding `$oid` as the text of that
// entry, so that an id and its text compare equal; every other value is kept.
Value norm_value(const Value& value);

// Equality after norm_value; lists compare element by element, numbers by
// their numeric value (a boolean counts as 1 or 0).
bool values_equal(const Value& a, const Value& b);

// The key under which range operators compare a value: a datetime (with or
// without an offset), a number, or text. Keys of different kinds do not order
// against each other.
class TypedKey {
public:
    enum class Kind { Text, Number, DateNaive, DateAware };

    Kind kind() const { return _kind; }
    // Negative, zero or positive; nothing when the kinds do not order.
    friend std::optional<int> compare(const TypedKey& a, const TypedKey& b);

    static TypedKey of(const Value& value);

private:
    Kind _kind = Kind::Text;
    bool _is_int = false;
    qint64 _int = 0;
    double _double = 0;  // numbers that are not whole; datetimes use _int (ms)
    QString _text;
};
std::optional<int> compare(const TypedKey& a, const TypedKey& b);

// Whose meaning a filter has. Under both rules a key may be a dotted path
// (through embedded documents, across the documents of a list, and to a list
// position: `a.0`) and a list field is matched by its elements and as a whole,
// for every operator; `$ne`, `$nin` and `$not` hold when no value there matches.
//
// The server stand-in follows MongoDB: values compare only within their kind
// (numbers, text, documents, lists, ids, booleans, datetimes; a boolean is no
// number and text that looks like a number or a date stays text), null and a
// missing field equal only null, `$regex` matches only text, `$exists` holds
// for a null, and `$in`, `$all` and the logical operators need lists.
//
// The local store is lenient where its copy needs it: an ObjectId equals its
// hex text; range operators compare typed keys (TypedKey), so the ISO text the
// copy stores for datetimes compares with datetime operands; a null counts as
// missing for `$exists`; `$regex` reads any value as text, null as empty text.
enum class MatchRules { Local, Server };

// A filter compiled once and then tested against many documents: operands
// are normalised, `$in` sets built and regular expressions compiled up front.
// Field operators: $eq $ne $gt $gte $lt $lte $in $nin $exists $regex (with
// $options) $not $elemMatch $all $size; top level: $and $or $nor. Throws
// QueryError for an invalid `$regex` pattern, a malformed operand and an
// operator it does not know.
class Matcher {
public:
    // `same_kind_ranges` (local rules only): range operators hold only
    // between kinds a server orders against each other, so text that looks
    // like a number never meets a number; the local copy's ISO text still
    // stands for a datetime. The local store filters its atomic updates so,
    // where a match is a promise that the operators apply (a `$gte` guarding
    // an `$inc`).
    explicit Matcher(const Document& filter = {}, MatchRules rules = MatchRules::Local,
                     bool same_kind_ranges = false);
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    bool matches(const Document& doc) const;
    // True when the filter has no entry at all.
    bool matches_everything() const;

    struct Clause;

private:
    std::vector<Clause> _clauses;
};

// Whether a stored value and an operand are the same value under the rules,
// as `$addToSet` and `$pull` compare them (numbers by their numeric value).
bool same_value(const Value& stored, const Value& operand, MatchRules rules);

// Orders the documents by the sort keys; a direction below 0 reverses the
// key's order, and ties keep their previous order. Locally, per key: missing
// values and null first, then numbers in numeric order (booleans as 1 and 0),
// then every other value by its text. Under the server's rules keys are
// dotted paths, values follow MongoDB's order of kinds (an empty list, then
// null or missing, numbers, text, documents, lists, ids, booleans,
// datetimes), and a list stands as its least element ascending and its
// greatest descending. With `keep` >= 0 only the first `keep` documents of
// that order are kept, found without ordering the rest.
void sort_documents(std::vector<Document>& docs, const SortSpec& spec, qint64 keep = -1,
                    MatchRules rules = MatchRules::Local);
// The same order for positions into `docs`.
void sort_positions(std::vector<size_t>& rows, const std::vector<Document>& docs, const SortSpec& spec,
                    qint64 keep, MatchRules rules);

// The documents matching the filter, ordered, skipped and limited as the
// options say (a negative skip counts as 0, a limit of 0 or below keeps all).
std::vector<Document> find(const std::vector<Document>& docs, const Matcher& matcher,
                           const FindOptions& options = {});
std::optional<Document> find_one(const std::vector<Document>& docs, const Matcher& matcher);
qint64 count(const std::vector<Document>& docs, const Matcher& matcher);

}  // namespace query_engine
