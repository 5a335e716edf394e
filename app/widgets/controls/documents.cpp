/*
 * Lets the user choose files and attaches them to a vehicle, optionally with a kind and a service.
 * attachFiles runs the picker, checks that the page is still there and hands the paths to
 * attachPicked, which stores them and sorts the outcomes into attached, too big and failed.
 * Failures are gathered into one message, and the caller gets the number attached.
 */
#include "widgets/controls/documents.h"
#include "data/db/logging.h"

#include "data/stores/file_store.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

constexpr std::chrono::milliseconds attachMessageDuration{4000};

// A widget can outlive its place on screen, so being alive is not enough: it must also still
// belong to a route of its navigator.
bool stillShown(const QPointer<QWidget>& context)
{
    if (!context)
        return false;
    const Navigator* navigator = Navigator::of(context);
    return navigator && navigator->routeOf(context);
}

void showOn(const QPointer<MessageBarHost>& host, const QString& text)
{
    if (host)
        host->showMessage(text, std::nullopt, attachMessageDuration);
}

} // namespace

FilePicker nativeFilePicker()
{
    // Captures nothing, so the coroutine does not depend on the life of the lambda object. The
    // dialog blocks in its own event loop and gives an empty list when cancelled.
    return [](QWidget* context) -> QCoro::Task<QStringList> {
        co_return QFileDialog::getOpenFileNames(context ? context->window() : nullptr,
                                                QStringLiteral("Choose files to attach"));
    };
}

QString chooseFailedText()
{
    return QStringLiteral("Couldn't read that file.");
}

// One file too big and one failed give "a.pdf is bigger than 25 MB, so it can't be attached.
// Couldn't attach b.png." Two empty lists give an empty string, which attachPicked takes as
// nothing to show.
QString attachMessage(const QStringList& tooBig, const QStringList& failed)
{
    QStringList parts;
    if (!tooBig.isEmpty()) {
        parts.append(tooBig.join(QStringLiteral(", ")) +
                     (tooBig.size() == 1 ? QStringLiteral(" is bigger than 25 MB, so it can't be attached.")
                                         : QStringLiteral(" are bigger than 25 MB, so they can't be attached.")));
    }
    if (!failed.isEmpty())
        parts.append(QStringLiteral("Couldn't attach ") + failed.join(QStringLiteral(", ")) + QLatin1Char('.'));
    return parts.join(QLatin1Char(' '));
}

// One bad file does not stop the count: five paths with one too large return 4 and a message
// naming the fifth.
QCoro::Task<int> attachPicked(QWidget* context, FileStore& files, QStringList paths, std::optional<QString> serviceId,
                              QString vehicleId, std::optional<QString> kind)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(context);
    std::vector<std::exception_ptr> outcomes;
    try {
        QFuture<std::vector<std::exception_ptr>> attaching =
            files.attachAll(paths, std::move(kind), std::move(serviceId), std::move(vehicleId));
        outcomes = co_await attaching;
    } catch (...) {
        // When the whole batch throws, every path is given that same exception, so the loop below
        // reports each by name.
        outcomes.assign(std::size_t(paths.size()), std::current_exception());
    }
    int attached = 0;
    QStringList tooBig;
    QStringList failed;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) {
            ++attached;
            continue;
        }
        // Outcomes are matched to paths by index, so both must keep the same order.
        const QString name = QFileInfo(paths[qsizetype(i)]).fileName();
        try {
            // Rethrowing is how the stored exception's type is found out.
            std::rethrow_exception(outcomes[i]);
        } catch (const FileTooLarge&) {
            tooBig.append(name);
        } catch (...) {
            logFailure(logWidgets, QStringLiteral("Attaching %1 failed").arg(name));
            failed.append(name);
        }
    }
    if (const QString message = attachMessage(tooBig, failed); !message.isEmpty())
        showOn(host, message);
    co_return attached;
}

QCoro::Task<int> attachFiles(QWidget* context, DocumentServices services, QString vehicleId,
                             std::optional<QString> kind, std::optional<QString> serviceId)
{
    // The page may be closed while the picker is open, so the context is guarded across the wait.
    const QPointer<QWidget> watched(context);
    const QPointer<MessageBarHost> host = MessageBarHost::of(context);
    QStringList paths;
    try {
        paths = co_await services.pick(context);
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Choosing files failed"));
        showOn(host, chooseFailedText());
        co_return 0;
    }
    // Cancelling and leaving the page both end quietly with 0, and nothing is attached.
    if (paths.isEmpty() || !stillShown(watched))
        co_return 0;
    co_return co_await attachPicked(watched, services.files, std::move(paths), std::move(serviceId),
                                    std::move(vehicleId), std::move(kind));
}

} // namespace ulvek
