#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>

namespace ulvek {

// One category per area, so the log can be filtered by where a line comes from
// (QT_LOGGING_RULES="ulvek.sync.debug=true", say).
Q_DECLARE_LOGGING_CATEGORY(logData)     // ulvek.data: records, care logic, reports, stores, look-ups
Q_DECLARE_LOGGING_CATEGORY(logPlatform) // ulvek.platform: settings, files, notifications
Q_DECLARE_LOGGING_CATEGORY(logSync)     // ulvek.sync: sign-in, the cloud copy, sync runs
Q_DECLARE_LOGGING_CATEGORY(logUpdate)   // ulvek.update: the update check and the installer
Q_DECLARE_LOGGING_CATEGORY(logWidgets)  // ulvek.widgets: the screen kit and shared controls
Q_DECLARE_LOGGING_CATEGORY(logScreens)  // ulvek.screens: the screens
Q_DECLARE_LOGGING_CATEGORY(logApp)      // ulvek.app: start-up, the look, the frame

// One of the categories above, as Qt declares them.
using LogCategory = const QLoggingCategory& (*)();

// Writes a caught failure as a warning of its area: "<what>: <the failure's own text>". A failure that
// is handled where it happens still leaves a trace, never a crash.
void logFailure(LogCategory category, const QString& what,
                const std::exception_ptr& failure = std::current_exception());

// A watch's error handler for screens that keep showing the last list they had: the failure is logged.
std::function<void(std::exception_ptr)> keepLastList(LogCategory category, const QString& what);

} // namespace ulvek
