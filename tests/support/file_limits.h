#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

// The file system's limits as a user meets them: a full disk, a folder nothing may be written in. Only
// Linux gives a test these; elsewhere they do nothing, and the cases that need them run on Linux alone.

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ulvek::test {

#ifdef Q_OS_LINUX

// Sets or clears the immutable flag of a file or folder: nothing may then write, rename, replace or delete
// it (or, for a folder, add or remove entries), not even root. False where the file system has no such
// flag or the process may not set it.
inline bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Makes a folder refuse new, renamed and deleted entries, even for root (through the immutable flag),
// for as long as this lives.
class FrozenFolder {
public:
    explicit FrozenFolder(QString path) : path_(std::move(path))
    {
        if (setImmutable(path_, true))
            how_ = How::Immutable;
        else if (::geteuid() != 0 && QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            how_ = How::ReadOnly;
    }
    ~FrozenFolder()
    {
        if (how_ == How::Immutable)
            setImmutable(path_, false);
        else if (how_ == How::ReadOnly)
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;

    bool frozen() const { return how_ != How::No; }

private:
    enum class How { No, Immutable, ReadOnly };

    QString path_;
    How how_ = How::No;
};

// Makes a file refuse to be written or replaced, as a file that another program holds open does on
// Windows: immutable where the flag can be set, else read-only (which binds everyone but root).
class HeldFile {
public:
    explicit HeldFile(QString path) : path_(std::move(path))
    {
        if (setImmutable(path_, true))
            how_ = How::Immutable;
        else if (::geteuid() != 0 && QFile::setPermissions(path_, QFileDevice::ReadOwner))
            how_ = How::ReadOnly;
    }
    ~HeldFile()
    {
        if (how_ == How::Immutable)
            setImmutable(path_, false);
        else if (how_ == How::ReadOnly)
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return how_ != How::No; }

private:
    enum class How { No, Immutable, ReadOnly };

    QString path_;
    How how_ = How::No;
};

// Caps the size of any file the process writes, as a full disk would, for as long as this lives.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = old_;
        capped.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

#else
class FrozenFolder {
public:
    explicit FrozenFolder(QString) { }
    bool frozen() const { return false; }
};

class HeldFile {
public:
    explicit HeldFile(QString) { }
    bool held() const { return false; }
};

class FileSizeCap {
public:
    explicit FileSizeCap(qint64) { }
};
#endif

} // namespace ulvek::test
