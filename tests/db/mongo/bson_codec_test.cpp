#include "db/mongo/bson_codec.h"
#include "core/errors.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Value's own == treats an int and a double as equal numbers and documents
// as unordered maps; a codec must keep kinds and field order exactly.
void expect_identical(const Value& expected, const Value& actual, const QString& path = QStringLiteral("$")) {
    ASSERT_EQ(expected.type(), actual.type()) << path.toStdString();
    switch (expected.type()) {
        case Value::Type::Double:
            if (std::isnan(expected.as_double())) {
                EXPECT_TRUE(std::isnan(actual.as_double())) << path.toStdString();
            } else {
                EXPECT_EQ(expected.as_double(), actual.as_double()) << path.toStdString();
                EXPECT_EQ(std::signbit(expected.as_double()), std::signbit(actual.as_double()))
                    << path.toStdString();
            }
            break;
        case Value::Type::Array: {
            const Array& a = expected.as_array();
            const Array& b = actual.as_array();
            ASSERT_EQ(a.size(), b.size()) << path.toStdString();
            for (qsizetype i = 0; i < a.size(); ++i)
                expect_identical(a[i], b[i], path + u'[' + QString::number(i) + u']');
            break;
        }
        case Value::Type::Document: {
            const Document& a = expected.as_document();
            const Document& b = actual.as_document();
            ASSERT_EQ(a.keys(), b.keys()) << path.toStdString();
            for (const auto& [key, value] : a)
                expect_identical(value, b[key], path + u'.' + key);
            break;
        }
        default:
            EXPECT_EQ(expected, actual) << path.toStdString();
    }
}

Document round_trip(const Document& doc) {
    const BsonPtr bson = to_bson(doc);
    return from_bson(bson.get());
}

bson_type_t wire_type(const Value& value) {
    const BsonPtr bson = to_bson(Document{{QStringLiteral("v"), value}});
    bson_iter_t iter;
    if (!bson_iter_init_find(&iter, bson.get(), "v"))
        return BSON_TYPE_EOD;
    return bson_iter_type(&iter);
}

}  // namespace

TEST(BsonCodecTest, RoundTripKeepsEveryKindAndFieldOrder) {
    const ObjectId id = ObjectId::generate();
    const Document doc{
        {QStringLiteral("_id"), id},
        {QStringLiteral("zeta"), Value()},
        {QStringLiteral("active"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("fee"), 1500000},
        {QStringLiteral("rate"), 0.1},
        {QStringLiteral("whole_double"), 2.0},
        {QStringLiteral("full_name"), QStringLiteral("Nguyễn Thị Ánh Dương — lớp Đặc biệt")},
        {QStringLiteral("created_at"), DateTime::from_civil(2026, 12, 17, 9, 0, 0, 123)},
        {QStringLiteral("alpha"), Array{1, QStringLiteral("hai"), Array{3.5, Array{}}, Document{}}},
        {QStringLiteral("nested"),
         Document{{QStringLiteral("b"), 1},
                  {QStringLiteral("a"), Document{{QStringLiteral("y"), id}, {QStringLiteral("x"), Value()}}},
                  {QStringLiteral("list"), Array{Document{{QStringLiteral("k"), QStringLiteral("v")}}}}}},
        {QStringLiteral("học_phí"), QStringLiteral("Tháng 12")},
    };
    expect_identical(doc, round_trip(doc));
}

TEST(BsonCodecTest, ScalarsSurviveExactly) {
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"int64 max", std::numeric_limits<qint64>::max()},
        {"int64 min", std::numeric_limits<qint64>::min()},
        {"int32 max", qint64(2147483647)},
        {"past int32 max", qint64(2147483648LL)},
        {"int32 min", qint64(-2147483648LL)},
        {"past int32 min", qint64(-2147483649LL)},
        {"zero", 0},
        {"negative zero", -0.0},
        {"tiny double", 5e-324},
        {"huge double", 1.7976931348623157e308},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"empty text", QString()},
        {"text with NUL", QString::fromUtf16(u"a\u0000b", 3)},
        {"astral text", QStringLiteral("học 📚 xong")},
        {"epoch", DateTime(0)},
        {"before 1970", DateTime::from_civil(1969, 12, 31, 23, 59, 59, 999)},
        {"long before 1970", DateTime::from_civil(1900, 1, 1)},
        {"zero id", ObjectId()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc{{QStringLiteral("v"), c.value}};
        expect_identical(doc, round_trip(doc));
    }
}

TEST(BsonCodecTest, IntegersUseTheSmallestWireType) {
    EXPECT_EQ(wire_type(qint64(42)), BSON_TYPE_INT32);
    EXPECT_EQ(wire_type(qint64(-2147483648LL)), BSON_TYPE_INT32);
    EXPECT_EQ(wire_type(qint64(2147483648LL)), BSON_TYPE_INT64);
    EXPECT_EQ(wire_type(qint64(-2147483649LL)), BSON_TYPE_INT64);
    EXPECT_EQ(wire_type(2.0), BSON_TYPE_DOUBLE);
    EXPECT_EQ(wire_type(DateTime(-1)), BSON_TYPE_DATE_TIME);
    EXPECT_EQ(wire_type(ObjectId::generate()), BSON_TYPE_OID);
}

TEST(BsonCodecTest, ReadsOtherServerKindsAsDocumented) {
    BsonPtr bson(bson_new());
    BSON_APPEND_INT32(bson.get(), "i32", 7);
    BSON_APPEND_INT64(bson.get(), "i64", 7);
    bson_decimal128_t dec;
    bson_decimal128_from_string("12.5", &dec);
    BSON_APPEND_DECIMAL128(bson.get(), "dec", &dec);
    bson_decimal128_from_string("-1.5E+3", &dec);
    BSON_APPEND_DECIMAL128(bson.get(), "dec_exp", &dec);
    bson_decimal128_from_string("-Infinity", &dec);
    BSON_APPEND_DECIMAL128(bson.get(), "dec_inf", &dec);
    bson_decimal128_from_string("1E+6000", &dec);
    BSON_APPEND_DECIMAL128(bson.get(), "dec_huge", &dec);
    BSON_APPEND_TIMESTAMP(bson.get(), "ts", 1700000000u, 5u);
    const uint8_t uuid[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    BSON_APPEND_BINARY(bson.get(), "uuid", BSON_SUBTYPE_UUID, uuid, 16);
    const uint8_t raw[3] = {'a', 'b', 'c'};
    BSON_APPEND_BINARY(bson.get(), "bin", BSON_SUBTYPE_BINARY, raw, 3);
    BSON_APPEND_REGEX(bson.get(), "re", "^Nguy", "i");
    BSON_APPEND_CODE(bson.get(), "code", "function() {}");
    BSON_APPEND_SYMBOL(bson.get(), "sym", "tag");
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65a1b2c3d4e5f60718293a4b");
    BSON_APPEND_DBPOINTER(bson.get(), "ptr", "students", &oid);
    BSON_APPEND_UNDEFINED(bson.get(), "undef");
    BSON_APPEND_MINKEY(bson.get(), "min");
    BSON_APPEND_MAXKEY(bson.get(), "max");

    const Document doc = from_bson(bson.get());
    const Document expected{
        {QStringLiteral("i32"), 7},
        {QStringLiteral("i64"), 7},
        {QStringLiteral("dec"), 12.5},
        {QStringLiteral("dec_exp"), -1500.0},
        {QStringLiteral("dec_inf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("dec_huge"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("ts"), DateTime(1700000000LL * 1000)},
        {QStringLiteral("uuid"), QStringLiteral("12345678-9abc-def0-0123-456789abcdef")},
        {QStringLiteral("bin"), QStringLiteral("YWJj")},
        {QStringLiteral("re"), QStringLiteral("/^Nguy/i")},
        {QStringLiteral("code"), QStringLiteral("function() {}")},
        {QStringLiteral("sym"), QStringLiteral("tag")},
        {QStringLiteral("ptr"), *ObjectId::from_hex(u"65a1b2c3d4e5f60718293a4b")},
        {QStringLiteral("undef"), Value()},
        {QStringLiteral("min"), Value()},
        {QStringLiteral("max"), Value()},
    };
    expect_identical(expected, doc);
}

TEST(BsonCodecTest, UnreadableBytesGiveAnEmptyDocument) {
    const Document doc{{QStringLiteral("a"), QStringLiteral("text")}, {QStringLiteral("b"), 1}};
    const BsonPtr bson = to_bson(doc);
    const uint8_t* data = bson_get_data(bson.get());
    const std::vector<uint8_t> bytes(data, data + bson.get()->len);

    EXPECT_TRUE(from_bson(bytes.data(), 3).empty());  // shorter than any document
    EXPECT_TRUE(from_bson(nullptr, 0).empty());
    EXPECT_TRUE(from_bson(static_cast<const bson_t*>(nullptr)).empty());

    std::vector<uint8_t> wrong_length = bytes;
    wrong_length[0] = uint8_t(wrong_length[0] + 7);  // the length prefix no longer matches
    EXPECT_TRUE(from_bson(wrong_length.data(), wrong_length.size()).empty());

    std::vector<uint8_t> bad_string = bytes;
    // The string length of field "a" (after 4 length bytes, type byte, "a\0").
    bad_string[7] = 0x7f;
    EXPECT_NO_THROW(from_bson(bad_string.data(), bad_string.size()));

    expect_identical(doc, from_bson(bytes.data(), bytes.size()));
}

TEST(BsonCodecTest, KeyWithNulCannotBeWritten) {
    const Document doc{{QString::fromUtf16(u"a\u0000b", 3), 1}};
    EXPECT_THROW(to_bson(doc), DatabaseError);
    const Document nested{{QStringLiteral("outer"), Array{doc}}};
    EXPECT_THROW(to_bson(nested), DatabaseError);
}
