#pragma once

#include <QString>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// A class's grades as every reader outside the grade book sees them: the
// grade screens, the workbooks, the reports and the backup.

struct GradeReportEntry {
    QString entry_id;
    QString label;  // "Miệng (05/03/2025)"
    QString grade_name;
    QString grade_date;  // dd/mm/yyyy
};

// A student's score in one column, as text; empty without a score.
struct GradeReportScore {
    QString entry_id;
    QString label;  // the grade name alone
    QString score;
};

// A row's scores in the order of its report's entries. The grade book keeps
// them as numbers beside its class's column table, which every row of the
// class shares, so a report of many classes makes no text for a cell until
// the cell is read. Cells given one by one (a month's excerpt, a row put
// together by hand) are kept as given.
class GradeReportScores {
public:
    // What every row of a class repeats of its columns, by position.
    struct Columns {
        std::vector<QString> entry_ids;
        std::vector<QString> labels;  // the grade names
    };

    // Reads the cells by position; each is made when it is read.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = GradeReportScore;
        using difference_type = std::ptrdiff_t;
        using reference = GradeReportScore;
        struct pointer {
            GradeReportScore cell;
            const GradeReportScore* operator->() const { return &cell; }
        };

        const_iterator() = default;
        const_iterator(const GradeReportScores* scores, size_t at) : _scores(scores), _at(at) {}
        GradeReportScore operator*() const { return (*_scores)[_at]; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() {
            ++_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++_at;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a._at == b._at; }

    private:
        const GradeReportScores* _scores = nullptr;
        size_t _at = 0;
    };

    GradeReportScores() = default;
    // Not explicit: rows are written as brace lists of their cells.
    GradeReportScores(std::vector<GradeReportScore> cells) : _cells(std::move(cells)) {}
    GradeReportScores(std::initializer_list<GradeReportScore> cells) : _cells(cells) {}
    // One value per column of `columns`; none where the student has no readable score.
    GradeReportScores(std::shared_ptr<const Columns> columns, std::vector<std::optional<double>> values);

    size_t size() const { return _columns ? _values.size() : _cells.size(); }
    bool empty() const { return size() == 0; }
    // The cell at that position; its score text is the shortest that reads
    // back as the same number, empty without a score.
    GradeReportScore operator[](size_t column) const;
    GradeReportScore at(size_t column) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void clear();
    void push_back(GradeReportScore cell);

private:
    // Turns the numbers into cells, before a cell is changed or added.
    void _spell_out();

    std::shared_ptr<const Columns> _columns;  // null when the cells are kept as given
    std::vector<std::optional<double>> _values;
    std::vector<GradeReportScore> _cells;
};

struct GradeReportRow {
    QString student_id;
    QString full_name;
    QString contact_phone;
    GradeReportScores scores;       // in the order of the entries
    std::optional<double> average;  // rounded to 2 decimals
    QString remark;
};

struct ClassGradeReport {
    QString class_id;
    QString class_name;
    QString school_year;
    QString semester;
    QString teacher_name;  // empty without a teacher
    std::vector<GradeReportEntry> entries;
    std::vector<GradeReportRow> rows;  // the class's active students
};

struct GradeReportSummary {
    qint64 class_count = 0;
    qint64 student_count = 0;
    qint64 entry_count = 0;
    std::vector<ClassGradeReport> reports;
};
