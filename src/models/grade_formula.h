#pragma once

#include "core/value.h"

#include <QBrush>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// How a class turns its grade columns into a student's average ("ĐTB"): a
// plain mean of the counted columns, or a mean weighted by whole percents.
// The class keeps the record as `grade_formula`; everything here is pure and
// is handed the columns and scores by the grade book.

inline const QString FORMULA_MODE_AVERAGE = QStringLiteral("average");
inline const QString FORMULA_MODE_WEIGHTED = QStringLiteral("weighted");

// One grade column's part in the formula.
struct FormulaColumn {
    QString entry_id;
    bool included = true;
    // Whole percent, never negative; read only in weighted mode.
    qint64 weight = 0;

    friend bool operator==(const FormulaColumn&, const FormulaColumn&) = default;
};

struct GradeFormula {
    QString mode = FORMULA_MODE_AVERAGE;
    // One per grade column of the class, in the class's column order.
    std::vector<FormulaColumn> columns;

    bool weighted() const { return mode == FORMULA_MODE_WEIGHTED; }
    // The stored form: {mode, columns: [{entry_id, included, weight}]}.
    Document to_document() const;

    friend bool operator==(const GradeFormula&, const GradeFormula&) = default;
};

// Mode "average" with no columns.
GradeFormula default_formula();

// The stored record (a document, or anything else for none) brought in line
// with the class's current column ids, in their order: columns no longer in
// the class are dropped, new ones are counted with weight 0. Without a stored
// record every column counts. An unknown mode reads as "average"; a flag that
// is absent counts the column; a weight keeps its whole part, and a negative
// or unreadable one becomes 0.
GradeFormula normalize_formula(const Value& stored, const QStringList& column_ids);

// The score of a student in a column, as text; empty (or "—") for none.
using ScoreLookup = std::function<QString(const Document& column, const QString& student_id)>;

// The student's average over the counted columns of `columns` (grade column
// documents), rounded to 2 decimals with exact ties going to the even digit.
// Columns the student has no readable score in drop out of the mean (and of
// the weights). Nothing when no score counts, or, weighted, when the counted
// weights total 0. A formula without columns counts every given column.
std::optional<double> compute_student_average(const std::vector<Document>& columns,
                                              const GradeFormula& formula, const QString& student_id,
                                              const ScoreLookup& score_of);

// The `_id` texts of the grade columns, in their order.
QStringList column_id_texts(const std::vector<Document>& columns);

// compute_student_average's counted columns worked out once, for the many
// students of one class: the positions in `columns` and their weights.
class AveragePlan {
public:
    AveragePlan(const std::vector<Document>& columns, const GradeFormula& formula);
    // The same from the columns' id texts, in the columns' order.
    AveragePlan(const QStringList& column_ids, const GradeFormula& formula);
    // The average from the score of each column position (nothing for no
    // readable score), rounded as compute_student_average rounds.
    std::optional<double> average(const std::function<std::optional<double>(size_t column)>& score_at) const;

private:
    struct Part {
        size_t column;
        double weight;
    };
    std::vector<Part> _parts;
};

// The line above the grade board: "Trung bình cộng (3 cột)" or
// "Theo hệ số % (3 cột, tổng 100%)".
QString formula_summary(const GradeFormula& formula);

// Weighted mode starts from an even split: when the counted columns' weights
// total 0, 100 is spread over them in order (3 columns: 34, 33, 33). Other
// columns keep their weights. True when a weight changed.
bool auto_distribute_weights(std::vector<FormulaColumn>& columns);

// The largest size of a score, either sign. Scales differ between courses
// (10, 100, 990) and a negative score is allowed, but nothing beyond this
// is a grade: it bounds every weighted sum, so no average overflows.
constexpr double MAX_SCORE_MAGNITUDE = 1000.0;

// A score read from a cell or a stored value: a finite number within
// ±MAX_SCORE_MAGNITUDE, or text in plain decimal notation (sign, digits, one
// point, exponent) naming one. Text such as "nan", "inf", "1e999" or
// "1e307" is no score.
std::optional<double> read_score(const Value& value);
// read_score after a decimal comma is turned into a point ("8,5").
std::optional<double> read_score_text(const QString& text);

// Rounds to 2 decimals as the decimal value of the double says: 7.125 gives
// 7.12 and 0.375 gives 0.38 (exact ties to even), 2.675 gives 2.67 (the
// double lies below it).
double round_score(double value);

// A score as people read it: the shortest decimal that reads back to it,
// always with a fraction part (8 gives "8.0", 8.25 "8.25").
QString format_score(double score);
// An average with exactly two decimals ("8.50"), or "—" without one.
QString format_average(const std::optional<double>& average);

// The bands an average falls in, each from its lower bound: 8.5, 7 and 5.5.
enum class ScoreBand { EXCELLENT, GOOD, FAIR, WEAK };
// Nothing for nothing and for a value that reads as no number (empty text
// included); text is read as read_score does.
std::optional<ScoreBand> average_score_band(const Value& average);
// The screen tint of the band: #BBF7D0, #DBEAFE, #FBCFE8, #FECACA.
std::optional<QBrush> average_score_brush(const Value& average);
// The workbook fill colour of the band (RGB hex): BBF7D0, FEF08A, FBCFE8, FECACA.
std::optional<QString> average_score_fill_color(const Value& average);
