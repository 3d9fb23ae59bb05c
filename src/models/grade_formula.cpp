/*
 * Computes student averages from grade columns and a weighting formula, and reads, rounds, formats
 * and colours scores. normalize_formula fits a stored formula to the current columns; AveragePlan
 * then resolves a formula once into column positions and weights, so averaging a student takes
 * only a score lookup per counted column. Score text and numbers both pass through read_score,
 * which decides what counts as a score, also for the colour bands.
 */
#include "models/grade_formula.h"

#include "core/document_helpers.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace {

// Written by format_average for a missing average and read by compute_student_average as no score,
// so the two must stay the same text.
const QString EMPTY_MARK = QStringLiteral("—");

}  // namespace

Document GradeFormula::to_document() const {
    Array stored;
    for (const FormulaColumn& column : columns)
        stored.push_back(Document{{QStringLiteral("entry_id"), column.entry_id},
                                  {QStringLiteral("included"), column.included},
                                  {QStringLiteral("weight"), column.weight}});
    return Document{{QStringLiteral("mode"), mode}, {QStringLiteral("columns"), stored}};
}

GradeFormula default_formula() {
    return {};
}

// The result has one entry per id in column_ids, in that order. Stored entries for other ids
// disappear and new columns come in included with weight 0: stored A 60 and B 40 with ids B and C
// give B 40 and C 0.
GradeFormula normalize_formula(const Value& stored, const QStringList& column_ids) {
    GradeFormula formula;
    const Document& record = stored.as_document();
    if (record.empty()) {
        for (const QString& id : column_ids)
            formula.columns.push_back({id, true, 0});
        return formula;
    }
    if (record.value(u"mode").text() == FORMULA_MODE_WEIGHTED)
        formula.mode = FORMULA_MODE_WEIGHTED;

    // A later element of the same id wins, as the dialog's last word.
    QHash<QString, Document> by_id;
    for (const Value& element : record[u"columns"].as_array()) {
        const Document& column = element.as_document();
        const QString id = column.value(u"entry_id").text();
        if (!id.isEmpty())
            by_id.insert(id, column);
    }
    for (const QString& id : column_ids) {
        const Document column = by_id.value(id);
        // find tells a missing flag from a false one: a column without the flag is included. A
        // weight that is unreadable or negative becomes 0.
        const Value* included = column.find(u"included");
        const qint64 weight = read_whole_number(column.value(u"weight")).value_or(0);
        formula.columns.push_back({id, included ? included->truthy() : true, std::max<qint64>(weight, 0)});
    }
    return formula;
}

QStringList column_id_texts(const std::vector<Document>& columns) {
    QStringList ids;
    ids.reserve(qsizetype(columns.size()));
    for (const Document& column : columns)
        ids << column[u"_id"].text();
    return ids;
}

AveragePlan::AveragePlan(const std::vector<Document>& columns, const GradeFormula& formula)
    : AveragePlan(column_id_texts(columns), formula) {}

AveragePlan::AveragePlan(const QStringList& column_ids, const GradeFormula& formula) {
    // A later column with the same id takes its place, as a map by id keeps the last.
    QHash<QString, size_t> by_id;
    for (size_t i = 0; i < size_t(column_ids.size()); ++i)
        by_id.insert(column_ids[qsizetype(i)], i);
    std::vector<FormulaColumn> counted = formula.columns;
    // A formula without columns, such as default_formula, counts every column. The weight 0 given
    // here does not matter in plain mode, but in weighted mode it leaves no average.
    if (counted.empty())
        for (const QString& id : column_ids)
            counted.push_back({id, true, 0});
    // Excluded columns and ids that no longer exist are left out. Plain mode gives each part
    // weight 1, so average needs only one calculation for both modes.
    for (const FormulaColumn& part : counted) {
        const auto it = by_id.constFind(part.entry_id);
        if (!part.included || it == by_id.constEnd())
            continue;
        _parts.push_back({*it, formula.weighted() ? double(part.weight) : 1.0});
    }
}

std::optional<double> AveragePlan::average(
    const std::function<std::optional<double>(size_t column)>& score_at) const {
    double total = 0;
    double total_weight = 0;
    bool any = false;
    for (const Part& part : _parts) {
        const std::optional<double> score = score_at(part.column);
        // A missing score leaves both sums untouched, so the remaining weights are scaled up. With
        // weights 30 and 70, scores 8 and 6 give 660 / 100 = 6.6; with the second missing the
        // result is 240 / 30 = 8, not 2.4.
        if (!score)
            continue;
        total += *score * part.weight;
        total_weight += part.weight;
        any = true;
    }
    // Scores may exist only in columns of weight 0, so the weight is tested as well to avoid
    // dividing by zero.
    if (!any || total_weight <= 0)
        return std::nullopt;
    return round_score(total / total_weight);
}

std::optional<double> compute_student_average(const std::vector<Document>& columns,
                                              const GradeFormula& formula, const QString& student_id,
                                              const ScoreLookup& score_of) {
    // The plan is built from this same list, so the positions it hands back are valid indexes into
    // columns. Text that does not read as a score counts as missing, just like blank text.
    return AveragePlan(columns, formula).average([&](size_t column) -> std::optional<double> {
        const QString text = score_of(columns[column], student_id).trimmed();
        if (text.isEmpty() || text == EMPTY_MARK)
            return std::nullopt;
        return read_score_text(text);
    });
}

// Only included columns are counted and summed, so weights 60 and 40 show 2 columns and 100%. The
// total is shown as it is, even when it is not 100.
QString formula_summary(const GradeFormula& formula) {
    qint64 count = 0;
    qint64 total = 0;
    for (const FormulaColumn& column : formula.columns)
        if (column.included) {
            ++count;
            total += column.weight;
        }
    if (formula.weighted())
        return QStringLiteral("Theo hệ số % (%1 cột, tổng %2%)").arg(count).arg(total);
    return QStringLiteral("Trung bình cộng (%1 cột)").arg(count);
}

// Fills in weights only while the included ones sum to 0, so weights already entered are not
// overwritten. Returns whether it changed anything; excluded columns keep their weight.
bool auto_distribute_weights(std::vector<FormulaColumn>& columns) {
    qint64 count = 0;
    qint64 total = 0;
    for (const FormulaColumn& column : columns)
        if (column.included) {
            ++count;
            total += column.weight;
        }
    if (count == 0 || total != 0)
        return false;
    // Whole-number division leaves a remainder, which goes one point at a time to the first
    // included columns so that the sum is exactly 100: three columns get 34, 33 and 33.
    qint64 extra = 100 % count;
    for (FormulaColumn& column : columns)
        if (column.included) {
            column.weight = 100 / count + (extra > 0 ? 1 : 0);
            --extra;
        }
    return true;
}

namespace {

// The last gate for numbers and text alike. NaN needs the finite test because it compares false
// with the limit.
std::optional<double> within_score_range(double number) {
    if (!std::isfinite(number) || std::abs(number) > MAX_SCORE_MAGNITUDE)
        return std::nullopt;
    return number;
}

}  // namespace

std::optional<double> read_score(const Value& value) {
    if (value.is_number())
        return within_score_range(value.as_double());
    if (!value.is_string())
        return std::nullopt;
    // Plain decimal notation only: the number reader must not turn words
    // such as "nan" or "inf" into scores.
    static const QRegularExpression DECIMAL(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    // from_chars works on bytes. A character outside Latin-1 cannot become a digit here, so the
    // pattern still rejects the text.
    const QByteArray text = value.as_string().trimmed().toLatin1();
    if (!DECIMAL.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    const char* begin = text.constData();
    // from_chars does not take a leading plus sign although the pattern allows one. The pattern
    // also guarantees at least one digit, so there is a byte to look at.
    if (*begin == '+')
        ++begin;
    double number = 0;
    const auto [end, error] = std::from_chars(begin, text.constData() + text.size(), number);
    // Catches numbers a double cannot hold, such as "1e999", and anything left unread.
    if (error != std::errc() || end != text.constData() + text.size())
        return std::nullopt;
    return within_score_range(number);
}

std::optional<double> read_score_text(const QString& text) {
    QString point = text;
    // Every comma becomes a point: "8,5" reads as 8.5, while "1,234.5" ends up with two points and
    // is rejected.
    point.replace(u',', u'.');
    return read_score(Value(point));
}

double round_score(double value) {
    if (!std::isfinite(value))
        return value;
    // The fixed-precision conversion is exact and rounds ties to even, so it
    // rounds the double's own decimal value, as people check it by hand.
    char buffer[400];
    // The largest double has 309 digits before the point, so 400 bytes are enough. 2.675 is stored
    // slightly below that value and gives 2.67; 0.125 is an exact tie and gives 0.12.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    double rounded = value;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

QString format_score(double score) {
    return format_double(score);
}

QString format_average(const std::optional<double>& average) {
    // Two decimals are kept even for whole averages, so 8 shows as "8.00".
    return average ? QString::number(*average, 'f', 2) : EMPTY_MARK;
}

std::optional<ScoreBand> average_score_band(const Value& average) {
    const std::optional<double> number = read_score(average);
    if (!number)
        return std::nullopt;
    // Limits are inclusive and tested from the top, so the first match decides: 8.5 is excellent,
    // 8.49 good, 6.99 fair and 5.49 weak. Rounding beforehand can lift a value: 8.496 becomes 8.5.
    if (*number >= 8.5)
        return ScoreBand::EXCELLENT;
    if (*number >= 7)
        return ScoreBand::GOOD;
    if (*number >= 5.5)
        return ScoreBand::FAIR;
    return ScoreBand::WEAK;
}

namespace {

// The screen and workbook colours of a band; they differ in the second band only.
struct BandColors {
    // With "#", as QColor parses it; fill holds the bare hex digits.
    QString brush;
    QString fill;
};

std::optional<BandColors> band_colors(const Value& average) {
    const std::optional<ScoreBand> band = average_score_band(average);
    if (!band)
        return std::nullopt;
    switch (*band) {
        case ScoreBand::EXCELLENT:
            return BandColors{QStringLiteral("#BBF7D0"), QStringLiteral("BBF7D0")};
        case ScoreBand::GOOD:
            return BandColors{QStringLiteral("#DBEAFE"), QStringLiteral("FEF08A")};
        case ScoreBand::FAIR:
            return BandColors{QStringLiteral("#FBCFE8"), QStringLiteral("FBCFE8")};
        // Leaves the switch for the final return, so the function returns a value on every path.
        case ScoreBand::WEAK:
            break;
    }
    return BandColors{QStringLiteral("#FECACA"), QStringLiteral("FECACA")};
}

}  // namespace

std::optional<QBrush> average_score_brush(const Value& average) {
    // An average that does not read as a score gives no colour at all, rather than that of the
    // weakest band.
    const std::optional<BandColors> colors = band_colors(average);
    return colors ? std::optional<QBrush>(QBrush(QColor(colors->brush))) : std::nullopt;
}

std::optional<QString> average_score_fill_color(const Value& average) {
    const std::optional<BandColors> colors = band_colors(average);
    return colors ? std::optional<QString>(colors->fill) : std::nullopt;
}
