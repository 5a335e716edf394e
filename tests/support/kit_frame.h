#pragma once

#include "support/async.h"
#include "widgets/kit/back_handling.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace ulvek::test {

// Delivers what is queued and deletes what deleteLater() left behind, as returning to the event loop
// would. Twice, as a queued call may itself queue a deletion (a route is deleted only after the calls
// that resume its awaiters).
inline void flushDeletes()
{
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A page with one text field, so there is something inside it to hold the keyboard focus.
inline QWidget* makePage(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* field = new QLineEdit(page);
    field->setObjectName(name + QStringLiteral("Field"));
    layout->addWidget(field);
    layout->addStretch();
    return page;
}

// Dialog content with a field and a button that closes the dialog with a value.
inline QWidget* makeDialog(const QString& name)
{
    auto* content = new QWidget;
    content->setObjectName(name);
    content->setFixedSize(300, 160);
    auto* layout = new QVBoxLayout(content);
    auto* field = new QLineEdit(content);
    field->setObjectName(name + QStringLiteral("Field"));
    layout->addWidget(field);
    layout->addStretch();
    return content;
}

// The application frame in small: a shown window holding the navigator with its start page, the
// mirror, the back handling and the message area, with transitions off unless a test turns them on.
struct KitFrame {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* navigator = nullptr;
    TopRoute* mirror = nullptr;
    std::unique_ptr<BackHandling> back;
    MessageBarHost* messages = nullptr;
    Route* start = nullptr;

    explicit KitFrame(int transitionMs = 0)
    {
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        navigator->setTransitionDuration(transitionMs);
        layout->addWidget(navigator);
        mirror = new TopRoute(navigator);
        back = std::make_unique<BackHandling>(navigator, mirror);
        messages = new MessageBarHost(window.get());
        start = navigator->pushPage(makePage(QStringLiteral("start")));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~KitFrame()
    {
        back.reset();
        window.reset();
        flushDeletes();
    }

    QWindow* handle() const { return window->windowHandle(); }
    void escape() const { QTest::keyClick(handle(), Qt::Key_Escape); }
    // The mouse's back button (X1), pressed and let go over the middle of the window.
    void mouseBack() const { QTest::mouseClick(handle(), Qt::BackButton, {}, QPoint(400, 300)); }
    QString topName() const
    {
        const Route* top = navigator->top();
        return top && top->widget() ? top->widget()->objectName() : QString();
    }
};

} // namespace ulvek::test
