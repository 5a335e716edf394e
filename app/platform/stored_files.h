#pragma once

#include <QByteArray>
#include <QFuture>
#include <QIODevice>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ulvek {

// A file the user chose: its name as the picker gives it, and its whole content.
struct PickedFile {
    QString name;
    QByteArray bytes;
};

// A stored file being written piece by piece under a temporary name beside it. It takes its own name
// only when committed whole; dropped uncommitted, it is removed and leaves nothing behind.
class IncomingFile {
public:
    virtual ~IncomingFile() = default;
    virtual QIODevice& device() = 0;
    // Makes the content durable and moves it over any file of that name.
    virtual QFuture<void> commit() = 0;
};

// The attached files, by plain file name; nothing outside reaches them by path.
class StoredFiles {
public:
    virtual ~StoredFiles() = default;

    // Creates the folder when missing, then writes the whole file.
    virtual QFuture<void> write(const QString& name, const QByteArray& bytes) = 0;
    // Creates the folder when missing and a file to write the content into; throws when it cannot.
    virtual std::unique_ptr<IncomingFile> incoming(const QString& name) = 0;
    // The whole content, or nothing when the file does not exist. A link or anything else that is not a
    // plain file is an error, as is a read that fails or falls short.
    virtual QFuture<std::optional<QByteArray>> read(const QString& name) = 0;
    // The plain files directly in the folder, links and other kinds left out; none when there is no
    // folder, an error when the folder cannot be listed.
    virtual QFuture<std::vector<QString>> names() = 0;
    // Deletes the file; a missing file is no error.
    virtual QFuture<void> remove(const QString& name) = 0;
    // Shows the file to the user: opens it with its program, or only shows it in the file manager when
    // it could run as a program. False when there is no such file.
    virtual QFuture<bool> open(const QString& name) = 0;
};

// How files are shown to the user; replaceable so tests can watch what would be opened.
struct FileShell {
    // Opens a file:// address with the program registered for its type; gives whether that worked.
    std::function<bool(const QUrl&)> openUrl;
    // Shows the file selected in the file manager without running it.
    std::function<void(const QString& path)> showInFileManager;

    static FileShell standard();
};

class FolderFiles : public StoredFiles {
public:
    // The folder is asked for when needed, not made in advance.
    explicit FolderFiles(std::function<QString()> folder, FileShell shell = FileShell::standard());

    // The folder joined with the name's last component (a backslash counts as a slash). Throws
    // ArgumentError ("fileName", "not a stored file") for the empty name, ".", ".." or a name holding NUL.
    QString pathOf(const QString& name) const;

    QFuture<void> write(const QString& name, const QByteArray& bytes) override;
    // Streams the file at the source path in under the name, creating the folder when missing, as write
    // does but without holding the file in memory; gives the bytes stored. A file measured at more than
    // maxBytes is not read at all, and one that grew past it meanwhile is read no further: both give none
    // and store nothing.
    QFuture<std::optional<qint64>> copyIn(const QString& name, const QString& sourcePath, qint64 maxBytes);
    std::unique_ptr<IncomingFile> incoming(const QString& name) override;
    QFuture<std::optional<QByteArray>> read(const QString& name) override;
    QFuture<std::vector<QString>> names() override;
    QFuture<void> remove(const QString& name) override;
    QFuture<bool> open(const QString& name) override;

private:
    std::function<QString()> folder_;
    FileShell shell_;
};

// "garage_files" in the Documents folder.
std::unique_ptr<StoredFiles> defaultStoredFiles();

// Whether opening the file could run it as a program, so that it must only be shown.
bool runsAsProgram(const QString& path);

// Shows the file at the path to the user: opens it with its program, or, when it could run as a
// program, only shows it selected in the file manager. False when there is no file; otherwise the
// launcher's answer.
bool showFile(const QString& path, const FileShell& shell);

} // namespace ulvek
