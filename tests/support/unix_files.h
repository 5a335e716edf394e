#pragma once

// What only Unix file systems have: named pipes, and a root who reads every folder. The cases that need
// them run on Linux only (tests/CMakeLists.txt); elsewhere this still compiles.

#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ulvek::test {

inline void makeFifo(const QString& path)
{
#ifdef Q_OS_UNIX
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << std::strerror(errno);
#else
    FAIL() << "no named pipes on this system: " << path.toStdString();
#endif
}

inline bool runsAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace ulvek::test
