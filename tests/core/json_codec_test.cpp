#include "core/json_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

// The reader takes text from files and from the network: whatever it is
// given, it answers with a value or with nothing, never with a crash or a
// wrongly rounded number.

TEST(JsonReader, NestingBeyondTheLimitIsRefusedNotACrash) {
    EXPECT_FALSE(parse_json_value(QByteArray(30000, '[')));
    EXPECT_FALSE(parse_json_value(QByteArray(QByteArray(30000, '[') + QByteArray(30000, ']'))));
    QByteArray deep_objects;
    for (int i = 0; i < 20000; ++i)
        deep_objects += "{\"a\":";
    EXPECT_FALSE(parse_json_value(deep_objects));

    // Ordinary nesting still reads.
    const QByteArray fine = QByteArray(100, '[') + QByteArray(100, ']');
    EXPECT_TRUE(parse_json_value(fine));
}

TEST(JsonReader, NumbersReadExactly) {
    struct Case {
        const char* text;
    };
    // Each double must be the correctly rounded value of its text.
    const Case doubles[] = {
        {"0e100"},
        {"0e55"},
        {"-0.0e-7"},
        {"12345678901234567890123"},
        {"99999999999999999999999999999999999999999"},
        {"9223372036854775808"},
        {"1.00000000000000011102230246251565404236316680908203125"},
        {"1.00000000000000011102230246251565404236316680908203125001"},
        {"2.2250738585072011e-308"},
        {"7.2057594037927933e16"},
        {"123456789012345678901234567890e-10"},
        {"0.000000000000000000000000000000000000000001e40"},
        {"1.7976931348623157e308"},
        {"4.9406564584124654e-324"},
        {"1e-400"},
    };
    for (const Case& c : doubles) {
        const auto v = parse_json_value(QByteArray(c.text));
        ASSERT_TRUE(v) << c.text;
        ASSERT_TRUE(v->is_double()) << c.text;
        EXPECT_EQ(v->as_double(), std::strtod(c.text, nullptr)) << c.text;
    }

    const std::pair<const char*, qint64> integers[] = {
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9007199254740993", 9007199254740993},
    };
    for (const auto& [text, expected] : integers) {
        const auto v = parse_json_value(QByteArray(text));
        ASSERT_TRUE(v && v->is_int()) << text;
        EXPECT_EQ(v->as_int(), expected) << text;
    }
}

TEST(JsonReader, MalformedNumbersAndSpecialValues) {
    for (const char* bad : {"Infe3", "NaNe0", "Inf.5", "NaN1", "1e400", "-1e400", "1.", ".5", "01", "1e",
                            "+1", "0x10", "Infinit", "[Infe3]", "{\"a\":NaNe0}"})
        EXPECT_FALSE(parse_json_value(QByteArray(bad))) << bad;

    EXPECT_TRUE(std::isnan(parse_json_value("NaN")->as_double()));
    EXPECT_EQ(parse_json_value("Infinity")->as_double(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_json_value("-Infinity")->as_double(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_json_value("Inf")->as_double(), std::numeric_limits<double>::infinity());
}

TEST(JsonWriter, TextAndNumbersReadBackAsWritten) {
    const Document doc{{"text", QString::fromUtf8("a\"b\\c\n\t\x01 Đ ✓")},
                       {"whole", 2.0},
                       {"big", 1e21},
                       {"small", 0.1},
                       {"tiny", 5e-324},
                       {"int", qint64(-9223372036854775807LL - 1)},
                       {"empty", Document{}},
                       {"none", Array{}}};
    const QByteArray compact = dump_json(doc);
    EXPECT_TRUE(compact.contains(R"("text":"a\"b\\c\n\t\u0001 )")) << compact.constData();
    EXPECT_TRUE(compact.contains(R"("whole":2.0,)")) << compact.constData();
    EXPECT_TRUE(compact.contains(R"("empty":{},"none":[])")) << compact.constData();
    for (const QByteArray& text : {compact, dump_json(doc, {.indent = 4})}) {
        const auto back = parse_json_document(text);
        ASSERT_TRUE(back) << text.constData();
        EXPECT_EQ(*back, doc);
        EXPECT_TRUE((*back)["whole"].is_double());
    }
    EXPECT_EQ(dump_json(Document{{"a", Document{}}}, {.indent = 2}), QByteArray("{\n  \"a\": {}\n}"));
}

TEST(JsonReader, ObjectsOfManyKeysReadInTimeLinearInThem) {
    // Small and large objects alike: a repeated key keeps its first place
    // and takes its last value.
    for (const int keys : {5, 100000}) {
        QByteArray text = "{\"k0\":\"first\"";
        for (int i = 1; i < keys; ++i)
            text += ",\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        text += ",\"k0\":\"last\",\"k1\":-1}";
        const auto started = std::chrono::steady_clock::now();
        const std::optional<Document> doc = parse_json_document(text);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_TRUE(doc) << keys;
        ASSERT_EQ(doc->size(), keys) << keys;
        EXPECT_EQ(doc->begin()->first, QStringLiteral("k0"));
        EXPECT_EQ(doc->begin()->second, Value(QStringLiteral("last")));
        EXPECT_EQ((doc->begin() + 1)->second, Value(-1));
        EXPECT_EQ((doc->end() - 1)->first, QStringLiteral("k%1").arg(keys - 1));
        // Searching the keys gathered so far for each new one took minutes
        // at a hundred thousand keys.
        EXPECT_LT(seconds, 3.0) << keys << " keys";
    }
}
