/*
 * Checks how a pasted lesson plan is split into numbered sessions, and how the session and plan
 * documents are built. parse_curriculum_lines gives each line that is not blank a number, a label
 * and its content. The builders then correct numbers and leave out ids that are not valid, and
 * normalize_file_ids reads the attached files back from either of two stored forms.
 */
#include "models/curriculum.h"

#include <gtest/gtest.h>

TEST(Curriculum, PastedLinesBecomeNumberedSessions) {
    // A line starting with "Buổi" and a number keeps that number, with or without a space between
    // them and in any case. A dot after the number is dropped, but a colon stays in the content.
    // Other lines are numbered by their place among the lines that are not blank, so "Viết" gets 2
    // and the same number can occur twice.
    const struct {
        const char* typed;
        QList<std::pair<int, QString>> sessions;
    } rows[] = {
        {"Buổi 1. Chào hỏi và giới thiệu bản thân", {{1, "Chào hỏi và giới thiệu bản thân"}}},
        {"BUỔI7 Ôn tập", {{7, "Ôn tập"}}},
        {"Buổi 3", {{3, ""}}},
        {"Buổi 2: Nghe", {{2, ": Nghe"}}},
        {"Ôn tập", {{1, "Ôn tập"}}},
        {"Buổi 2. Đọc\r\n\n   \nViết", {{2, "Đọc"}, {2, "Viết"}}},
        {"   ", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        const QList<ParsedCurriculumLine> parsed = parse_curriculum_lines(QString::fromUtf8(row.typed));
        QList<std::pair<int, QString>> got;
        for (const ParsedCurriculumLine& line : parsed) {
            got.push_back({line.session_number, line.content});
            // The label is rebuilt from the number, so "BUỔI7" as typed comes out in the standard
            // form.
            EXPECT_EQ(line.label, default_session_label(line.session_number));
        }
        EXPECT_EQ(got, row.sessions);
    }
    EXPECT_EQ(default_session_label(12), QStringLiteral("Buổi 12"));
}

TEST(Curriculum, SessionDocumentsClampAndKeepValidFiles) {
    const QString center = QStringLiteral("65a0000000000000000000a1");
    const QString file_a = QStringLiteral("65a0000000000000000000f1");
    const QString file_b = QStringLiteral("65a0000000000000000000f2");

    // Session 0 is raised to 1 before the default label is made, which is why the label reads
    // "Buổi 1". Negative hours become 0. With two files the list is stored and file_id is not.
    const Document clamped = build_curriculum_session_doc(
        center, 0,
        {.hours = Value(-2), .file_ids = {file_a, file_b}, .plan_id = QStringLiteral("không hợp lệ")});
    EXPECT_EQ(clamped.value(u"session_number"), Value(1));
    EXPECT_EQ(clamped.value(u"label"), Value("Buổi 1"));
    EXPECT_EQ(clamped.value(u"hours"), Value(0.0));
    EXPECT_EQ(clamped.value(u"file_ids").as_array().size(), 2);
    EXPECT_FALSE(clamped.contains(u"file_id"));
    EXPECT_FALSE(clamped.contains(u"plan_id"));

    // The empty id and "x" are dropped, leaving one valid file, and that one is stored in file_id.
    // The hours may be given as text.
    const Document one = build_curriculum_session_doc(center, 3,
                                                      {.label = QStringLiteral(" Ôn "),
                                                       .hours = Value("1.5"),
                                                       .file_ids = {QString(), QStringLiteral("x"), file_a}});
    EXPECT_EQ(one.value(u"label"), Value("Ôn"));
    EXPECT_EQ(one.value(u"hours"), Value(1.5));
    EXPECT_EQ(one.value(u"file_id").text(), file_a);
    // When no given file id is valid, the list is left out altogether rather than stored empty.
    EXPECT_FALSE(
        build_curriculum_session_doc(center, 2, {.hours = Value("abc"), .file_id = QStringLiteral("x")})
            .contains(u"file_ids"));

    EXPECT_EQ(normalize_file_ids(Document{{"file_id", file_a}}), QStringList{file_a});
    // file_ids decides whenever it is present. Even if it holds only blanks, file_id is not
    // consulted, and the result is an empty list.
    EXPECT_EQ(normalize_file_ids(Document{{"file_ids", Array{"", file_b}}, {"file_id", file_a}}),
              QStringList{file_b});
    EXPECT_EQ(normalize_file_ids(Document{{"file_ids", Array{""}}, {"file_id", file_a}}), QStringList{});
    EXPECT_EQ(normalize_file_ids(Document{}), QStringList{});

    // A blank teacher_profile_id is left out, so a plan without a teacher is recognised by the
    // missing key. created_by is stored as an object id, and the center's id serves here merely as
    // a valid one.
    const Document shared =
        build_curriculum_plan_doc(center, QStringLiteral(" Tiếng Anh A1 "),
                                  {.teacher_profile_id = QStringLiteral(""), .created_by = center});
    EXPECT_EQ(shared.value(u"name"), Value("Tiếng Anh A1"));
    EXPECT_FALSE(shared.contains(u"teacher_profile_id"));
    EXPECT_TRUE(shared.value(u"created_by").is_object_id());
}
