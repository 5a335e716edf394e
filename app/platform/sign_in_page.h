#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ulvek {

// The query of the redirect that came back from the sign-in, decoded.
using RedirectParameters = std::map<QString, QString>;

// Makes the authorisation address for a redirect address, recording the pending sign-in on the way.
using AuthorizationAddress = std::function<QCoro::Task<QUrl>(QString redirect)>;

// Opens an address in the user's browser; false when no browser could be opened.
using BrowserOpener = std::function<bool(const QUrl& address)>;

// The system's default handler for web addresses.
bool openInDefaultBrowser(const QUrl& address);

struct SignInPageOptions {
    // How long to wait for the browser; the wait starts again after each request.
    std::chrono::milliseconds waitLimit{std::chrono::seconds(300)};
    BrowserOpener openBrowser = openInDefaultBrowser;
};

// Signs in through the browser: listens on the loopback address at a port of the system's choosing,
// opens the authorisation address made for "http://localhost:PORT/" and waits for the identity
// service to send the browser back. Gives the redirect's parameters, or nothing when no browser could
// be opened or the wait ran out. Only a redirect that carries the authorisation address's "state"
// ends the wait; a page on this machine that knows the port cannot end it with a forged answer.
QCoro::Task<std::optional<RedirectParameters>> openSignInPage(AuthorizationAddress makeAddress,
                                                              SignInPageOptions options = {});

} // namespace ulvek
