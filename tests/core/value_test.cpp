#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "core/store_codec.h"

#include <gtest/gtest.h>

TEST(Value, Smoke) {
    Document d{{"a", 1}, {"b", u"xin chào"}};
    EXPECT_EQ(d["a"].as_int(), 1);
    auto back = parse_json_document(dump_json(d));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
}
