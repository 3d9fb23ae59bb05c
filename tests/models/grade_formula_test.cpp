/*
 * Covers the path from a stored formula to a shown average: reading and normalising the formula,
 * averaging a student's scores, rounding, formatting and colouring by band. `Board` supplies the
 * columns and the score lookup that `compute_student_average` calls back for each score. Formula
 * columns refer to grade columns by id, so both sides must use the same hex text. A missing
 * average is passed along as an empty optional, never as 0.
 */
#include "models/grade_formula.h"

#include "core/document_helpers.h"

#include <QColor>

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

// Grade columns with the given ids, and a student's scores in them by id.
struct Board {
    std::vector<Document> columns;
    std::map<QString, QString> scores;

    // A null string adds a column without any score, while other text is stored even if it is no
    // number. The returned id is what a formula column must name.
    QString add(const QString& score) {
        const QString id = new_id().hex();
        columns.push_back(Document{{"_id", *to_object_id(QStringView(id))}});
        if (!score.isNull())
            scores[id] = score;
        return id;
    }

    // The callback finds scores by the text of `_id`, which has to match the hex key written by
    // `add`. It also checks that the student id arrives unchanged, and gives a null string when
    // there is no score.
    std::optional<double> average(const GradeFormula& formula) const {
        return compute_student_average(columns, formula, QStringLiteral("hv"),
                                       [&](const Document& column, const QString& student) {
                                           EXPECT_EQ(student, QStringLiteral("hv"));
                                           const auto it = scores.find(column.value(u"_id").text());
                                           return it == scores.end() ? QString() : it->second;
                                       });
    }
};

GradeFormula weighted(std::vector<FormulaColumn> columns) {
    return {FORMULA_MODE_WEIGHTED, std::move(columns)};
}

}  // namespace

TEST(GradeFormula, AveragesCountTheScoredIncludedColumns) {
    Board board;
    const QString a = board.add(QStringLiteral("7.5"));
    const QString b = board.add(QStringLiteral("8"));
    const QString c = board.add(QStringLiteral("9"));
    const QString excluded = board.add(QStringLiteral("1"));
    const QString unscored = board.add(QStringLiteral("—"));
    const GradeFormula plain{
        FORMULA_MODE_AVERAGE,
        {{a, true, 0}, {b, true, 0}, {c, true, 0}, {excluded, false, 0}, {unscored, true, 0}}};
    // (7.5 + 8 + 9) / 3 = 8.1666…, rounded to 8.17. The unticked 1 and the dash count in neither
    // the sum nor the divisor.
    EXPECT_EQ(board.average(plain), 8.17);
    // Without formula columns every column counts.
    EXPECT_EQ(board.average(default_formula()), round_score((7.5 + 8 + 9 + 1) / 4));

    board.scores[a] = QStringLiteral("8,5");
    board.scores[b] = QStringLiteral("abc");
    board.scores[c] = QStringLiteral("nan");
    EXPECT_EQ(board.average(plain), 8.5) << "a decimal comma reads, words and nan do not";

    Board empty;
    const QString none = empty.add({});
    // No score at all gives no average, so the division by zero columns never takes place.
    EXPECT_EQ(empty.average({FORMULA_MODE_AVERAGE, {{none, true, 0}}}), std::nullopt);
    // A formula column whose grade column is gone counts nothing.
    EXPECT_EQ(board.average({FORMULA_MODE_AVERAGE, {{new_id().hex(), true, 0}}}), std::nullopt);
}

TEST(GradeFormula, WeightedAveragesScaleOverTheScoredColumns) {
    Board board;
    const QString thirty = board.add(QStringLiteral("8"));
    const QString seventy = board.add(QStringLiteral("6"));
    const GradeFormula formula = weighted({{thirty, true, 30}, {seventy, true, 70}});
    // (8 × 30 + 6 × 70) / 100 = 6.6.
    EXPECT_EQ(board.average(formula), 6.6);

    board.scores.erase(seventy);
    // 8 × 30 / 30 = 8. Keeping the divisor at 100 would give 2.4.
    EXPECT_EQ(board.average(formula), 8.0) << "a missing score drops out of both sums";

    board.scores[seventy] = QStringLiteral("6");
    // With every scored weight at 0 the divisor would be 0, so there is no average.
    EXPECT_EQ(board.average(weighted({{thirty, true, 0}, {seventy, true, 0}})), std::nullopt);
    EXPECT_EQ(board.average(weighted({{thirty, true, 0}, {seventy, false, 70}})), std::nullopt)
        << "only weight-0 columns are scored";
}

// 7.125 and 0.375 are exact in binary, so they are real ties and go to the even digit: 7.12 and
// 0.38. 2.675 is stored slightly below its written value and goes down to 2.67; scaling by 100
// before rounding could hide that difference.
TEST(GradeFormula, AveragesRoundTiesToEvenOnTheDoublesOwnValue) {
    const struct {
        double value;
        double rounded;
    } rows[] = {
        {7.125, 7.12}, {0.375, 0.38},  {2.675, 2.67}, {8.166666, 8.17},
        {9.999, 10.0}, {-1.005, -1.0}, {5.0, 5.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(round_score(row.value), row.rounded);
    }
    EXPECT_EQ(format_average(7.0), QStringLiteral("7.00"));
    EXPECT_EQ(format_average(8.5), QStringLiteral("8.50"));
    EXPECT_EQ(format_average(std::nullopt), QStringLiteral("—"));
}

TEST(GradeFormula, NormalisingFollowsTheClassColumns) {
    const QStringList ids{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")};
    // Both a null value and an empty document give the default: every class column, included, with
    // weight 0.
    const GradeFormula fresh = normalize_formula(Value(), ids);
    EXPECT_EQ(fresh,
              (GradeFormula{FORMULA_MODE_AVERAGE, {{"c1", true, 0}, {"c2", true, 0}, {"c3", true, 0}}}));
    EXPECT_EQ(normalize_formula(Value(Document()), ids), fresh);

    // Each entry breaks one rule. The unknown mode becomes average, the id "gone" is not in the
    // class, and the entry without an id is ignored. For c2 the second entry wins, with 0 read as
    // not included and 33.9 cut to 33. For c1 a missing flag means included and -5 is raised to 0.
    const Document stored{
        {"mode", "median"},
        {"columns",
         Array{Document{{"entry_id", "gone"}, {"included", true}, {"weight", 50}},
               Document{{"entry_id", "c2"}, {"included", false}, {"weight", 10}},
               Document{{"entry_id", "c2"}, {"included", 0}, {"weight", 33.9}},  // a later one wins
               Document{{"entry_id", "c1"}, {"weight", -5}}, Document{{"weight", 40}}}}};
    // The result follows the order of the class ids, not the stored order, and c3 is added
    // although it was never stored.
    EXPECT_EQ(normalize_formula(Value(stored), ids),
              (GradeFormula{FORMULA_MODE_AVERAGE, {{"c1", true, 0}, {"c2", false, 33}, {"c3", true, 0}}}));

    Document weighted_record = stored;
    weighted_record.set(QStringLiteral("mode"), FORMULA_MODE_WEIGHTED);
    const GradeFormula read = normalize_formula(Value(weighted_record), ids);
    EXPECT_TRUE(read.weighted());
    EXPECT_EQ(normalize_formula(Value(read.to_document()), ids), read) << "the stored form reads back";
}

TEST(GradeFormula, SummaryAndAutoWeights) {
    GradeFormula formula = weighted({{"a", true, 40}, {"b", true, 30}, {"c", true, 30}, {"d", false, 20}});
    // Only ticked columns count: 40 + 30 + 30 = 100, without the 20 of d.
    EXPECT_EQ(formula_summary(formula), QStringLiteral("Theo hệ số % (3 cột, tổng 100%)"));
    formula.mode = FORMULA_MODE_AVERAGE;
    EXPECT_EQ(formula_summary(formula), QStringLiteral("Trung bình cộng (3 cột)"));
    EXPECT_EQ(formula_summary(default_formula()), QStringLiteral("Trung bình cộng (0 cột)"));

    // Takes the columns by value because `auto_distribute_weights` changes the list it is given.
    const auto weights = [](std::vector<FormulaColumn> columns) {
        auto_distribute_weights(columns);
        std::vector<qint64> out;
        for (const FormulaColumn& column : columns)
            out.push_back(column.weight);
        return out;
    };
    // 100 / 3 leaves 1 over and 100 / 6 leaves 4; the leftover units go one each to the first
    // rows, so the total is exactly 100.
    EXPECT_EQ(weights({{"a"}, {"b"}, {"c"}}), (std::vector<qint64>{34, 33, 33}));
    EXPECT_EQ(weights({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}),
              (std::vector<qint64>{17, 17, 17, 17, 16, 16}));
    EXPECT_EQ(weights({{"a"}, {"x", false, 7}, {"b"}}), (std::vector<qint64>{50, 7, 50}))
        << "unticked rows keep their weight";
    // One ticked row with a weight is enough to leave the whole list alone, so b stays at 0.
    EXPECT_EQ(weights({{"a", true, 60}, {"b"}}), (std::vector<qint64>{60, 0}))
        << "weights already given stay";
    std::vector<FormulaColumn> unticked{{"a", false, 0}};
    // False reports that there was no ticked row to share the weights among.
    EXPECT_FALSE(auto_distribute_weights(unticked));
}

// The bounds are 8.5, 7 and 5.5, each tested at the bound and just below it. Fill colours are hex
// digits without a hash, brushes are `QColor` values. In the band from 7 the two colours differ,
// so one cannot be derived from the other.
TEST(GradeFormula, BandsIncludeTheirLowerBound) {
    const struct {
        Value average;
        const char* fill;
        const char* brush;
    } rows[] = {
        {Value(8.5), "BBF7D0", "#bbf7d0"},    {Value(10.0), "BBF7D0", "#bbf7d0"},
        {Value(8.49), "FEF08A", "#dbeafe"},   {Value(7), "FEF08A", "#dbeafe"},
        {Value("7.25"), "FEF08A", "#dbeafe"}, {Value(6.99), "FBCFE8", "#fbcfe8"},
        {Value(5.5), "FBCFE8", "#fbcfe8"},    {Value(5.49), "FECACA", "#fecaca"},
        {Value(0), "FECACA", "#fecaca"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.average.text().toStdString());
        EXPECT_EQ(average_score_fill_color(row.average), QString::fromLatin1(row.fill));
        // An assertion, because the next line dereferences the optional.
        ASSERT_TRUE(average_score_brush(row.average));
        EXPECT_EQ(average_score_brush(row.average)->color().name(), QString::fromLatin1(row.brush));
    }
    // Input that is not a finite number gets no colour, rather than the lowest band.
    for (const Value& none :
         {Value(), Value(""), Value("abc"), Value("inf"), Value(std::numeric_limits<double>::quiet_NaN())}) {
        EXPECT_EQ(average_score_fill_color(none), std::nullopt) << none.text().toStdString();
        EXPECT_EQ(average_score_brush(none), std::nullopt);
    }
}

TEST(GradeFormula, ScoresAreFiniteDecimals) {
    EXPECT_EQ(read_score(Value(" 8.5 ")), 8.5);
    EXPECT_EQ(read_score(Value("-1e1")), -10.0);
    EXPECT_EQ(read_score(Value(".5")), 0.5);
    EXPECT_EQ(read_score(Value(9)), 9.0);
    // The whole text must be a plain decimal: hex, digit separators, inner spaces and a decimal
    // comma all fail.
    for (const char* bad : {"nan", "inf", "-Infinity", "1e999", "8,5", "0x10", "1_000", "", "8 5"})
        EXPECT_EQ(read_score(Value(bad)), std::nullopt) << bad;
    EXPECT_EQ(read_score(Value(std::numeric_limits<double>::infinity())), std::nullopt);
    // The text reader differs from `read_score` in accepting a decimal comma.
    EXPECT_EQ(read_score_text(QStringLiteral("8,5")), 8.5);

    // Whole scores keep one decimal, and others show as many digits as it takes to read back the
    // same double.
    EXPECT_EQ(format_score(8), QStringLiteral("8.0"));
    EXPECT_EQ(format_score(8.25), QStringLiteral("8.25"));
    EXPECT_EQ(format_score(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
}
