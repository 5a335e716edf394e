#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct zip;

namespace ulvek {

// The ZIP reader refused an archive or an entry, or the ZIP writer failed. The message names the
// archive or the entry and gives the reader's reason.
class ArchiveError : public std::runtime_error {
public:
    enum class Kind {
        notAnArchive, // the file is no ZIP archive the reader can read
        damagedEntry, // an entry's data does not match its checksum or its declared size, or cannot be read
        io,           // the file system failed (the archive cannot be opened, written or renamed)
    };
    ArchiveError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) { }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Reads a ZIP archive straight from its file; entries are streamed, never held whole.
class ZipReader {
public:
    struct Entry {
        quint64 index = 0;
        QString name;     // as stored, decoded to Unicode
        quint64 size = 0; // the uncompressed size the archive declares
    };

    // Throws ArchiveError: notAnArchive when the reader refuses the file, io when it cannot be opened.
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Every entry, in archive order.
    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry whose stored name is exactly the given one.
    std::optional<Entry> find(const QString& name) const;

    // Writes the entry's data into a new file at the path, in chunks, and makes it durable. Fails with
    // ArchiveError (damagedEntry) when the data is damaged or longer than declared, or with
    // std::runtime_error when the file cannot be written; a failed file is removed again.
    void extract(const Entry& entry, const QString& path) const;

private:
    QString path_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
};

// Writes a new ZIP archive whose entries are read from files only when the archive is written, so no
// entry is held whole in memory. The archive appears at its path only when commit succeeds: it is
// written to a temporary file beside it and renamed into place.
class ZipWriter {
public:
    // Throws ArchiveError (io) when the archive cannot be started.
    explicit ZipWriter(const QString& path);
    ~ZipWriter(); // without commit, nothing is written
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the file as a Deflate entry with the given Unix permissions; its content is read when the
    // archive is committed. False (and no entry) when there is no longer a plain file at the path;
    // throws ArchiveError otherwise.
    bool addFile(const QString& entryName, const QString& sourcePath, int unixPermissions);

    // Compresses every entry and puts the archive in place. Throws ArchiveError.
    void commit();

private:
    QString path_;
    zip* archive_ = nullptr;
};

} // namespace ulvek
