/*
 * Runs the logging module against a temporary program folder, a fixed clock and a known time zone,
 * so that whole files can be compared with literal text. Two outputs are read back:
 * logs/tesmora.log, written through Qt's message macros once setup_logging has run, and
 * logs/startup.log, the trail that write_crash_log and the exception reporting append to without
 * that setup. Exceptions are recorded at once, but the presenter is called only when the main
 * thread processes events. The folder, clock and presenter are process-wide settings, so the
 * fixture clears them after each test.
 */
#include "diagnostics/logging.h"
#include "config/settings.h"
#include "core/clock.h"
#include "diagnostics/crash_log.h"
#include "support/file_text.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <thread>

namespace {

// 2026-05-01 10:20:30 UTC
constexpr qint64 FIXED_MS = 1777630830000;

class LoggingTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        // The C library may keep using the earlier zone until tzset rereads TZ. Doing both for
        // each test also undoes the zone that LocalTimeIsWritten leaves behind.
        qputenv("TZ", "UTC");
        tzset();
        set_base_dir_override(program_dir());
        set_clock_source([] { return FIXED_MS; });
    }
    void TearDown() override {
        // Logging stops while the program folder is still the test's own; the overrides are
        // cleared after that, and the base class comes last.
        shutdown_logging();
        set_system_error_presenter({});
        set_clock_source({});
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }
    QString log_text() const { return read_text(program_dir() + QStringLiteral("/logs/tesmora.log")); }
    QString trail_text() const { return read_text(program_dir() + QStringLiteral("/logs/startup.log")); }
};

// At the default level the file gets info and above, while stdout gets just the warning and the
// error. A record without a category is written under "tesmora", the same name as lc_app.
TEST_F(LoggingTest, LinesHaveTheDocumentedFormat) {
    setup_logging();
    testing::internal::CaptureStdout();
    qCInfo(lc_config, "Loaded %s", "tesmora_config.json");
    qInfo("plain record");
    qCDebug(lc_config, "below the level");
    qCWarning(lc_sync).noquote() << "Dữ liệu cũ";
    qCCritical(lc_app, "failed");
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(log_text(),
              QStringLiteral("2026-05-01 10:20:30 [INFO] tesmora.config: Loaded tesmora_config.json\n"
                             "2026-05-01 10:20:30 [INFO] tesmora: plain record\n"
                             "2026-05-01 10:20:30 [WARNING] tesmora.sync: Dữ liệu cũ\n"
                             "2026-05-01 10:20:30 [ERROR] tesmora: failed\n"));
    EXPECT_EQ(QString::fromStdString(out),
              QStringLiteral("2026-05-01 10:20:30 [WARNING] tesmora.sync: Dữ liệu cũ\n"
                             "2026-05-01 10:20:30 [ERROR] tesmora: failed\n"));
}

// The zone is seven hours ahead of UTC, so 10:20:30 becomes 17:20:30. LogLevel::Critical prints as
// CRITICAL, whereas qCCritical records are written as ERROR.
TEST_F(LoggingTest, LocalTimeIsWritten) {
    qputenv("TZ", "Asia/Ho_Chi_Minh");
    tzset();
    EXPECT_EQ(format_log_line(FIXED_MS, LogLevel::Critical, QStringLiteral("tesmora"), QStringLiteral("x")),
              QStringLiteral("2026-05-01 17:20:30 [CRITICAL] tesmora: x"));
}

// A second output added by the second call would write "once" twice, so the exact comparison also
// guards against duplicate lines.
TEST_F(LoggingTest, SecondSetupChangesOnlyTheLevel) {
    setup_logging();
    setup_logging(LogLevel::Debug);
    qCInfo(lc_config, "once");
    qCDebug(lc_config, "debug now visible");
    EXPECT_EQ(log_text(), QStringLiteral("2026-05-01 10:20:30 [INFO] tesmora.config: once\n"
                                         "2026-05-01 10:20:30 [DEBUG] tesmora.config: debug now visible\n"));
    EXPECT_EQ(log_level(), LogLevel::Debug);
}

TEST_F(LoggingTest, LogFileIsAppendedTo) {
    QDir().mkpath(program_dir() + QStringLiteral("/logs"));
    QFile f(program_dir() + QStringLiteral("/logs/tesmora.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier run\n");
    f.close();
    setup_logging();
    qCInfo(lc_app, "next run");
    EXPECT_EQ(log_text(), QStringLiteral("earlier run\n2026-05-01 10:20:30 [INFO] tesmora: next run\n"));
}

// A line break is added when the entry has none at its end: the second entry brings its own and
// gets no other, and the break inside "two\nlines" is kept. The first write also creates the logs
// folder.
TEST_F(LoggingTest, TrailEntriesAreAppendedWithOneLineBreak) {
    EXPECT_FALSE(QFileInfo::exists(program_dir() + QStringLiteral("/logs")));
    const QString path = write_crash_log(QStringLiteral("Tesmora startup"));
    EXPECT_EQ(path, program_dir() + QStringLiteral("/logs/startup.log"));
    write_crash_log(QStringLiteral("Enter local mode: không có mạng\n"));
    write_crash_log(QStringLiteral("two\nlines"));
    EXPECT_EQ(trail_text(), QStringLiteral("Tesmora startup\nEnter local mode: không có mạng\ntwo\nlines\n"));
}

TEST_F(LoggingTest, TrailEntriesBeforeTheProgramFolderIsKnownLandInItsTrail) {
    const QString beside_executable = QDir::current().filePath(QStringLiteral("logs/startup.log"));
    // The working directory may already hold such a file, so the test compares before and after
    // instead of demanding that it is absent.
    const bool existed = QFileInfo::exists(beside_executable);
    // With no folder known, entries are held back. Once the program folder is set, they must come
    // out ahead of the third entry and in their original order.
    set_logs_folder({});

    write_crash_log(QStringLiteral("Tesmora startup"));
    write_crash_log(QStringLiteral("Bundle verify failed: x"));
    EXPECT_FALSE(QFileInfo::exists(program_dir() + QStringLiteral("/logs/startup.log")));

    set_base_dir_override(program_dir());
    write_crash_log(QStringLiteral("Enter local mode: không có mạng"));
    EXPECT_EQ(trail_text(),
              QStringLiteral("Tesmora startup\nBundle verify failed: x\nEnter local mode: không có mạng\n"));
    EXPECT_EQ(QFileInfo::exists(beside_executable), existed);
}

// A type inside the unnamed namespace shows that descriptions carry the full readable type name,
// qualifier included.
struct SampleFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Presenter calls, counted on the main thread only.
int presented = 0;
// Not reset between tests, so a single call on the wrong thread stays visible.
bool presented_off_main_thread = false;

void count_presentation() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        presented_off_main_thread = true;
    ++presented;
}

TEST_F(LoggingTest, WorkerExceptionReachesTrailLogAndMainThreadPresenter) {
    setup_logging();
    presented = 0;
    set_system_error_presenter(count_presentation);
    // The exception must be caught inside run_reporting_exceptions, because one that leaves a
    // std::thread function ends the process.
    std::thread worker([] { run_reporting_exceptions([] { throw SampleFault("disk full"); }); });
    worker.join();

    const QString description = QStringLiteral("(anonymous namespace)::SampleFault: disk full");
    EXPECT_EQ(trail_text(), description + u'\n');
    EXPECT_EQ(log_text(), QStringLiteral("2026-05-01 10:20:30 [ERROR] tesmora: Unhandled exception:\n") +
                              description + u'\n');
    EXPECT_EQ(presented, 0);  // not before the event loop runs
    // Delivers the call that the worker queued for the main thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(presented, 1);
    EXPECT_FALSE(presented_off_main_thread);
}

// Standard exceptions are described as type and text, other thrown values by type alone, as 42
// gives "int". "Slot 'on_save' not found" is recorded without being presented, while "Slot
// missing" is still presented, so starting with "Slot" is not enough.
TEST_F(LoggingTest, ExceptionsAreDescribedAndMissingSlotsOnlyRecorded) {
    struct Case {
        std::exception_ptr error;
        QString description;
        int presentations;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::logic_error("bad state")), "std::logic_error: bad state", 1},
        {std::make_exception_ptr(42), "int", 1},
        {std::make_exception_ptr(std::runtime_error("Slot 'on_save' not found")),
         "std::runtime_error: Slot 'on_save' not found", 0},
        {std::make_exception_ptr(std::runtime_error("Slot missing")), "std::runtime_error: Slot missing", 1},
    };
    set_system_error_presenter(count_presentation);
    // The rows share one trail file, so the expected text grows with each of them.
    QString expected_trail;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        EXPECT_EQ(describe_exception(c.error), c.description);
        presented = 0;
        log_unhandled_exception(c.error);
        QCoreApplication::processEvents();
        EXPECT_EQ(presented, c.presentations);
        expected_trail += c.description + u'\n';
    }
    EXPECT_EQ(trail_text(), expected_trail);
}

// An exception must not pass through Qt's event loop, so a presenter that throws is caught around
// its call. The trail keeps the first error and gains no entry for "no screen".
TEST_F(LoggingTest, FailingPresenterIsSwallowed) {
    set_system_error_presenter([] { throw std::runtime_error("no screen"); });
    log_unhandled_exception(std::make_exception_ptr(std::runtime_error("first")));
    EXPECT_NO_THROW(QCoreApplication::processEvents());
    EXPECT_EQ(trail_text(), QStringLiteral("std::runtime_error: first\n"));
}

TEST_F(LoggingTest, TerminateRecordsTheEscapedExceptionBeforeAborting) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this test's program folder
    // The hooks are installed in the child process alone, so the test runner keeps its own
    // handlers. The empty pattern accepts whatever the child prints; the proof is the trail file
    // it leaves behind.
    EXPECT_DEATH(
        {
            install_exception_hooks();
            std::thread([] { throw std::runtime_error("escaped the thread"); }).join();
        },
        "");
    EXPECT_EQ(trail_text(), QStringLiteral("std::runtime_error: escaped the thread\n"));
}

}  // namespace
