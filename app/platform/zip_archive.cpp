/*
 * Reads and writes ZIP archives through libzip and turns its error codes into exceptions. Reading
 * lists the entries once, when the archive is opened, and then streams one entry at a time into a
 * file while checking the byte count against the declared size. Writing only queues entries:
 * libzip reads and compresses the source files when commit closes the archive, and sends the
 * result through a callback target that fills a temporary file and puts it in place. A writer
 * whose handle is still set when it is destroyed discards the queued work.
 */
#include "platform/zip_archive.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zip.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ulvek {

namespace {

// Large enough that reading and writing cost little per call, small enough to keep memory flat.
constexpr qint64 chunkBytes = 1 << 20;
constexpr zip_uint32_t regularFileType = 0100000; // S_IFREG
// Deflate's usual level: as fast as the command-line tools, and libzip's own default (9) is much slower
// for little gain on documents that are mostly compressed already.
constexpr zip_uint32_t compressionLevel = 6;

// Gives libzip's text for a bare code, for when there is no archive handle to ask. The text is
// copied into a string before zip_error_fini, which may free the memory behind the pointer.
std::string codeText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Separates trouble with the disk, the path or memory from trouble with the content. The codes
// listed become ArchiveError::Kind::io when an archive is opened; all others, such as
// ZIP_ER_NOZIP, become notAnArchive.
bool isFileSystemCode(int code)
{
    switch (code) {
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_MEMORY:
        return true;
    default:
        return false;
    }
}

// libzip reads file names as UTF-8 on Windows and as the local encoding elsewhere.
QByteArray zipFileName(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Asks the system to put on disk what it has already been given. Qt's own write buffer is out of
// its reach, so the caller must flush the QFile first, or the last bytes may miss the sync.
void makeDurable(QFile& file)
{
#ifdef Q_OS_WIN
    const int failed = ::_commit(file.handle());
#else
    const int failed = ::fsync(file.handle());
#endif
    if (failed != 0)
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                     .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
}

// Where a new archive is written: a file beside the destination, made durable and moved over it when
// libzip commits. Writing through this instead of libzip's own file target keeps the temporary name and
// the flush in our hands (libzip's names come from the crypto library's random source, whose per-thread
// state outlives the thread pool at exit).
class ArchiveTarget {
public:
    explicit ArchiveTarget(QString path) : path_(std::move(path)) { zip_error_init(&error_); }
    ~ArchiveTarget() { zip_error_fini(&error_); }

    // libzip calls this for each step, with the ArchiveTarget as state. A write runs as begin,
    // then writes and seeks, then commit or rollback; file_ is set only between those two ends,
    // and the write commands fail with ZIP_ER_INTERNAL outside them.
    static zip_int64_t call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<ArchiveTarget*>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            // This announces the full command set of a writable source, so open, read, seek and
            // tell need an answer below even though there is nothing to read.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // A new archive every time: nothing is read from the destination.
            return self->fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            // libzip sends this when the last reference to the source goes. Once the source
            // exists, nobody else may delete the target.
            delete self;
            return 0;
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_BEGIN_WRITE:
            return self->begin();
        case ZIP_SOURCE_WRITE:
            return self->write(static_cast<const char*>(data), length);
        case ZIP_SOURCE_SEEK_WRITE:
            return self->seek(data, length);
        case ZIP_SOURCE_TELL_WRITE:
            return self->file_ ? self->file_->file().pos() : self->fail(ZIP_ER_INTERNAL, 0);
        case ZIP_SOURCE_COMMIT_WRITE:
            return self->commit();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            self->file_.reset(); // removes the temporary file
            return 0;
        case ZIP_SOURCE_REMOVE:
            // libzip writes no empty archive: closing one without entries removes the file at the
            // destination instead. A file that is not there is no error here.
            QFile::remove(self->path_);
            return 0;
        default:
            return self->fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

private:
    // Keeps the failure in error_ and returns the -1 that libzip takes as failure; libzip then
    // fetches the details with ZIP_SOURCE_ERROR. A system value of 0 means that no errno belongs
    // to it.
    zip_int64_t fail(int code, int system)
    {
        zip_error_set(&error_, code, system);
        return -1;
    }
    zip_int64_t begin()
    {
        try {
            file_ = std::make_unique<ReplacementFile>(path_, path_ + QLatin1Char('.'));
        } catch (const std::exception&) {
            // errno can be 0 when the exception did not come from a system call; EIO then stands
            // in, so the error still carries a system reason.
            return fail(ZIP_ER_TMPOPEN, errno ? errno : EIO);
        }
        return 0;
    }
    zip_int64_t write(const char* data, zip_uint64_t length)
    {
        if (!file_)
            return fail(ZIP_ER_INTERNAL, 0);
        const qint64 written = file_->file().write(data, qint64(length));
        // Anything but the full length counts as failure, a short count as much as -1.
        return written == qint64(length) ? written : fail(ZIP_ER_WRITE, errno ? errno : EIO);
    }
    zip_int64_t seek(void* data, zip_uint64_t length)
    {
        if (!file_)
            return fail(ZIP_ER_INTERNAL, 0);
        QFile& file = file_->file();
        // libzip packs the offset and its origin into data. The helper turns them into an absolute
        // position and refuses one outside the file; it fills error_ itself, so a plain -1 is
        // enough below.
        const zip_int64_t offset =
            zip_source_seek_compute_offset(zip_uint64_t(file.pos()), zip_uint64_t(file.size()), data, length, &error_);
        if (offset < 0)
            return -1;
        return file.seek(offset) ? 0 : fail(ZIP_ER_SEEK, errno ? errno : EIO);
    }
    zip_int64_t commit()
    {
        if (!file_)
            return fail(ZIP_ER_INTERNAL, 0);
        try {
            // The finished archive gets mode 0644: its owner may write, everyone may read.
            file_->commit(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther);
        } catch (const std::exception&) {
            file_.reset();
            return fail(ZIP_ER_WRITE, errno ? errno : EIO);
        }
        file_.reset();
        return 0;
    }

    QString path_;
    zip_error_t error_;
    std::unique_ptr<ReplacementFile> file_;
};

} // namespace

ZipReader::ZipReader(const QString& path) : path_(path)
{
    int code = ZIP_ER_OK;
    archive_ = zip_open(zipFileName(path).constData(), ZIP_RDONLY, &code);
    if (!archive_)
        throw ArchiveError(isFileSystemCode(code) ? ArchiveError::Kind::io : ArchiveError::Kind::notAnArchive,
                           "Cannot read " + path.toStdString() + " as a ZIP archive: " + codeText(code));
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    // A negative count would turn into a huge size here. Held at 0 it reserves nothing, and the
    // loop does not run.
    entries_.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // With ZIP_FL_ENC_GUESS libzip converts names to UTF-8 from the encoding it detects, which
        // fromUtf8 below relies on. One entry without a readable name refuses the whole archive.
        if (zip_stat_index(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            // The reason is copied first, because the discard frees the archive that holds it. The
            // handle must be released here: a destructor does not run for an object whose
            // constructor throws.
            const std::string reason = zip_strerror(archive_);
            zip_discard(archive_);
            archive_ = nullptr;
            throw ArchiveError(ArchiveError::Kind::notAnArchive,
                               "Cannot read entry " + std::to_string(i) + " of " + path.toStdString() + ": " + reason);
        }
        // A size the archive does not state is stored as 0, and extract takes that as the declared
        // length, so such an entry passes only when it is empty.
        entries_.push_back(
            {quint64(i), QString::fromUtf8(stat.name), (stat.valid & ZIP_STAT_SIZE) ? quint64(stat.size) : 0});
    }
}

ZipReader::~ZipReader()
{
    if (archive_)
        zip_discard(archive_);
}

std::optional<ZipReader::Entry> ZipReader::find(const QString& name) const
{
    for (const Entry& entry : entries_)
        if (entry.name == name)
            return entry;
    return std::nullopt;
}

void ZipReader::extract(const Entry& entry, const QString& path) const
{
    const std::string where = "entry \"" + entry.name.toStdString() + "\" of " + path_.toStdString();
    // The entry is opened by index, so of two entries with one name the one passed in is read. The
    // index means something only for the reader it came from.
    zip_file_t* data = zip_fopen_index(archive_, entry.index, 0);
    if (!data)
        throw ArchiveError(ArchiveError::Kind::damagedEntry, "Cannot read " + where + ": " + zip_strerror(archive_));
    // Closes the entry on every way out, including the throws of the two lambdas below.
    struct Closer {
        zip_file_t* data;
        ~Closer() { zip_fclose(data); }
    } closer{data};

    QFile file(path);
    // Both lambdas remove the partial file before they throw. The reason is passed in as finished
    // text because close and remove can reset the file's own error.
    const auto failWrite = [&](const QString& why) {
        file.close();
        file.remove();
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, why).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failWrite(file.errorString());
    const auto failRead = [&](const std::string& why) {
        file.close();
        file.remove();
        throw ArchiveError(ArchiveError::Kind::damagedEntry, "Cannot read " + where + ": " + why);
    };

    std::unique_ptr<char[]> buffer(new char[chunkBytes]);
    quint64 total = 0;
    for (;;) {
        // One byte more than declared is asked for at the end, so data that runs on is noticed.
        const quint64 left = entry.size - std::min(total, entry.size);
        // For 1,500,000 declared bytes and full reads, the first request is 1,048,576, the second
        // 451,424 + 1 and the last 1, which returns 0 and ends the loop. Reading to that end also
        // lets libzip compare the checksum.
        const zip_uint64_t want = zip_uint64_t(std::min<quint64>(quint64(chunkBytes), left + 1));
        const zip_int64_t got = zip_fread(data, buffer.get(), want);
        if (got < 0)
            failRead(zip_file_strerror(data));
        if (got == 0)
            break;
        total += quint64(got);
        // The check comes before the write, so a chunk that runs past the declared size never
        // reaches the file.
        if (total > entry.size)
            failRead("the data is longer than the archive says");
        if (!writeWhole(file, buffer.get(), got))
            failWrite(file.errorString());
    }
    if (total != entry.size)
        failRead("the data is shorter than the archive says");
    if (!file.flush())
        failWrite(file.errorString());
    try {
        makeDurable(file);
    } catch (const std::exception& error) {
        failWrite(QString::fromLocal8Bit(error.what()));
    }
    file.close();
}

ZipWriter::ZipWriter(const QString& path) : path_(path)
{
    zip_error_t error;
    zip_error_init(&error);
    // Ownership moves in steps: the target is ours until the source exists, the source is ours
    // until the archive opens, and then the archive holds both. Each failure branch therefore
    // frees only the outermost one.
    auto* target = new ArchiveTarget(path);
    zip_source_t* source = zip_source_function_create(ArchiveTarget::call, target, &error);
    if (!source) {
        delete target;
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError(ArchiveError::Kind::io, "Cannot write " + path.toStdString() + ": " + reason);
    }
    archive_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive_) {
        zip_source_free(source); // frees the target too
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError(ArchiveError::Kind::io, "Cannot write " + path.toStdString() + ": " + reason);
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter()
{
    if (archive_)
        zip_discard(archive_);
}

bool ZipWriter::addFile(const QString& entryName, const QString& sourcePath, int unixPermissions)
{
    // Only plain files: reading a pipe or a device could block the archive for ever.
    if (!QFileInfo(sourcePath).isFile())
        return false;
    const auto fail = [&](const std::string& why) {
        throw ArchiveError(ArchiveError::Kind::io,
                           "Cannot add " + sourcePath.toStdString() + " to " + path_.toStdString() + ": " + why);
    };
    // Start 0 and length -1 take the whole file. Its content is read during commit, so the file
    // must stay in place until then.
    zip_source_t* source = zip_source_file(archive_, zipFileName(sourcePath).constData(), 0, -1);
    if (!source) {
        // The file can vanish between the first check and the call above. Looking again tells that
        // case, which only skips the entry, from a real failure, which throws.
        if (!QFileInfo(sourcePath).isFile())
            return false;
        fail(zip_strerror(archive_));
    }
    // Without ZIP_FL_OVERWRITE a name that is already in the archive makes this fail instead of
    // replacing the earlier entry.
    const zip_int64_t index = zip_file_add(archive_, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Only a successful add hands the source to the archive; after a failed one it is still
        // ours to free.
        zip_source_free(source);
        fail(zip_strerror(archive_));
    }
    const zip_uint64_t added = zip_uint64_t(index);
    // The Unix mode sits in the upper 16 bits of the external attributes: permissions 0644 become
    // 0100644 there, or 0x81A40000 after the shift.
    if (zip_set_file_compression(archive_, added, ZIP_CM_DEFLATE, compressionLevel) != 0 ||
        zip_file_set_external_attributes(archive_, added, 0, ZIP_OPSYS_UNIX,
                                         (regularFileType | zip_uint32_t(unixPermissions)) << 16) != 0)
        fail(zip_strerror(archive_));
    return true;
}

void ZipWriter::commit()
{
    // zip_close frees the archive only when it succeeds. After a failure the handle is still
    // valid, so the reason can be read before the discard. archive_ ends as null both ways, which
    // keeps the destructor from freeing it twice and leaves the writer with no further use.
    if (zip_close(archive_) != 0) {
        const std::string reason = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        throw ArchiveError(ArchiveError::Kind::io, "Cannot write " + path_.toStdString() + ": " + reason);
    }
    archive_ = nullptr;
}

} // namespace ulvek
