#include "core/center_id.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "core/store_codec.h"
#include "support/object_ids.h"
#include "support/seams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
const QString HEX_A = QStringLiteral("65a1b2c3d4e5f60718293a4b");
const QString HEX_B = QStringLiteral("65a1b2c3d4e5f60718293a4c");
}  // namespace

TEST(Document, KeepsInsertionOrderAndReplacesInPlace) {
    Document d{{"b", 1}, {"a", 2}};
    d.set(QStringLiteral("c"), 3);
    d.set(QStringLiteral("b"), 4);
    EXPECT_EQ(d.keys(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(d["b"].as_int(), 4);
    EXPECT_TRUE(d["missing"].is_null());
    EXPECT_FALSE(d.contains("missing"));
    EXPECT_TRUE(d.remove(u"a"));
    EXPECT_EQ(d.keys(), (QStringList{"b", "c"}));
}

TEST(Document, CopiesAreIndependent) {
    Document inner{{"x", 1}};
    Document outer{{"inner", inner}, {"list", Array{1, 2}}};
    Document copy = outer;
    copy.find_mutable(u"inner")->document_ptr()->set(QStringLiteral("x"), 99);
    copy.find_mutable(u"list")->array_ptr()->push_back(3);
    EXPECT_EQ(outer["inner"].as_document()["x"].as_int(), 1);
    EXPECT_EQ(outer["list"].as_array().size(), 2);
    EXPECT_EQ(copy["inner"].as_document()["x"].as_int(), 99);
    EXPECT_EQ(copy["list"].as_array().size(), 3);
}

TEST(Value, TruthinessAndText) {
    struct Case {
        Value value;
        bool truthy;
        QString text;
    };
    const Case cases[] = {
        {Value(), false, ""},
        {Value(false), false, "False"},
        {Value(true), true, "True"},
        {Value(0), false, "0"},
        {Value(-12), true, "-12"},
        {Value(0.0), false, "0.0"},
        {Value(2.0), true, "2.0"},
        {Value(0.1), true, "0.1"},
        {Value(QString()), false, ""},
        {Value(u"đ"), true, "đ"},
        {Value(Array{}), false, "[]"},
        {Value(Document{}), false, "{}"},
        {Value(oid(HEX_A)), true, HEX_A},
        {Value(DateTime::from_civil(2026, 5, 1, 10, 20, 30, 5)), true, "2026-05-01T10:20:30.005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.truthy(), c.truthy) << c.text.toStdString();
        EXPECT_EQ(c.value.text(), c.text);
    }
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_FALSE(Value(1) == Value(true));
    EXPECT_FALSE(Value(HEX_A) == Value(oid(HEX_A)));
}

TEST(ObjectIdTest, HexRoundTripAndValidation) {
    const ObjectId a = ObjectId::generate();
    const ObjectId b = ObjectId::generate();
    EXPECT_NE(a, b);
    EXPECT_EQ(ObjectId::from_hex(a.hex()), a);
    EXPECT_EQ(ObjectId::from_hex(HEX_A.toUpper())->hex(), HEX_A);
    for (const char* bad :
         {"", "65a1b2c3d4e5f60718293a4", "65a1b2c3d4e5f60718293a4g", "65a1b2c3d4e5f60718293a4b0"})
        EXPECT_FALSE(ObjectId::from_hex(QString::fromLatin1(bad))) << bad;
}

TEST(ObjectIdTest, TimestampFollowsTheClock) {
    const ScopedClock clock([] { return qint64(1'700'000'000'123); });
    EXPECT_EQ(new_id().timestamp(), 1'700'000'000);
}

TEST(DocumentHelpers, ToObjectId) {
    EXPECT_FALSE(to_object_id(Value()));
    EXPECT_EQ(to_object_id(Value(oid(HEX_A))), oid(HEX_A));
    EXPECT_EQ(to_object_id(Value(QString(u' ' + HEX_A + u' '))), oid(HEX_A));
    EXPECT_FALSE(to_object_id(Value(u"not an id")));
    EXPECT_FALSE(to_object_id(Value(42)));
}

TEST(DateTimeTest, WritesIsoWithMilliseconds) {
    EXPECT_EQ(DateTime::from_civil(2026, 12, 17, 9, 0, 0).to_iso(), "2026-12-17T09:00:00.000");
    EXPECT_EQ(DateTime(0).to_iso(), "1970-01-01T00:00:00.000");
    EXPECT_EQ(DateTime(-1).to_iso(), "1969-12-31T23:59:59.999");
}

TEST(DateTimeTest, ReadsIsoForms) {
    const qint64 base = DateTime::from_civil(2024, 2, 29, 10, 20, 30).msecs();
    struct Case {
        const char* text;
        std::optional<qint64> utc_ms;
    };
    const Case cases[] = {
        {"2024-02-29T10:20:30", base},
        {"2024-02-29 10:20:30", base},
        {"2024-02-29T10:20:30.5", base + 500},
        {"2024-02-29T10:20:30.123456789", base + 123},
        {"2024-02-29T10:20:30Z", base},
        {"2024-02-29T17:20:30+07:00", base},
        {"2024-02-29T09:20:30-01:00", base},
        {"2024-02-29T10:20", base - 30'000},
        {"2024-02-29", DateTime::from_civil(2024, 2, 29).msecs()},
        {"2024-02-29T10:20:30.1234567890", std::nullopt},
        {"2024-02-29T10:20:30.", std::nullopt},
        {"2023-02-29T10:20:30", std::nullopt},
        {"2024-02-29T24:00:00", std::nullopt},
        {"2024-02-29X10:20:30", std::nullopt},
        {"29/02/2024", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = DateTime::from_iso(QString::fromLatin1(c.text));
        ASSERT_EQ(got.has_value(), c.utc_ms.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->msecs(), *c.utc_ms) << c.text;
        }
    }
    EXPECT_TRUE(parse_iso8601(u"2024-02-29T10:20:30Z")->has_offset);
    EXPECT_FALSE(parse_iso8601(u"2024-02-29T10:20:30")->has_offset);
}

TEST(DocumentHelpers, SerializeDoc) {
    const DateTime when = DateTime::from_civil(2026, 1, 2, 3, 4, 5);
    Document doc{{"_id", oid(HEX_A)},
                 {"ids", Array{oid(HEX_A), oid(HEX_B), 7}},
                 {"nested", Document{{"at", when}, {"items", Array{Document{{"id", oid(HEX_B)}}}}}},
                 {"grid", Array{Array{oid(HEX_A)}}},
                 {"name", u"Lớp A"}};
    const Document out = serialize_doc(doc);
    EXPECT_EQ(out["_id"], Value(HEX_A));
    EXPECT_EQ(out["ids"], Value(Array{HEX_A, HEX_B, 7}));
    EXPECT_EQ(out["nested"].as_document()["at"], Value(u"2026-01-02T03:04:05.000"));
    EXPECT_EQ(out["nested"].as_document()["items"].as_array()[0].as_document()["id"], Value(HEX_B));
    EXPECT_TRUE(out["grid"].as_array()[0].as_array()[0].is_object_id());  // lists in lists stay
    EXPECT_EQ(out["name"], Value(u"Lớp A"));
    EXPECT_TRUE(doc["_id"].is_object_id());  // the input is untouched
    EXPECT_FALSE(serialize_doc(std::optional<Document>()));
}

TEST(DocumentHelpers, BaseAndScopeFields) {
    const ScopedClock clock([] { return qint64(1'700'000'000'000); });
    const Document base = base_fields();
    EXPECT_EQ(base.keys(), (QStringList{"created_at", "updated_at"}));
    EXPECT_EQ(base["created_at"], base["updated_at"]);
    EXPECT_EQ(base["created_at"].as_date_time().msecs(), 1'700'000'000'000);
    EXPECT_TRUE(base_fields(QStringLiteral("bad"))["center_id"].is_null());
    EXPECT_TRUE(base_fields(QStringLiteral("bad")).contains("center_id"));
    const Document scoped = scope_fields(HEX_A, QStringLiteral("bad"));
    EXPECT_EQ(scoped["center_id"], Value(oid(HEX_A)));
    EXPECT_FALSE(scoped.contains("branch_id"));
    EXPECT_EQ(scope_fields(HEX_A, HEX_B)["branch_id"], Value(oid(HEX_B)));
}

TEST(JsonCodec, RoundTripKeepsKindsAndText) {
    Document doc{{"name", u"Nguyễn Văn Ánh \"x\"\n"},
                 {"count", 3},
                 {"big", qint64(9'007'199'254'740'993)},
                 {"rate", 2.0},
                 {"ok", true},
                 {"none", Value()},
                 {"list", Array{1, u"a", Document{{"k", 1.5}}}}};
    const QByteArray json = dump_json(doc);
    EXPECT_TRUE(json.contains("Nguyễn"));  // raw UTF-8, not \u escapes
    const auto back = parse_json_document(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, doc);
    EXPECT_TRUE((*back)["count"].is_int());
    EXPECT_TRUE((*back)["rate"].is_double());
    EXPECT_EQ((*back)["big"].as_int(), 9'007'199'254'740'993);
    EXPECT_EQ(back->keys(), doc.keys());
}

TEST(JsonCodec, IndentedAndSpecialValues) {
    EXPECT_EQ(dump_json(Document{{"a", 1}, {"b", Array{true}}}, {.indent = 2}),
              QByteArray("{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}"));
    const auto nan_doc = parse_json_document(dump_json(Document{{"x", std::nan("")}}));
    ASSERT_TRUE(nan_doc);
    EXPECT_TRUE(std::isnan((*nan_doc)["x"].as_double()));
    for (const char* bad : {"", "{", "[1,2]", "\"text\"", "{\"a\":}", "nul"})
        EXPECT_FALSE(parse_json_document(QByteArray(bad))) << bad;
}

TEST(StoreCodec, RestoresMainIdsOnly) {
    const DateTime created = DateTime::from_civil(2026, 3, 4, 5, 6, 7, 8);
    Document doc{{"_id", oid(HEX_A)},
                 {"center_id", oid(HEX_B)},
                 {"centerId", HEX_B},
                 {"branch_id", u""},
                 {"class_id", u"not-an-id"},
                 {"current_class_id", oid(HEX_A)},
                 {"teacher_ids", Array{oid(HEX_A)}},
                 {"created_at", created},
                 {"user_id", Value()}};
    const Document back = store_codec::_load(store_codec::_dump(doc));
    EXPECT_EQ(back["_id"], Value(oid(HEX_A)));
    EXPECT_EQ(back["center_id"], Value(oid(HEX_B)));
    EXPECT_EQ(back["centerId"], Value(oid(HEX_B)));
    EXPECT_EQ(back["branch_id"], Value(u""));
    EXPECT_EQ(back["class_id"], Value(u"not-an-id"));
    EXPECT_EQ(back["current_class_id"], Value(HEX_A));
    EXPECT_EQ(back["teacher_ids"], Value(Array{HEX_A}));
    EXPECT_EQ(back["created_at"], Value(u"2026-03-04T05:06:07.008"));
    EXPECT_TRUE(back["user_id"].is_null());
    for (const char* bad : {"", "not json", "[1]"})
        EXPECT_TRUE(store_codec::_load(QByteArray(bad)).empty()) << bad;
    EXPECT_EQ(store_codec::_dump(Document()), QByteArray("{}"));
}

TEST(CenterData, CenterOfADocument) {
    EXPECT_EQ(document_center_id(nullptr), QString());
    EXPECT_EQ(document_center_id(Document{}), QString());
    EXPECT_EQ(document_center_id(Document{{"center_id", oid(HEX_A)}}), HEX_A);
    EXPECT_EQ(document_center_id(Document{{"center_id", QString(u"  " + HEX_A)}}), HEX_A);
    EXPECT_EQ(document_center_id(Document{{"center_id", u""}, {"centerId", HEX_B}}), HEX_B);
    EXPECT_EQ(document_center_id(Document{{"center_id", Value()}, {"centerId", oid(HEX_B)}}), HEX_B);
    EXPECT_EQ(document_center_id(Document{{"center_id", HEX_A}, {"centerId", HEX_B}}), HEX_A);

    EXPECT_EQ(sqlite_center_id(u"centers", Document{{"_id", HEX_A}}), HEX_A);
    EXPECT_EQ(sqlite_center_id(u"centers", Document{{"_id", HEX_A}, {"center_id", HEX_B}}), HEX_B);
    EXPECT_EQ(sqlite_center_id(u"students", Document{{"_id", HEX_A}}), QString());
    EXPECT_EQ(sqlite_center_id(u"students", Document{{"_id", HEX_A}, {"centerId", HEX_B}}), HEX_B);
    EXPECT_EQ(sqlite_center_id(u"centers", Document{}), QString());
}
