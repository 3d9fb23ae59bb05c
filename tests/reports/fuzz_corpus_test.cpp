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

#include <gtest/gtest.h>

namespace {

TEST(FuzzCorpus, EveryTargetTakesEverySeed) {
    const QDir corpus(QStringLiteral(TESMORA_SOURCE_DIR "/fuzz/corpus"));
    const QStringList folders = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(size_t(folders.size()), fuzz_targets().size()) << "each target has its seed folder";
    for (const auto& [name, target] : fuzz_targets()) {
        const QDir seeds(corpus.filePath(QString::fromStdString(name)));
        const QStringList files = seeds.entryList(QDir::Files);
        EXPECT_FALSE(files.isEmpty()) << name;
        for (const QString& file : files) {
            QFile input(seeds.filePath(file));
            ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << name << "/" << file.toStdString();
            const QByteArray bytes = input.readAll();
            EXPECT_EQ(target(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0)
                << name << "/" << file.toStdString();
        }
    }
}

}  // namespace

#undef TESMORA_FUZZ_CORPUS_TEST
