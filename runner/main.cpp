// The program the user starts. It keeps one copy running, makes the application object and the main
// window, and hands them to the library's entry function; all of the application's logic is in the
// library.
#include "app_main.h"
#include "build_settings.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>
#include <memory>

#ifdef _WIN32
#include "platform/windows/com_apartment.h"
#include "platform/windows/command_line.h"
#include "platform/windows/console.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/title_bar.h"
#include "platform/windows/version_info.h"
#include "windows/resource.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <string>
#include <vector>

#include <windows.h>
#else
#include "single_instance_linux.h"
#endif

namespace {

// Where the main window opens and how big, in logical pixels; Qt scales them for the monitor.
constexpr int windowX = 10;
constexpr int windowY = 10;
constexpr int windowWidth = 1280;
constexpr int windowHeight = 720;
#ifdef _WIN32
// A later start looks for a window with this title.
const QString windowTitle = QString::fromWCharArray(ulvek::windows::mainWindowTitle);
#else
const QString windowTitle = QStringLiteral("Ulvek");
#endif

void nameApplication()
{
    QApplication::setApplicationName(QString::fromUtf8(ulvek::build::productName));
    QApplication::setApplicationVersion(QString::fromUtf8(ulvek::build::version));
}

// The main window, still hidden: the library shows it once its first frame is in. Null when the window
// system cannot make it.
std::unique_ptr<QWidget> makeMainWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(windowTitle);
    // The position is the frame's, the size the content's.
    window->move(windowX, windowY);
    window->resize(windowWidth, windowHeight);
    // The native window now rather than at the first show, so that one that cannot be made ends the
    // program here.
    window->winId();
    if (!window->windowHandle() || !window->windowHandle()->handle())
        return nullptr;
    return window;
}

} // namespace

#ifdef _WIN32

namespace {

// The icon group of the program's resources at every size it holds, for all of the program's windows.
// Qt only looks for an icon by its own resource name.
QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const auto handle =
            static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ULVEK_APPLICATION_ICON),
                                          IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        if (!handle)
            continue;
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(handle)));
        DestroyIcon(handle);
    }
    return icon;
}

// Keeps the title bar in step when the user switches between light and dark while the program runs.
class SystemThemeFollower : public QAbstractNativeEventFilter {
public:
    explicit SystemThemeFollower(HWND window) : window_(window) { }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "windows_generic_MSG") {
            const auto* msg = static_cast<const MSG*>(message);
            if (msg->hwnd == window_ && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
                ulvek::windows::applySystemTheme(window_);
        }
        // Qt sees the message as well.
        return false;
    }

private:
    HWND window_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    namespace windows = ulvek::windows;

    // Held until the event loop has ended: a later start finds it taken and hands over to this one.
    windows::SingleInstance instance;
    if (instance.anotherInstanceRuns()) {
        // Exit code 0 also when no window was found, as while this first copy is still starting.
        windows::handOverToFirstInstance();
        return 0;
    }
    windows::attachConsole();
    // Before Qt starts, which enters the same single-threaded apartment; left after Qt has gone.
    windows::ComApartment com;

    // As on Linux the library gets the program first and then its arguments, all as UTF-8.
    std::string program = windows::runningProgramPath();
    const std::vector<std::string> arguments = windows::entryArguments();
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    // Qt is given only the program's name: it would read other arguments in the local code page.
    int qtArgc = 1;
    char* qtArgv[] = {program.data(), nullptr};
    nameApplication();
    QApplication application(qtArgc, qtArgv);
    QApplication::setWindowIcon(applicationIcon());

    const std::unique_ptr<QWidget> window = makeMainWindow();
    if (!window)
        return 1;
    const auto handle = reinterpret_cast<HWND>(window->winId());
    windows::markMainWindow(handle);
    windows::applySystemTheme(handle);
    SystemThemeFollower follower(handle);
    application.installNativeEventFilter(&follower);

    ulvek_app_main(window.get(), static_cast<int>(argv.size() - 1), argv.data());
    application.exec();
    application.removeNativeEventFilter(&follower);
    windows::unmarkMainWindow(handle);
    return 0;
}

#else

namespace {

// What a later start asks for. A window the library has not shown yet stays hidden: it appears once its
// first frame is in.
void bringForward(QWidget& window)
{
    if (!window.isVisible()) {
        qCInfo(ulvek::runnerLog) << "another start asked for the window before it was up";
        return;
    }
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
    qCInfo(ulvek::runnerLog) << "brought the window forward for another start";
}

} // namespace

int main(int argc, char** argv)
{
    nameApplication();
    QApplication application(argc, argv);

    // Held until the program ends: a later start finds it taken and hands over to this one.
    ulvek::SingleInstance instance;
    if (!instance.claim()) {
        // Exit code 0 also when the first copy did not answer, as while it is still starting.
        if (instance.askFirstToShow())
            qCInfo(ulvek::runnerLog) << "asked the first copy for its window";
        else
            qCInfo(ulvek::runnerLog) << "the first copy did not take the request";
        return 0;
    }

    const std::unique_ptr<QWidget> window = makeMainWindow();
    if (!window) {
        qCCritical(ulvek::runnerLog) << "cannot make the main window";
        return 1;
    }
    QObject::connect(&instance, &ulvek::SingleInstance::showRequested, window.get(),
                     [target = window.get()] { bringForward(*target); });

    ulvek_app_main(window.get(), argc, argv);
    application.exec();
    return 0;
}

#endif
