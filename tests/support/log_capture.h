/*
 * Keeps Qt's log messages in memory for a test by swapping in its own process-wide message handler
 * and putting the earlier one back at the end. The handler is static and finds the object through
 * one shared pointer, so captures must not overlap.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ulvek::test {

// Collects every log line written while it lives, of any category and level.
class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::handle)) { current = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;

    QStringList startingWith(const QString& start) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(start))
                found << line;
        return found;
    }
    bool has(const QString& start) const { return !startingWith(start).isEmpty(); }

private:
    // The text is kept without its level or category and is not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (current)
            current->lines << message;
    }
    static inline LogCapture* current = nullptr;
    QtMessageHandler previous_;
};

} // namespace ulvek::test
