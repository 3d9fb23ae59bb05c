#pragma once

// A fuzz target is one function over bytes. Built for the fuzzer it is the
// libFuzzer entry point; built into the test suite (with
// TESMORA_FUZZ_CORPUS_TEST) it registers under its name, so that a test runs
// every input of fuzz/corpus/<name>/ through it and no target can stop
// compiling unseen.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#ifdef TESMORA_FUZZ_CORPUS_TEST
#include <map>
#include <string>

using FuzzTargetFunction = int (*)(const uint8_t*, size_t);

inline std::map<std::string, FuzzTargetFunction>& fuzz_targets() {
    static std::map<std::string, FuzzTargetFunction> targets;
    return targets;
}

inline bool register_fuzz_target(const char* name, FuzzTargetFunction function) {
    fuzz_targets()[name] = function;
    return true;
}

#define TESMORA_FUZZ_TARGET(name)                                    \
    static int fuzz_target_##name(const uint8_t* data, size_t size); \
    [[maybe_unused]] static const bool fuzz_registered_##name =      \
        register_fuzz_target(#name, &fuzz_target_##name);            \
    static int fuzz_target_##name(const uint8_t* data, size_t size)
#else
#include <QtGlobal>

// The code under test logs what it refuses or stores; at thousands of inputs
// a second that would bury the fuzzer's own output. A fatal message still
// aborts after the handler.
inline void fuzz_quiet_messages(QtMsgType, const QMessageLogContext&, const QString&) {}
[[maybe_unused]] inline const QtMessageHandler fuzz_previous_message_handler =
    qInstallMessageHandler(&fuzz_quiet_messages);

#define TESMORA_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

// The input written to a file of the given name in a folder that lives as
// long as the process; empty when it cannot be written.
inline QString fuzz_input_file(const char* name, const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}
