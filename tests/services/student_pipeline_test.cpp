/*
 * Covers the way a student's pipeline status is turned into a label, and the list of extra labels
 * a center keeps in its settings. Built-in statuses are stored under a key, while a center's own
 * label is stored as its text and serves as both key and label. Typed text goes through
 * record_pipeline_status, which yields a built-in key or adds the new label to the list that
 * load_custom_pipeline_statuses and pipeline_status_choices read. The settings tests write odd
 * values directly and compare the stored value after each save.
 */
#include "services/student_pipeline.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "models/student_pipeline.h"
#include "support/collections.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {}  // namespace

TEST(StudentPipelineTest, LabelsAndNormalisedValues) {
    struct Case {
        QString stored;
        QString label;
    };
    // A null, empty or blank status counts as "potential". Text that matches no built-in key is
    // shown as it stands.
    for (const Case& c : std::vector<Case>{{{}, "Tiềm năng"},
                                           {"", "Tiềm năng"},
                                           {"  ", "Tiềm năng"},
                                           {"potential", "Tiềm năng"},
                                           {"consulted", "Đã Tư Vấn"},
                                           {"confirmed", "Xác nhận học"},
                                           {"Học thử", "Học thử"}})
        EXPECT_EQ(pipeline_status_label(c.stored), c.label) << c.stored.toStdString();
    EXPECT_EQ(normalize_pipeline_status("   "), "potential");
    EXPECT_EQ(normalize_pipeline_status(" Học thử "), "Học thử");
    EXPECT_EQ(built_in_pipeline_statuses().size(), 3u);
    EXPECT_EQ(built_in_pipeline_statuses().at("consulted"), "Đã Tư Vấn");
}

class StudentPipelineSettingsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
    }

    // Reads the settings collection itself, so the checks do not depend on the loading code under
    // test. It returns a null Value when nothing is stored and fails if the key has more than one
    // record.
    Value stored_value() {
        const auto records = server_collection(SETTINGS)->find(
            Document{{QStringLiteral("key"), SETTINGS_CUSTOM_PIPELINE_KEY}});
        EXPECT_LE(records.size(), 1u);
        return records.empty() ? Value() : records[0][u"value"];
    }

    // Goes around save_custom_pipeline_status, so a test can store untrimmed, repeated or non-list
    // values.
    void store_value(const Value& value) {
        settings.set_setting(SETTINGS_CUSTOM_PIPELINE_KEY, value, center);
    }

    SettingsService settings;
    QString center;
};

TEST_F(StudentPipelineSettingsTest, StoredLabelsAreTrimmedAndTakenOnce) {
    // " Học thử " is trimmed and kept, the second "Học thử" is then a duplicate, the empty text is
    // dropped, and the number 5 is read as the text "5".
    store_value(Array{" Học thử ", "Học thử", "", 5});
    EXPECT_EQ(load_custom_pipeline_statuses(settings, center), (QStringList{"Học thử", "5"}));
    EXPECT_TRUE(load_custom_pipeline_statuses(settings, {}).isEmpty());

    const auto choices = pipeline_status_choices(settings, center);
    // Three built-in statuses come first and the two custom labels follow in stored order, so the
    // first custom one is at index 3.
    ASSERT_EQ(choices.size(), 5u);
    EXPECT_EQ(choices[0], std::make_pair(QString("confirmed"), QString("Xác nhận học")));
    EXPECT_EQ(choices[2], std::make_pair(QString("potential"), QString("Tiềm năng")));
    EXPECT_EQ(choices[3], std::make_pair(QString("Học thử"), QString("Học thử")));
    EXPECT_EQ(pipeline_status_choices(settings, {}).size(), 3u);
}

TEST_F(StudentPipelineSettingsTest, SavingAddsNewLabelsOnly) {
    // A built-in label is not added to the custom list, and nothing is written for it.
    EXPECT_TRUE(save_custom_pipeline_status(settings, center, "Tiềm năng").isEmpty());
    EXPECT_TRUE(stored_value().is_null());
    EXPECT_EQ(save_custom_pipeline_status(settings, center, "  Chờ lớp ", user_id), QStringList{"Chờ lớp"});
    EXPECT_EQ(save_custom_pipeline_status(settings, center, "Chờ lớp"), QStringList{"Chờ lớp"});
    EXPECT_EQ(save_custom_pipeline_status(settings, center, "Học thử"), (QStringList{"Chờ lớp", "Học thử"}));
    EXPECT_EQ(stored_value(), Value(Array{"Chờ lớp", "Học thử"}));
    // Of the four saves above, just the two that added a label wrote to the settings, so there are
    // two audit entries.
    EXPECT_EQ(
        server_collection(QStringLiteral("audit_logs"))
            ->count_documents(Document{{"action", "Cập nhật cài đặt: student_pipeline_custom_statuses"}}),
        2);

    // A label another workstation added since this one read the list is kept.
    server_collection(SETTINGS)->update_one(
        Document{{"key", SETTINGS_CUSTOM_PIPELINE_KEY}},
        Document{{"$set", Document{{"value", Array{"Chờ lớp", "Học thử", "Gọi lại"}}}}});
    // The save has to start from the list as stored now. Appending to the earlier two labels would
    // lose "Gọi lại".
    save_custom_pipeline_status(settings, center, "Nghỉ");
    EXPECT_EQ(stored_value(), Value(Array{"Chờ lớp", "Học thử", "Gọi lại", "Nghỉ"}));
}

// A stored value of another type loads as an empty list, and the next save puts a proper list in
// its place.
TEST_F(StudentPipelineSettingsTest, ValueThatIsNoListIsReplaced) {
    store_value("Học thử");
    EXPECT_TRUE(load_custom_pipeline_statuses(settings, center).isEmpty());
    EXPECT_EQ(save_custom_pipeline_status(settings, center, "Chờ lớp"), QStringList{"Chờ lớp"});
    EXPECT_EQ(stored_value(), Value(Array{"Chờ lớp"}));
}

TEST_F(StudentPipelineSettingsTest, TypedStatusIsStoredAsKeyOrNewLabel) {
    struct Case {
        QString typed;
        QString stored;
    };
    // Built-in labels and keys both lead to the key, and empty text leads to "potential". " Học hè
    // " is trimmed and added, and the second "Học hè" finds it there already.
    for (const Case& c : std::vector<Case>{{"Đã Tư Vấn", "consulted"},
                                           {"consulted", "consulted"},
                                           {"", "potential"},
                                           {" Xác nhận học ", "confirmed"},
                                           {" Học hè ", "Học hè"},
                                           {"Học hè", "Học hè"}})
        EXPECT_EQ(record_pipeline_status(settings, center, c.typed, user_id), c.stored)
            << c.typed.toStdString();
    // Only the new status joined the center's list, once.
    EXPECT_EQ(load_custom_pipeline_statuses(settings, center), QStringList{"Học hè"});
    // A newly recorded label is offered last, after the built-in statuses.
    EXPECT_EQ(pipeline_status_choices(settings, center).back(),
              std::make_pair(QString("Học hè"), QString("Học hè")));
}
