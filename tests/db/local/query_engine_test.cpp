/*
 * Runs the query engine over small in-memory documents and compares its answers with tables of
 * expected results. A filter becomes a Matcher, whose constructor throws QueryError for a filter
 * it cannot accept; the Matcher is then asked about single documents or handed to find, find_one
 * and count, where FindOptions adds sort, skip and limit. Updates take a document and return a
 * changed copy. Matching and updating work under local rules unless MatchRules::Server is passed,
 * and several cases here exist to hold those two readings apart.
 */
#include "db/local/query_engine.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/update_engine.h"
#include "support/list_helpers.h"
#include "support/server_filter_table.h"

#include <gtest/gtest.h>

#include <random>

namespace query_engine {

namespace {

// The two ids differ in their last hex digit alone, so a comparison that stops early would confuse
// them. The text needs letters, because the upper-case row relies on toUpper() changing it, and
// the $regex row relies on the prefix 65a1.
const ObjectId ID_A = *ObjectId::from_hex(u"65a1f0c2e4b0a1b2c3d4e5f6");
const ObjectId ID_B = *ObjectId::from_hex(u"65a1f0c2e4b0a1b2c3d4e5f7");

// Builds a fresh Matcher with the rules argument left out, which means the local rules. A filter
// that cannot be accepted throws from here instead of giving false.
bool matches(const Document& filter, const Document& doc) {
    return Matcher(filter).matches(doc);
}

// One row of the match table. The label is printed on failure and is the quickest way to find the
// row, so keep it distinct.
struct MatchCase {
    const char* what;
    Document filter;
    Document doc;
    bool expected;
};

}  // namespace

// Rows come in near pairs that differ in one detail, such as a stored null against a missing
// field, or $in with an empty list against $in with [null]. When a rule changes, look at both
// halves of the pair.
TEST(QueryEngineMatch, EqualityAndOperatorsFollowStoreSemantics) {
    // Text forms of the two ids, so that a row can put the id on one side and its text on the
    // other, or build a dotted key such as "joined." followed by the id.
    const QString a = ID_A.hex();
    const QString b = ID_B.hex();
    // Equality and ranges read values differently. The text "2" does not equal the number 2, yet
    // "10" passes $gt 9 because a range reads number text as a number; compared as text, "10"
    // would come before "9". A range whose sides have no common order is false in either
    // direction, so "31/02/2024", which is no real date, fails even $lt 2030. Offsets count as
    // well: 06:00+07:00 on 1 January is 23:00Z on 31 December, hence below midnight UTC.
    const MatchCase cases[] = {
        // ids: an ObjectId equals its hex text, both ways, also as {"$oid": hex}
        {"ObjectId filter, hex stored", {{"class_id", ID_A}}, {{"class_id", a}}, true},
        {"hex filter, ObjectId stored", {{"class_id", a}}, {{"class_id", ID_A}}, true},
        {"upper-case hex is another text", {{"class_id", a.toUpper()}}, {{"class_id", ID_A}}, false},
        {"$oid map filter", {{"_id", Document{{"$oid", a}}}}, {{"_id", ID_A}}, true},
        {"$oid map filter, other id", {{"_id", Document{{"$oid", b}}}}, {{"_id", ID_A}}, false},
        {"different ids", {{"class_id", ID_B}}, {{"class_id", ID_A}}, false},
        // lists: an element matches, or the whole list
        {"one id in a list", {{"teacher_ids", a}}, {{"teacher_ids", Array{a, b}}}, true},
        {"ObjectId in a list of hex", {{"teacher_ids", ID_B}}, {{"teacher_ids", Array{a, b}}}, true},
        {"whole list", {{"teacher_ids", Array{a, b}}}, {{"teacher_ids", Array{a, b}}}, true},
        {"whole list of ObjectIds vs hex",
         {{"teacher_ids", Array{ID_A, ID_B}}},
         {{"teacher_ids", Array{a, b}}},
         true},
        {"list in another order", {{"teacher_ids", Array{b, a}}}, {{"teacher_ids", Array{a, b}}}, false},
        {"id not in list", {{"teacher_ids", "x"}}, {{"teacher_ids", Array{a, b}}}, false},
        // null and missing
        {"null matches missing", {{"end_date", nullptr}}, {{"name", "x"}}, true},
        {"null matches null", {{"end_date", nullptr}}, {{"end_date", nullptr}}, true},
        {"null does not match a value", {{"end_date", nullptr}}, {{"end_date", "01/01/2024"}}, false},
        // numbers
        {"int equals double", {{"n", 2}}, {{"n", 2.0}}, true},
        {"true equals 1", {{"n", 1}}, {{"n", true}}, true},
        {"text is not a number", {{"n", "2"}}, {{"n", 2}}, false},
        // keys are paths, as on the server
        {"dotted key into a document", {{"a.b", 1}}, {{"a", Document{{"b", 1}}}}, true},
        {"dotted key is no field name", {{"a.b", 1}}, {{"a.b", 1}}, false},
        {"dotted key to a join day",
         {{QString(u"joined." + a), Document{{"$eq", "01/09/2025"}}}},
         {{"joined", Document{{a, "01/09/2025"}}}},
         true},
        {"dotted key, $exists false",
         {{QString(u"joined." + a), Document{{"$exists", false}}}},
         {{"joined", Document{}}},
         true},
        // $ne fails when the list holds the value
        {"$ne with a list holding it",
         {{"teacher_ids", Document{{"$ne", a}}}},
         {{"teacher_ids", Array{a, b}}},
         false},
        {"$gte holds for an element", {{"n", Document{{"$gte", 5}}}}, {{"n", Array{1, 7}}}, true},
        {"$ne equal value", {{"status", Document{{"$ne", "studying"}}}}, {{"status", "studying"}}, false},
        {"$ne ObjectId vs hex", {{"center_id", Document{{"$ne", ID_A}}}}, {{"center_id", a}}, false},
        {"$ne on missing field", {{"status", Document{{"$ne", "x"}}}}, {}, true},
        {"$ne null on missing", {{"status", Document{{"$ne", nullptr}}}}, {}, false},
        // $in / $nin
        {"$in list field",
         {{"teacher_ids", Document{{"$in", Array{b}}}}},
         {{"teacher_ids", Array{a, b}}},
         true},
        {"$in ObjectId stored, hex operand",
         {{"_id", Document{{"$in", Array{a, "z"}}}}},
         {{"_id", ID_A}},
         true},
        {"$in hex stored, ObjectId operand",
         {{"class_id", Document{{"$in", Array{ID_A}}}}},
         {{"class_id", a}},
         true},
        {"$in number", {{"n", Document{{"$in", Array{1, 2}}}}}, {{"n", 2.0}}, true},
        {"$in empty never holds", {{"n", Document{{"$in", Array{}}}}}, {{"n", 1}}, false},
        {"$in null is empty", {{"n", Document{{"$in", nullptr}}}}, {{"n", nullptr}}, false},
        {"$in [null] on missing", {{"n", Document{{"$in", Array{nullptr}}}}}, {}, true},
        {"$nin element in set",
         {{"tags", Document{{"$nin", Array{"x"}}}}},
         {{"tags", Array{"y", "x"}}},
         false},
        {"$nin not in set", {{"tags", Document{{"$nin", Array{"x"}}}}}, {{"tags", "y"}}, true},
        {"$nin empty holds", {{"tags", Document{{"$nin", Array{}}}}}, {{"tags", "y"}}, true},
        // $exists: a stored null counts as absent
        {"$exists true present", {{"phone", Document{{"$exists", true}}}}, {{"phone", "0901"}}, true},
        {"$exists true null", {{"phone", Document{{"$exists", true}}}}, {{"phone", nullptr}}, false},
        {"$exists false null", {{"phone", Document{{"$exists", false}}}}, {{"phone", nullptr}}, true},
        {"$exists false missing", {{"phone", Document{{"$exists", 0}}}}, {}, true},
        {"$exists then other ops", {{"n", Document{{"$exists", true}, {"$gt", 5}}}}, {{"n", 3}}, false},
        // $regex
        {"$regex anchored year", {{"dob", Document{{"$regex", "/2024$"}}}}, {{"dob", "15/09/2024"}}, true},
        {"$regex anchored year, other",
         {{"dob", Document{{"$regex", "/2024$"}}}},
         {{"dob", "15/09/2023"}},
         false},
        {"$regex case sensitive", {{"name", Document{{"$regex", "an"}}}}, {{"name", "AN"}}, false},
        {"$options i", {{"name", Document{{"$regex", "an"}, {"$options", "i"}}}}, {{"name", "AN"}}, true},
        {"$options capital I",
         {{"name", Document{{"$regex", "an"}, {"$options", "I"}}}},
         {{"name", "AN"}},
         true},
        {"$regex Vietnamese case",
         {{"name", Document{{"$regex", u"nguyễn"}, {"$options", "i"}}}},
         {{"name", u"NGUYỄN Văn A"}},
         true},
        {"$regex null reads empty", {{"note", Document{{"$regex", "^$"}}}}, {}, true},
        {"$regex number text", {{"n", Document{{"$regex", "^12"}}}}, {{"n", 123}}, true},
        {"$regex list element", {{"tags", Document{{"$regex", "^b"}}}}, {{"tags", Array{"a", "bc"}}}, true},
        {"$regex ObjectId text", {{"_id", Document{{"$regex", "^65a1"}}}}, {{"_id", ID_A}}, true},
        // ranges through typed keys
        {"$gte datetime vs ISO text",
         {{"created_at", Document{{"$gte", DateTime::from_civil(2024, 1, 1)}}}},
         {{"created_at", "2024-03-01T08:00:00.000"}},
         true},
        {"$lt datetime vs ISO text",
         {{"created_at", Document{{"$lt", DateTime::from_civil(2024, 1, 1)}}}},
         {{"created_at", "2024-03-01T08:00:00.000"}},
         false},
        {"$gte datetime vs no date",
         {{"created_at", Document{{"$gte", DateTime::from_civil(2024, 1, 1)}}}},
         {{"created_at", "soon"}},
         false},
        {"$gte datetime vs missing",
         {{"created_at", Document{{"$gte", DateTime::from_civil(2024, 1, 1)}}}},
         {},
         false},
        {"aware vs naive never orders",
         {{"t", Document{{"$lt", DateTime::from_civil(2030, 1, 1)}}}},
         {{"t", "2024-01-01T00:00:00+07:00"}},
         false},
        {"aware vs aware",
         {{"t", Document{{"$lt", "2024-01-01T00:00:00Z"}}}},
         {{"t", "2024-01-01T06:00:00+07:00"}},
         true},
        {"blank separator",
         {{"t", Document{{"$gt", DateTime::from_civil(2024, 1, 1)}}}},
         {{"t", "2024-01-01 10:00"}},
         true},
        {"day/month/year dates", {{"d", Document{{"$gt", "01/09/2024"}}}}, {{"d", "15/8/2025"}}, true},
        {"day/month/year vs datetime",
         {{"d", Document{{"$gte", DateTime::from_civil(2024, 9, 15)}}}},
         {{"d", "15/09/2024"}},
         true},
        {"impossible date stays text",
         {{"d", Document{{"$lt", DateTime::from_civil(2030, 1, 1)}}}},
         {{"d", "31/02/2024"}},
         false},
        {"number text vs number", {{"n", Document{{"$gt", 9}}}}, {{"n", "10"}}, true},
        {"decimal text vs number", {{"n", Document{{"$lt", 10}}}}, {{"n", "9.5"}}, true},
        {"int vs double", {{"n", Document{{"$gte", 2.5}}}}, {{"n", 3}}, true},
        {"bool counts as 1", {{"n", Document{{"$gt", 0}}}}, {{"n", true}}, true},
        {"text vs number never orders", {{"n", Document{{"$lt", 10}}}}, {{"n", "abc"}}, false},
        {"text vs text", {{"s", Document{{"$gte", "b"}}}}, {{"s", "c"}}, true},
        {"two bounds", {{"n", Document{{"$gte", 1}, {"$lt", 3}}}}, {{"n", 3}}, false},
        // an empty map does not restrict
        {"$eq", {{"n", Document{{"$eq", 5}}}}, {{"n", 4}}, false},
        {"empty operator map", {{"n", Document{}}}, {{"n", 4}}, true},
        // $or / $and
        {"$or empty matches nothing", {{"$or", Array{}}}, {{"n", 1}}, false},
        {"$or without maps", {{"$or", Array{1, "x"}}}, {{"n", 1}}, false},
        {"$or one holds", {{"$or", Array{Document{{"n", 2}}, Document{{"n", 1}}}}}, {{"n", 1}}, true},
        {"$or none holds", {{"$or", Array{Document{{"n", 2}}, Document{{"n", 3}}}}}, {{"n", 1}}, false},
        {"$and empty holds", {{"$and", Array{}}}, {{"n", 1}}, true},
        {"$and all hold",
         {{"$and", Array{Document{{"n", 1}}, Document{{"m", 2}}}}},
         {{"n", 1}, {"m", 2}},
         true},
        {"$and one fails",
         {{"$and", Array{Document{{"n", 1}}, Document{{"m", 3}}}}},
         {{"n", 1}, {"m", 2}},
         false},
        {"$and skips non-maps", {{"$and", Array{"junk", Document{{"n", 1}}}}}, {{"n", 1}}, true},
        {"entries combine", {{"n", 1}, {"$or", Array{Document{{"m", 5}}}}}, {{"n", 1}, {"m", 2}}, false},
        // an undecodable row is an empty document
        {"empty filter, empty doc", {}, {}, true},
        {"field filter, empty doc", {{"n", 1}}, {}, false},
    };
    // A wrong answer is reported and the loop goes on, so one run lists every mismatch. An
    // exception from a filter would end the test at that row instead.
    for (const MatchCase& c : cases)
        EXPECT_EQ(matches(c.filter, c.doc), c.expected) << c.what;
}

// Asks the same filter under both rule sets against one document, so a row shows at once whether
// the two agree.
TEST(QueryEngineMatch, LocalRulesStayLenientButKnowTheNewOperators) {
    const ObjectId id = *ObjectId::from_hex(QStringLiteral("65d0000000000000000000aa"));
    // The values are chosen for the operators below: tags and nums hold two elements each for
    // $size, note is stored as null rather than left out, and ref is a real id, not its text.
    const Document doc{{"ref", id}, {"tags", Array{"x", "y"}}, {"note", Value()}, {"nums", Array{1, 5}}};
    // Holds one expected answer for each rule set; rows where the two differ mark the local
    // leniency that callers may depend on.
    struct Case {
        const char* what;
        Document filter;
        bool local;
        bool server;
    };
    // $size 2 holds for nums, so its $not is false under both rule sets. $elemMatch holds because
    // 5 is above 4, although 1 is not.
    const Case cases[] = {
        {"hex text equals the id locally only", {{"ref", id.hex()}}, true, false},
        {"$in with hex text", {{"ref", Document{{"$in", Array{id.hex()}}}}}, true, false},
        {"a null does not exist locally", {{"note", Document{{"$exists", true}}}}, false, true},
        {"$size", {{"tags", Document{{"$size", 2}}}}, true, true},
        {"$all", {{"tags", Document{{"$all", Array{"y", "x"}}}}}, true, true},
        {"$not", {{"nums", Document{{"$not", Document{{"$size", 2}}}}}}, false, false},
        {"$elemMatch", {{"nums", Document{{"$elemMatch", Document{{"$gt", 4}}}}}}, true, true},
        {"an empty map restricts nothing locally", {{"ref", Document{}}}, true, false},
    };
    for (const Case& c : cases) {
        // Leaving the rules out has to mean the local ones. Changing that default would swap the
        // meaning of each call that omits them.
        EXPECT_EQ(Matcher(c.filter).matches(doc), c.local) << c.what;
        EXPECT_EQ(Matcher(c.filter, MatchRules::Server).matches(doc), c.server) << c.what;
    }
}

// The server's filter table under the local rules: the same answers, except
// where a case names the local store's leniency.
TEST(QueryEngineMatch, ServerFilterTableUnderLocalRules) {
    // One set of documents serves all the cases, and the matching names are gathered in its order,
    // so the expected lists must follow that order too.
    const std::vector<Document> docs = server_filter_documents();
    for (const ServerFilterCase& c : server_filter_cases()) {
        // Adds the case label to any failure inside this pass of the loop, including the checks
        // that print no label of their own.
        SCOPED_TRACE(c.what);
        // Either flag means that the local rules must refuse the filter. The continue is needed,
        // since building the same Matcher again below would throw outside EXPECT_THROW and end the
        // test.
        if (c.error || c.local_error) {
            EXPECT_THROW(Matcher(c.filter, MatchRules::Local), QueryError);
            continue;
        }
        QStringList local_names;
        for (const Document& doc : docs)
            if (Matcher(c.filter, MatchRules::Local).matches(doc))
                local_names << doc.string(u"name");
        // A case with its own local answer is judged by that; otherwise the names expected under
        // the server's rules hold here as well.
        EXPECT_EQ(local_names, c.local.value_or(c.names)) << (c.why_local ? c.why_local : "");
        // Ties each local exception to a written reason, in both directions: a differing answer
        // without a reason fails, and so does a reason without a differing answer. Cases that
        // throw have left the loop before this check.
        EXPECT_EQ(c.local.has_value(), c.why_local != nullptr);
    }
}

TEST(QueryEngineMatch, UnknownOperatorsAndBadOperandsRaise) {
    // Covers unknown operators at the top level, on a field and nested in $or and $not, then
    // operands that cannot be used. $options needs a $regex beside it, and $size needs a whole
    // number that is not negative and not out of range, which rules out 1.1e66, -1 and 1.5. The
    // first two rows are also used by index below, so add new rows after them.
    const Document unknown[] = {
        {{"n", Document{{"$foo", 1}}}},
        {{"$foo", Array{}}},
        {{"addr", Document{{"city", "HN"}}}},  // locally every map holds operators
        {{"$or", Array{Document{{"n", Document{{"$foo", 1}}}}}}},
        {{"n", Document{{"$not", Document{{"$bar", 1}}}}}},
        {{"n", Document{{"$options", "i"}}}},
        {{"n", Document{{"$size", 1.1111111111111111e66}}}},
        {{"n", Document{{"$size", -1}}}},
        {{"n", Document{{"$size", 1.5}}}},
    };
    // The braces matter: Matcher(filter) as a statement of its own would declare an empty Matcher
    // named filter, hiding the loop variable, and nothing would throw. The rows have no label, so
    // the filter itself is printed as JSON.
    for (const Document& filter : unknown)
        EXPECT_THROW(Matcher{filter}, QueryError) << dump_json(filter).toStdString();
    // An unknown operator is refused under the server's rules too, both inside a field's map and
    // at the top level.
    EXPECT_THROW(Matcher(unknown[0], MatchRules::Server), QueryError);
    EXPECT_THROW(Matcher(unknown[1], MatchRules::Server), QueryError);
}

// No document is passed in, so the error has to come from the constructor. Putting off the
// compiling of patterns until the first match would break this.
TEST(QueryEngineMatch, InvalidRegexRaisesQueryError) {
    EXPECT_THROW(Matcher(Document{{"name", Document{{"$regex", "(unclosed"}}}}), QueryError);
    // Inside $or as well, before any document is looked at.
    EXPECT_THROW(Matcher(Document{{"$or", Array{Document{{"a", Document{{"$regex", "[z-a]"}}}}}}}),
                 QueryError);
}

// Checks the ordering behind the range operators. compare gives exactly -1, 0 or 1, or nothing
// when the two keys are of kinds that have no order between them.
TEST(QueryEngineTypedKey, KindsAndOrder) {
    struct Case {
        Value a;
        Value b;
        // An empty optional means "no order", which is not the same as 0 for equal.
        std::optional<int> expected;
    };
    // Text is read by its form. "2" and "10" are numbers and give -1, where plain text order would
    // give 1. "1e3" has no point and stays text, but "1.5e3" reads as 1500 and is above 1000.
    // 07:00+07:00 is midnight UTC, so those two are equal, and "01/02/2024" is 1 February, day
    // first. Null equals empty text but has no order against 0. Equality in filters is stricter
    // than a 0 here, so the one cannot stand in for the other.
    const Case cases[] = {
        {2, 10, -1},
        {"2", "10", -1},  // both read as whole numbers
        {"a", "b", -1},
        {"+5", 5, 0},
        {"-3", "2", -1},
        {"1e3", 5, std::nullopt},  // no "." and not digits: text
        {"1.5e3", 1000, 1},
        {"2024-01-02", "2024-01-01T23:59:59", 1},
        {"2024-01-01T00:00:00Z", "2024-01-01T07:00:00+07:00", 0},
        {"2024-01-01T00:00:00Z", DateTime::from_civil(2024, 1, 1), std::nullopt},
        {"01/02/2024", "2024-02-01", 0},
        {"31/02/2024", "2024-02-01", std::nullopt},
        {"31/02/2024", "31/02/2024", 0},
        {ID_A, ID_A.hex(), 0},
        {Document{{"$oid", ID_A.hex()}}, ID_A, 0},
        {nullptr, "", 0},
        {nullptr, 0, std::nullopt},
        {" 7 ", 7, 0},
        {true, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare(TypedKey::of(c.a), TypedKey::of(c.b)), c.expected)
            << c.a.text().toStdString() << " vs " << c.b.text().toStdString();
    }
}

// Whole documents are compared, so a field that is lost or added by mistake fails as surely as a
// wrong value.
TEST(QueryEngineUpdate, EveryOperatorInOneStepElseMerge) {
    const Document doc{{"_id", ID_A}, {"a", 1}, {"b", 2}};
    // Both operators take effect in one call: a becomes 5, b goes, and the path x.y creates the
    // map x because the document has none.
    Document set =
        apply_update(doc, {{"$set", Document{{"a", 5}, {"x.y", 3}}}, {"$unset", Document{{"b", ""}}}});
    EXPECT_EQ(set, (Document{{"_id", ID_A}, {"a", 5}, {"x", Document{{"y", 3}}}}));
    // The operand of $unset plays no part in the choice: b holds 2 and is removed although "" is
    // given.
    Document unset = apply_update(doc, {{"$unset", Document{{"b", ""}}}});
    EXPECT_EQ(unset, (Document{{"_id", ID_A}, {"a", 1}}));
    // An update without any operator keeps the store's older meaning: a merge.
    Document merged = apply_update(doc, {{"b", 7}, {"c", 8}});
    EXPECT_EQ(merged, (Document{{"_id", ID_A}, {"a", 1}, {"b", 7}, {"c", 8}}));
    EXPECT_EQ(doc, (Document{{"_id", ID_A}, {"a", 1}, {"b", 2}}));  // the input is left alone
    // An operator outside the supported set is refused rather than stored as a field named
    // $rename.
    EXPECT_THROW(apply_update(doc, {{"$rename", Document{{"a", "z"}}}}), QueryError);
    // Operators and plain fields cannot be mixed. Without this refusal it would be unclear whether
    // b is to be merged or ignored.
    EXPECT_THROW(apply_update(doc, {{"$set", Document{{"a", 2}}}, {"b", 3}}), QueryError);
}

TEST(QueryEngineUpdate, ListValuesCompareUnderTheRules) {
    // Locally an id equals its hex text, so a roster holding the text gains no
    // copy of the id; under the server's rules the two differ.
    const ObjectId id = ID_A;
    // The roster holds the id as text while both updates below carry the real id, so the outcome
    // hangs on whether the two count as equal.
    const Document doc{{"student_ids", Array{id.hex()}}};
    const Document add{{"$addToSet", Document{{"student_ids", id}}}};
    EXPECT_EQ(apply_update(doc, add), doc);
    // The server's rules are given twice, once to parse the update and once to apply it. The short
    // form above takes the raw update document and works by the local rules.
    EXPECT_EQ(apply_update(doc, parse_update(add, MatchRules::Server), MatchRules::Server),
              (Document{{"student_ids", Array{id.hex(), id}}}));
    const Document pull{{"$pull", Document{{"student_ids", id}}}};
    // Removing the last element leaves an empty list; the field itself stays.
    EXPECT_EQ(apply_update(doc, pull), (Document{{"student_ids", Array{}}}));
    EXPECT_EQ(apply_update(doc, parse_update(pull, MatchRules::Server), MatchRules::Server), doc);
}

// Sorting has its own order of kinds: missing and null together, then numbers, then text. Unlike a
// range comparison, it does not read number text as a number, so "9" comes after 10.
TEST(QueryEngineSort, MissingFirstThenNumbersThenText) {
    // "none" stands before "null" in the input and the two tie, which makes the stability of the
    // sort visible. The value true sorts as 1, below 2.
    const std::vector<Document> docs{
        {{"name", "ten"}, {"n", 10}},   {{"name", "two"}, {"n", 2}},        {{"name", "none"}},
        {{"name", "text"}, {"n", "9"}}, {{"name", "null"}, {"n", nullptr}}, {{"name", "half"}, {"n", 2.5}},
        {{"name", "yes"}, {"n", true}},
    };
    FindOptions asc;
    asc.sort = {{"n", 1}};
    EXPECT_EQ(names_of(find(docs, Matcher(), asc)),
              (QStringList{"none", "null", "yes", "two", "half", "ten", "text"}));
    // Descending is not the ascending result read backwards: "none" still comes before "null",
    // since ties keep their input order in both directions.
    FindOptions desc;
    desc.sort = {{"n", -1}};
    EXPECT_EQ(names_of(find(docs, Matcher(), desc)),
              (QStringList{"text", "ten", "half", "two", "yes", "none", "null"}));
}

TEST(QueryEngineSort, DatesNewestFirstAndTwoKeys) {
    // The month of dec23 ties with that of dec24, so a sort that looked at the month first would
    // put it near the top and fail.
    const std::vector<Document> docs{
        {{"name", "sep24"}, {"year", 2024}, {"month", 9}, {"created_at", "2024-09-01T08:00:00.000"}},
        {{"name", "dec23"}, {"year", 2023}, {"month", 12}, {"created_at", "2023-12-01T08:00:00.000"}},
        {{"name", "dec24"}, {"year", 2024}, {"month", 12}, {"created_at", "2024-12-01T08:00:00.000"}},
        {{"name", "jan24"}, {"year", 2024}, {"month", 1}, {"created_at", "2024-01-01T08:00:00.000"}},
    };
    FindOptions newest;
    newest.sort = {{"created_at", -1}};
    EXPECT_EQ(names_of(find(docs, Matcher(), newest)), (QStringList{"dec24", "sep24", "jan24", "dec23"}));
    // The order of the pairs in the spec counts: the year decides first, and the month only
    // separates the three documents of 2024 into 12, 9, 1.
    FindOptions two_keys;
    two_keys.sort = {{"year", -1}, {"month", -1}};
    EXPECT_EQ(names_of(find(docs, Matcher(), two_keys)), (QStringList{"dec24", "sep24", "jan24", "dec23"}));
}

TEST(QueryEngineSort, SkipAndLimitEdges) {
    std::vector<Document> docs;
    for (int i = 0; i < 5; ++i)
        docs.push_back({{"name", QString::number(i)}, {"n", i}});
    // A limit of 0 means no limit, and a negative skip acts as 0, so all five documents come back.
    FindOptions all;
    all.limit = 0;
    all.skip = -3;
    EXPECT_EQ(find(docs, Matcher(), all).size(), 5u);
    // The page reaches past the end: after skipping 3 of 5 documents two are left, and the limit
    // of 5 is no error.
    FindOptions page;
    page.skip = 3;
    page.limit = 5;
    EXPECT_EQ(names_of(find(docs, Matcher(), page)), (QStringList{"3", "4"}));
    // Sorting comes before skipping. The order is 4, 3, 2, 1, 0, so skipping three leaves 1 and 0;
    // skipping first would have left 4 and 3.
    page.sort = {{"n", -1}};
    EXPECT_EQ(names_of(find(docs, Matcher(), page)), (QStringList{"1", "0"}));
    // A skip beyond the last document gives an empty result instead of reading past the end.
    page.skip = 9;
    EXPECT_TRUE(find(docs, Matcher(), page).empty());
}

// A limited sort orders only the first skip + limit documents; it must give
// exactly the slice that a stable sort of everything gives, ties included.
TEST(QueryEngineSort, PartialSortEqualsStableFullSort) {
    // The fixed seed gives the same documents on every run. Plain remainders are used because the
    // numbers from mt19937 are set by the standard, while those of the library's distributions may
    // differ between platforms.
    std::mt19937 rng(7);
    std::vector<Document> docs;
    // With 300 documents and only a handful of values there are many ties. The name is the input
    // position and is unique, so comparing names also shows the order within a tie.
    for (int i = 0; i < 300; ++i) {
        Document d{{"name", QString::number(i)}};
        // Kind 0 sets nothing, so the field a is missing there; the others give small integers,
        // letters, null and 1.5, which falls between the integers. All kinds of the sort order are
        // thus mixed in one list.
        const int kind = int(rng() % 5);
        if (kind == 1)
            d.set("a", int(rng() % 4));
        if (kind == 2)
            d.set("a", QString(QChar(u'a' + int(rng() % 3))));
        if (kind == 3)
            d.set("a", nullptr);
        if (kind == 4)
            d.set("a", 1.5);
        if (rng() % 2)
            d.set("b", int(rng() % 3));
        docs.push_back(d);
    }
    for (const SortSpec& spec :
         {SortSpec{{"a", 1}}, SortSpec{{"a", -1}, {"b", 1}}, SortSpec{{"b", -1}, {"a", -1}}}) {
        // Reference: stable sorts from the last key to the first.
        std::vector<Document> reference = docs;
        // Sorting by the less important key first works because each later pass keeps the order of
        // equal documents. For a descending then b ascending, the pass over b comes first, and
        // documents with equal a keep that order. It depends on sort_documents being stable.
        for (auto key = spec.rbegin(); key != spec.rend(); ++key) {
            std::vector<Document> tmp = reference;
            sort_documents(tmp, {*key});
            reference = tmp;
        }
        FindOptions full;
        full.sort = spec;
        // The pages below are judged against the same reference, so the test stops here if even
        // the full sort disagrees with it.
        ASSERT_EQ(names_of(find(docs, Matcher(), full)), names_of(reference));
        // The slices cover a single document, the start, the middle, one that runs over the end
        // and the whole list. With skip 290 and limit 50 just 10 documents remain.
        for (const auto& [skip, limit] : {std::pair{0, 1}, {0, 50}, {10, 40}, {290, 50}, {0, 300}}) {
            FindOptions page;
            page.sort = spec;
            page.skip = skip;
            page.limit = limit;
            const auto got = names_of(find(docs, Matcher(), page));
            // mid() also stops at the end of the list, so it gives the same 10 names for the slice
            // at 290 without special handling.
            const auto want = names_of(reference).mid(skip, limit);
            EXPECT_EQ(got, want) << "skip " << skip << " limit " << limit;
        }
    }
}

TEST(QueryEngineFind, CountAndFirstMatch) {
    const std::vector<Document> docs{{{"s", "a"}, {"i", 1}}, {{"s", "b"}, {"i", 2}}, {{"s", "a"}, {"i", 3}}};
    // One Matcher serves several calls, so a filter is parsed once and may be used over any number
    // of documents.
    const Matcher m(Document{{"s", "a"}});
    EXPECT_EQ(count(docs, m), 2);
    // A Matcher without a filter accepts every document, which is why the sort tests can pass one
    // to find.
    EXPECT_EQ(count(docs, Matcher()), 3);
    // Must be an ASSERT, because the next line dereferences the result and an empty one would be
    // undefined to read.
    ASSERT_TRUE(find_one(docs, m));
    // The first and the third document both match; the one that comes first in the input is
    // returned.
    EXPECT_EQ((*find_one(docs, m))[u"i"].as_int(), 1);
    EXPECT_FALSE(find_one(docs, Matcher(Document{{"s", "z"}})));
}

}  // namespace query_engine
