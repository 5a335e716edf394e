/*
 * Wraps Qt's static file dialogs as replaceable coroutines, one function value for each purpose,
 * held for the whole process.
 */
#include "widgets/controls/file_dialogs.h"

#include <QFileDialog>
#include <QWidget>

namespace ulvek {

namespace {

std::optional<QString> chosen(const QString& path)
{
    // Qt reports a cancelled dialog as an empty path.
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

QWidget* windowOf(QWidget* context)
{
    // The dialog belongs to the whole window; without a context it has no parent.
    return context ? context->window() : nullptr;
}

SaveFileDialog systemSaveDialog(QString title)
{
    return [title = std::move(title)](QWidget* context, QString suggestedName) -> QCoro::Task<std::optional<QString>> {
        co_return chosen(QFileDialog::getSaveFileName(windowOf(context), title, suggestedName));
    };
}

} // namespace

OpenFileDialog& pickBackupFile()
{
    // Made on the first call and handed out by reference, so an assignment to the result holds for
    // all later callers.
    static OpenFileDialog dialog = [](QWidget* context) -> QCoro::Task<std::optional<QString>> {
        co_return chosen(QFileDialog::getOpenFileName(windowOf(context), QStringLiteral("Choose an Ulvek backup"),
                                                      QString(), QStringLiteral("Ulvek backup (*.zip)")));
    };
    return dialog;
}

SaveFileDialog& saveBackupFile()
{
    static SaveFileDialog dialog = systemSaveDialog(QStringLiteral("Save a backup of your garage"));
    return dialog;
}

SaveFileDialog& saveExport()
{
    static SaveFileDialog dialog = systemSaveDialog(QStringLiteral("Save export"));
    return dialog;
}

} // namespace ulvek
