#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the program's log records while it exists, so a test can check
// that a failure was written to the log.
class LogCapture {
public:
    struct Record {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture() {
        current() = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every record as "category: message", in the order written.
    QStringList lines() const {
        QMutexLocker lock(&_mutex);
        QStringList out;
        for (const Record& r : _records)
            out << r.category + u": " + r.message;
        return out;
    }

    // True when a record of that type holds the text.
    bool has(QtMsgType type, const QString& text) const {
        QMutexLocker lock(&_mutex);
        for (const Record& r : _records)
            if (r.type == type && r.message.contains(text))
                return true;
        return false;
    }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogCapture* self = current()) {
            QMutexLocker lock(&self->_mutex);
            self->_records.push_back({type, QString::fromUtf8(context.category), message});
        }
    }

    mutable QMutex _mutex;
    QList<Record> _records;
    QtMessageHandler _previous = nullptr;
};
