#include "platform/file_manager.h"

#include "platform/windows/shell_select.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ulvek {

void showInFileManager(const QString& path)
{
    // Explorer is asked for the item itself; a command line would split the name at its commas.
    const QFileInfo file(path);
    const QString native = QDir::toNativeSeparators(file.absoluteFilePath());
    if (windows::showInExplorer(native.toUtf8().toStdString()))
        return;
    // Where Explorer cannot show it, the folder opens instead. Only a folder is handed to the shell,
    // never the file, so nothing can run.
    const QString folder = file.absolutePath();
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace ulvek
