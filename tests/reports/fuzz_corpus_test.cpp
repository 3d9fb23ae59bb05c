// Every fuzz target runs over its seed corpus as an ordinary test, so a
// target that stops compiling or crashes on its seeds fails the suite.
#define TESMORA_FUZZ_CORPUS_TEST
#include "../fuzz/backup_payload_fuzz.cpp"
#include "../fuzz/center_import_fuzz.cpp"
#include "../fuzz/grade_import_fuzz.cpp"
#include "../fuzz/json_reader_fuzz.cpp"
#include "../fuzz/query_matcher_fuzz.cpp"
#include "../fuzz/quick_entry_fuzz.cpp"
#include "../fuzz/student_import_fuzz.cpp"
#include "../fuzz/workbook_reader_fuzz.cpp"
#include "config/source_dir.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Folder names under the corpus must equal the target names, as each target looks up its seeds by
// its own name.
TEST(FuzzCorpus, EveryTargetTakesEverySeed) {
    const QDir corpus(QStringLiteral(TESMORA_SOURCE_DIR "/fuzz/corpus"));
    const QStringList folders = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The count catches a seed folder that no target claims, while the check for files below
    // catches a target whose folder is missing or empty.
    ASSERT_EQ(size_t(folders.size()), fuzz_targets().size()) << "each target has its seed folder";
    for (const auto& [name, target] : fuzz_targets()) {
        const QDir seeds(corpus.filePath(QString::fromStdString(name)));
        const QStringList files = seeds.entryList(QDir::Files);
        EXPECT_FALSE(files.isEmpty()) << name;
        for (const QString& file : files) {
            QFile input(seeds.filePath(file));
            ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << name << "/" << file.toStdString();
            const QByteArray bytes = input.readAll();
            // A fuzz target returns 0 for input it has dealt with, refused input included. The
            // bytes stay owned by the QByteArray for the length of the call.
            EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0)
                << name << "/" << file.toStdString();
        }
    }
}

TEST(FuzzCorpus, WorkbookSeedsReachTheDtdAndNumberFormatChecks) {
    // Each target that reads workbooks starts from a part with a DTD and
    // from one long number format named by thousands of styles.
    for (const char* target : {"workbook_reader", "student_import", "center_import", "grade_import"}) {
        // Both flags gather over the whole folder, so one seed may supply the DTD and another the
        // long format.
        const QDir seeds(QStringLiteral(TESMORA_SOURCE_DIR "/fuzz/corpus/") + QString::fromUtf8(target));
        bool dtd = false;
        bool long_format = false;
        for (const QString& file : seeds.entryList({QStringLiteral("*.xlsx")}, QDir::Files)) {
            const QString path = seeds.filePath(file);
            try {
                (void)WorkbookReader(path).sheets();
            } catch (const ValidationError& e) {
                // Only a refusal that names the DTD counts. A seed refused for another reason
                // leaves the flag as it was, and the loop goes on.
                dtd = dtd || e.message().contains(QStringLiteral("khai báo DTD"));
            }
            // The parts are read straight from the archive, so a seed that WorkbookReader refused
            // is still inspected. The long format and the 1000 or more style records must sit in
            // the same styles part.
            for (const ArchiveEntry& entry : read_xlsx_archive(path)) {
                static const QRegularExpression code(QStringLiteral("formatCode=\"[^\"]{255,}\""));
                long_format =
                    long_format || (entry.name.endsWith(u"styles.xml") && entry.data.count("<xf ") >= 1000 &&
                                    code.match(QString::fromUtf8(entry.data)).hasMatch());
            }
        }
        EXPECT_TRUE(dtd) << target;
        EXPECT_TRUE(long_format) << target;
    }
}

}  // namespace

#undef TESMORA_FUZZ_CORPUS_TEST
