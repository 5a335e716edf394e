/*
 * Defines the log categories and turns a caught exception into one warning line, either at once or
 * from a handler that a watch calls later.
 */
#include "data/db/logging.h"

#include "data/db/errors.h"

namespace ulvek {

Q_LOGGING_CATEGORY(logData, "ulvek.data")
Q_LOGGING_CATEGORY(logPlatform, "ulvek.platform")
Q_LOGGING_CATEGORY(logSync, "ulvek.sync")
Q_LOGGING_CATEGORY(logUpdate, "ulvek.update")
Q_LOGGING_CATEGORY(logWidgets, "ulvek.widgets")
Q_LOGGING_CATEGORY(logScreens, "ulvek.screens")
Q_LOGGING_CATEGORY(logApp, "ulvek.app")

void logFailure(LogCategory category, const QString& what, const std::exception_ptr& failure)
{
    // A null pointer is tested for first because errorText rethrows what it is given, and
    // rethrowing a null exception_ptr is undefined.
    qCWarning(category).noquote() << what + QStringLiteral(": ") +
            (failure ? errorText(failure) : QStringLiteral("unknown error"));
}

std::function<void(std::exception_ptr)> keepLastList(LogCategory category, const QString& what)
{
    return [category, what](std::exception_ptr failure) { logFailure(category, what, failure); };
}

} // namespace ulvek
