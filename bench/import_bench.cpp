// Import files made to crash, freeze or exhaust the program, at full size:
// each of the three imports (students, centers, grades) reads or refuses
// every file, in a child process of its own so that each line's peak memory
// is its own; then a pasted quick-entry line and a snapshot text of one
// object with very many keys. The goal: any file under 1 MB imported or
// refused within 5 s and 500 MB.
// Usage: tesmora_import_bench [part of a line's name: only those lines run]

#include "core/json_codec.h"
#include "db/local/sqlite_store.h"
#include "models/center_quick_entry.h"
#include "reports/center_import_excel.h"
#include "reports/grade_templates.h"
#include "reports/student_import_excel.h"
#include "services/sqlite_sync_service.h"
#include "support/hostile_workbooks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// Measured times are in milliseconds, so each comparison multiplies this by 1000.
constexpr double GOAL_SECONDS = 5.0;
constexpr double GOAL_MB = 500.0;

// One workbook to generate and time. The contents come from a function, so a case skipped by the
// name filter is never built, which matters for those of hundreds of megabytes.
struct FileCase {
    const char* name;
    std::function<hostile::Entries()> make;
    int only = -1;  // the one import (0 students, 1 centers, 2 grades) the file is laid out for; -1 for all
};

// One row per cell, each with a single cell in column A. The type "s" with value 0 makes every
// cell point at the first shared string, so a count of 2 gives A1 and A2 with the same text.
QByteArray shared_cells(int count) {
    QByteArray rows;
    for (int r = 1; r <= count; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"s\"><v>0</v></c></row>";
    return rows;
}

// Cells in the first rows naming one shared string of `length` letters.
hostile::Entries shared_text(qint64 length, int cells) {
    // The text is stored once however many cells name it. At 100,000,000 letters and 40 cells, a
    // reader that copied it for each cell would hold 4 billion letters.
    return hostile::workbook(shared_cells(cells), "<si><t>" + hostile::repeated("a", length) + "</t></si>");
}

// Runs `work` in a child; the child's wall time in ms and peak memory in MB.
// The child's answer (the first words of its message, or the row count)
// comes back through a pipe.
bool measure(const std::function<QString()>& work, double& ms, double& mb, QString& answer) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    // Started before the fork, so the time covers creating the child, its work and its exit.
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0)
        return false;
    // The child has its own copy of the parent's memory, so work can use whatever the caller
    // captured, and a crash in it ends this process alone.
    if (child == 0) {
        close(pipe_ends[0]);
        // 90 UTF-16 units take at most 270 bytes in UTF-8. That fits the pipe's buffer, so the
        // single write does not have to wait for the parent to read.
        const QByteArray text = work().left(90).toUtf8();
        (void)!write(pipe_ends[1], text.constData(), size_t(text.size()));
        close(pipe_ends[1]);
        // Leaves without running exit handlers or flushing stdio. A normal exit could print again
        // the lines that the parent had buffered at the fork.
        _exit(0);
    }
    // The parent has to drop its own write end, or the read below would never see the end of the
    // data and would wait forever.
    close(pipe_ends[1]);
    QByteArray text;
    char buffer[256];
    ssize_t got = 0;
    // Ends when the child closes its end, which also happens when it crashes; the answer is then
    // empty.
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, qsizetype(got));
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // Waits for this child and takes the usage of it alone. RUSAGE_CHILDREN would report the
    // largest child so far, and one heavy case would hide the peaks of those after it.
    wait4(child, &status, 0, &usage);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Linux reports ru_maxrss in kilobytes.
    mb = double(usage.ru_maxrss) / 1024.0;
    // Line breaks in a message become single spaces, which keeps each result on one printed line.
    answer = QString::fromUtf8(text).simplified();
    // A child killed by a signal, such as a stack overflow on deep nesting, counts as failed.
    // Time, memory and answer are filled in even then.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A refusal is as good a result as a row count: its message is returned and the line still passes
// if it was quick and small enough. The two functions below follow the same rule.
QString student_answer(const QString& path) {
    const StudentImportParseResult result = parse_student_import_excel(path);
    return result.fatal.isEmpty() ? QStringLiteral("%1 rows").arg(result.rows.size()) : result.fatal;
}

QString center_answer(const QString& path) {
    const CenterImportParseResult result = parse_center_import_excel(path);
    return result.fatal.isEmpty() ? QStringLiteral("%1 rows").arg(result.rows.size()) : result.fatal;
}

// A failure is looked at first. After that the rows are in one of two places, depending on whether
// the upload was read as multi.
QString grade_answer(const QString& path) {
    const GradeUpload upload = read_grade_upload(path);
    if (!upload.failure.isEmpty())
        return upload.failure;
    return QStringLiteral("%1 rows").arg(upload.multi ? upload.columns.rows.size()
                                                      : upload.single.rows.size());
}

// A line passes only if the child ended normally and both limits hold. For example, 6000 ms and
// 250 MB print the ratios 1.20 and 0.50 and are marked OVER because of the time.
void print_line(const QString& what, double ms, double mb, bool ok, const QString& answer) {
    const bool within = ok && ms <= GOAL_SECONDS * 1000 && mb <= GOAL_MB;
    std::printf("  %-46s ours %8.0f ms %7.1f MB   goal %4.0f ms %4.0f MB   ratio %5.2f %5.2f  %s  %s\n",
                qUtf8Printable(what), ms, mb, GOAL_SECONDS * 1000, GOAL_MB, ms / (GOAL_SECONDS * 1000),
                mb / GOAL_MB, within ? "ok  " : "OVER", qUtf8Printable(answer));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The three long-name sheets are each laid out for one import, hence their 0, 1 and 2. Their
    // names alone come to about 6.5 billion letters if every row keeps its own copy.
    const FileCase cases[] = {
        {"60,000 nested <t> in a shared string", [] { return hostile::nested_shared_string(60000); }},
        {"60,000 nested <t> in an inline string", [] { return hostile::nested_inline_string(60000); }},
        {"400,000 \"ê\" named by 240 cells", [] { return hostile::long_shared_string(400000, 240); }},
        {"32,767 \"ê\" named by 240 cells", [] { return hostile::long_shared_string(32767, 240); }},
        {"100 MB shared string named by 40 cells", [] { return shared_text(100'000'000, 40); }},
        {"32,767-letter name in 199,990 student rows",
         [] { return hostile::student_sheet(QString(32767, u'a'), 199990); }, 0},
        {"32,767-letter name in 199,990 center rows",
         [] { return hostile::center_sheet(QString(32767, u'a'), 199990); }, 1},
        {"32,767-letter name in 199,990 grade rows",
         [] { return hostile::grade_sheet(QString(32767, u'a'), 199990); }, 2},
        {"1,000 tabs over one sheet",
         [] { return hostile::many_tabs(1000, R"(<row r="1"><c r="A1"><v>1</v></c></row>)"); }},
        {"10,000 tabs over one sheet",
         [] { return hostile::many_tabs(10000, R"(<row r="1"><c r="A1"><v>1</v></c></row>)"); }},
        {"17 million number cells", [] { return hostile::number_cells(17'000'000); }},
        {"62 million empty <c/>", [] { return hostile::empty_cells(62'000'000); }},
        {"50 million empty <si/>", [] { return hostile::empty_strings(50'000'000); }},
        {"1,048,576 one-cell rows", [] { return hostile::one_cell_rows(1048576); }},
        {"4,000-letter entity named 200,000 times in a cell",
         [] { return hostile::entity_workbook(hostile::EntityPlace::Cell, 4000, 200000); }},
        {"4,000-letter entity named 1,000,000 times in a cell",
         [] { return hostile::entity_workbook(hostile::EntityPlace::Cell, 4000, 1000000); }},
        {"4,000-letter entity named 1,000,000 times in a formula",
         [] { return hostile::entity_workbook(hostile::EntityPlace::Formula, 4000, 1000000); }},
        {"4,000-letter entity named 200,000 times in a shared string",
         [] { return hostile::entity_workbook(hostile::EntityPlace::SharedString, 4000, 200000); }},
        {"4,000-letter entity named 200,000 times in an attribute",
         [] { return hostile::entity_workbook(hostile::EntityPlace::Attribute, 4000, 200000); }},
        {"4,000-letter entity named 200,000 times in a sheet name",
         [] { return hostile::entity_workbook(hostile::EntityPlace::SheetName, 4000, 200000); }},
        {"1 MB number format named by 10,000 styles",
         [] { return hostile::long_number_format(1024 * 1024, 10000); }},
        {"1 MB number format named by 100,000 styles",
         [] { return hostile::long_number_format(1024 * 1024, 100000); }},
        {"64 KB number format named by 1,000,000 styles",
         [] { return hostile::long_number_format(64 * 1024, 1000000); }},
        {"255-letter number format named by 1,000,000 styles",
         [] { return hostile::long_number_format(255, 1000000); }},
        {"250 MB of blanks after the sheet data",
         [] { return hostile::after_sheet_data(hostile::repeated(" ", 250'000'000)); }},
        {"one 250 MB comment after the sheet data",
         [] { return hostile::after_sheet_data("<!--" + hostile::repeated("a", 250'000'000) + "-->"); }},
        {"100,000 nested elements after the sheet data",
         [] { return hostile::after_sheet_data(hostile::nested_elements(100000)); }},
    };

    std::printf("\nHostile import files, each import in its own process (goal: %.0f s, %.0f MB)\n",
                GOAL_SECONDS, GOAL_MB);
    // An empty filter selects everything; otherwise the match is a case-sensitive part of the
    // name.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto wanted = [&only](const QString& name) { return only.isEmpty() || name.contains(only); };
    int over = 0;
    for (const FileCase& c : cases) {
        if (!wanted(QString::fromUtf8(c.name)))
            continue;
        const QString path = dir.filePath(QStringLiteral("case.xlsx"));
        // The generated contents are a temporary that is gone once this condition is evaluated,
        // before any child is forked. The path is the same for each case, so a failed write has to
        // stop the run rather than time the previous case's file.
        if (!hostile::write_workbook(path, c.make())) {
            std::fprintf(stderr, "cannot write %s\n", c.name);
            return 1;
        }
        // Size of the file as written to disk, which is what the 1 MB in the goal refers to, not
        // the size of what it unpacks to.
        const double kb = double(QFileInfo(path).size()) / 1024.0;
        // The order has to match the numbers in FileCase::only, since the loop index is compared
        // with them.
        const struct {
            const char* import;
            QString (*answer)(const QString&);
        } imports[] = {{"students", student_answer}, {"centers", center_answer}, {"grades", grade_answer}};
        for (int i = 0; i < 3; ++i) {
            if (c.only >= 0 && c.only != i)
                continue;
            const auto& import = imports[i];
            double ms = 0;
            double mb = 0;
            QString answer;
            // The parse runs wholly in the child. If no pipe or process can be made, the figures
            // stay 0 and the line is still counted as missing the goal.
            const bool ok = measure([&] { return import.answer(path); }, ms, mb, answer);
            print_line(QStringLiteral("%1 (%2 KB), %3")
                           .arg(QString::fromUtf8(c.name))
                           .arg(kb, 0, 'f', 0)
                           .arg(QString::fromUtf8(import.import)),
                       ms, mb, ok, answer);
            // The conditional covers the whole && chain, so this adds 0 when all three hold and 1
            // otherwise. It repeats the test in print_line, and the two must change together or
            // the tally will disagree with the marks.
            over += ok && ms <= GOAL_SECONDS * 1000 && mb <= GOAL_MB ? 0 : 1;
        }
    }

    // One pasted quick-entry line of 400,000 letters.
    double ms = 0;
    // The remaining measurements share these variables, each overwriting the figures of the one
    // before.
    double mb = 0;
    QString answer;
    // The lines below are not in the case table, so a filter that matches neither of these names
    // ends here with the tally of the workbooks.
    if (!wanted(QStringLiteral("quick entry")) && !wanted(QStringLiteral("JSON"))) {
        std::printf("  %d of the lines above miss the goal\n", over);
        return 0;
    }
    // The long text is built inside the child, so its memory is part of the measured peak.
    const bool ok = measure(
        [] {
            // The second line has the shape of a label and a value, with the 400,000 letters as
            // the label, so the parser has to deal with an enormous label rather than a long
            // value.
            const QuickCenterFields fields = parse_quick_center_text(
                QStringLiteral("Tên trung tâm: A\n") + QString(400000, u'\u00EA') + QStringLiteral(": x"));
            return QStringLiteral("name of %1 characters").arg(fields.value(QStringLiteral("name")).size());
        },
        ms, mb, answer);
    print_line(QStringLiteral("quick entry line of 400,000 letters"), ms, mb, ok, answer);
    over += ok && ms <= GOAL_SECONDS * 1000 && mb <= GOAL_MB ? 0 : 1;

    // A snapshot text whose one student has 100,000 distinct fields, read
    // and stored into a fresh local copy in memory.
    QByteArray snapshot = R"({"students":[{"_id":"650000000000000000000001")";
    // Every key is different, from f0 to f99999, so none can replace another. With _id the student
    // has 100,001 fields.
    for (int i = 0; i < 100000; ++i)
        snapshot += ",\"f" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    snapshot += "}]}";
    const QString snapshot_kb = QString::number(double(snapshot.size()) / 1024.0, 'f', 0);
    const bool read_ok = measure(
        [&]() -> QString {
            // Parsed in the child, so the resulting document dies with it and does not weigh on
            // the next measurement.
            const std::optional<Document> doc = parse_json_document(snapshot);
            return doc ? QStringLiteral("%1 fields")
                             .arg(doc->value(u"students").as_array().at(0).as_document().size())
                       : QStringLiteral("refused");
        },
        ms, mb, answer);
    print_line(QStringLiteral("JSON of 100,000 keys in one object (%1 KB), read").arg(snapshot_kb), ms, mb,
               read_ok, answer);
    over += read_ok && ms <= GOAL_SECONDS * 1000 && mb <= GOAL_MB ? 0 : 1;
    const bool store_ok = measure(
        [&]() -> QString {
            // Has to parse the text again because the earlier result was lost with its process.
            // The figures of this line therefore cover reading as well as storing.
            const std::optional<Document> payload = parse_json_document(snapshot);
            if (!payload)
                return QStringLiteral("refused");
            // SQLite keeps this database in memory only, so no file is left behind and its content
            // counts towards the child's peak.
            SqliteStore store(QStringLiteral(":memory:"));
            StorePayloadOptions options;
            options.yield_between = false;
            const ServiceResult result = SqliteSyncService::store_backup_payload(store, *payload, options);
            // Reading the student back from the store shows in the answer how many of its fields
            // came through, beside the number of documents stored.
            return result.ok ? QStringLiteral("%1 stored, %2 fields read back")
                                   .arg(store.documents(QStringLiteral("students"))->size())
                                   .arg(store.documents(QStringLiteral("students"))->front().size())
                             : result.message;
        },
        ms, mb, answer);
    print_line(QStringLiteral("JSON of 100,000 keys in one object, stored as a snapshot"), ms, mb, store_ok,
               answer);
    over += store_ok && ms <= GOAL_SECONDS * 1000 && mb <= GOAL_MB ? 0 : 1;
    std::printf("  %d of the lines above miss the goal\n", over);
    // Missed goals show only in the printed tally; the exit status stays 0 for them.
    return 0;
}
