#pragma once

#include "data/db/date_time.h"
#include "data/sync/sync_controller.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ulvek {

class GlyphButton;

// "just now", "5 min ago", "3 h ago", "1 day ago", "4 days ago": the whole units between the two.
QString syncAgo(const DateTime& last, const DateTime& now);

// The start screen's first shell button: a cloud icon that shows how sync stands, opening the sync panel.
class CloudSyncButton : public QToolButton {
    Q_OBJECT

public:
    // The controller must outlive the button.
    explicit CloudSyncButton(SyncController& sync, QWidget* parent = nullptr);

    char16_t glyph() const;
    // The panel over the window's navigator.
    void openPanel();

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    SyncController& sync_;
};

// The sync panel's content: what sync is doing, the last connect's error, and the buttons that
// connect, sync, stop or replace a damaged cloud copy. It follows the controller's status.
class SyncPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxContentWidth = 420;

    // The controller must outlive the panel; `now` is the clock the "Synced … ago" text counts from.
    explicit SyncPanel(SyncController& sync, QString webHost = defaultWebHost(),
                       std::function<DateTime()> now = DateTime::currentLocal, QWidget* parent = nullptr);

    static QString defaultWebHost();

    QLabel* mainText() const { return main_; }
    QLabel* errorText() const { return error_; }
    QLabel* noteText() const { return note_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* actionButton() const;

    QSize sizeHint() const override;

private:
    enum class Action { replace, connect, signInAgain, syncNow };

    void refresh();
    Action action() const;
    void act();
    static QCoro::Task<> connectFrom(QPointer<SyncPanel> self, SyncController& sync);
    static QCoro::Task<> replaceFrom(QPointer<SyncPanel> self, SyncController& sync);
    static QCoro::Task<> stopFrom(QPointer<SyncPanel> self, SyncController& sync);

    SyncController& sync_;
    QString webHost_;
    std::function<DateTime()> now_;
    // What the last connect from this panel answered.
    std::optional<QString> connectError_;
    QLabel* main_;
    QLabel* error_;
    QLabel* note_;
    QPushButton* stop_;
    QPushButton* close_;
    GlyphButton* action_;
};

} // namespace ulvek
