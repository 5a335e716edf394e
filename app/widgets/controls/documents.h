#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ulvek {

class FileStore;

// Asks the user for files to attach and gives their paths in the order chosen; empty when cancelled.
// Replaceable, so tests and other platforms choose without a dialog.
using FilePicker = std::function<QCoro::Task<QStringList>(QWidget* context)>;
// The system's open-file dialog, "Choose files to attach", several files of any type.
FilePicker nativeFilePicker();

// What attaching works with; the program passes the process-wide store, tests their own.
struct DocumentServices {
    FileStore& files;
    FilePicker pick = nativeFilePicker();
};

// The one message after attaching: the files over the limit, then the files that failed; empty when
// there is nothing to say.
QString attachMessage(const QStringList& tooBig, const QStringList& failed);

// Stores the files one after the other, each measured first and then streamed into the store, never held
// in memory whole, and their rows together. Files that cannot be attached are named
// in one message bar of the context's window, taken before the first file, so the message still shows
// when the context is gone meanwhile. Gives the number attached; never throws.
QCoro::Task<int> attachPicked(QWidget* context, FileStore& files, QStringList paths, std::optional<QString> serviceId,
                              QString vehicleId, std::optional<QString> kind = std::nullopt);

// Lets the user choose files, then attaches them unless the context has closed meanwhile. Never throws.
QCoro::Task<int> attachFiles(QWidget* context, DocumentServices services, QString vehicleId,
                             std::optional<QString> kind = std::nullopt,
                             std::optional<QString> serviceId = std::nullopt);

// "Couldn't read that file.": choosing failed.
QString chooseFailedText();

} // namespace ulvek
