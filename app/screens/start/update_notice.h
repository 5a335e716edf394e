#pragma once

#include "data/db/observable.h"
#include "data/update/installer_download.h"
#include "widgets/controls/about_dialog.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;

namespace ulvek {

// A small circle that fills with the fraction, or turns without end while none is known.
class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(QWidget* parent = nullptr);

    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTurning();

    std::optional<double> fraction_;
    QTimer turn_;
    int angle_ = 0;
};

struct UpdateNoticeOptions {
    // Whether this platform installs updates itself.
    bool autoUpdate = canAutoUpdate;
    // installUpdate with the program's client and platform when unset.
    std::function<QCoro::Task<>(NewVersion update, InstallProgress onProgress)> install;
    // Closes the records database before the program ends.
    std::function<QFuture<void>()> closeDatabase;
    std::chrono::milliseconds closeLimit{5000};
    // quitApp when unset.
    std::function<void()> quit;
    // linkOpener() when unset.
    LinkOpener openLink;
    // Offered after an update that did not finish.
    QUrl productPage = UpdateSite::standard().defaultPage;
};

// The start screen's update notice: a pill with the offered update and a button to install it or open
// its page, the download's progress while it installs, and once a message when an update started
// earlier did not happen. With nothing to offer it takes no space.
class NewVersionNotice : public QWidget {
    Q_OBJECT

public:
    // Shows the offer and hides it; tells of the unfinished update once and clears it.
    NewVersionNotice(Observable<std::optional<NewVersion>>& offer, Observable<std::optional<QString>>& unfinished,
                     UpdateNoticeOptions options = {}, QWidget* parent = nullptr);

    bool updating() const { return updating_; }
    std::optional<double> progress() const { return progress_; }

    QWidget* pill() const { return pill_; }
    QLabel* textLabel() const { return text_; }
    QPushButton* actionButton() const { return action_; }
    QToolButton* closeButton() const { return close_; }
    ProgressRing* ring() const { return ring_; }
    // Shown after 400 ms of hovering over the pill: the update's notes.
    QString notes() const;
    static constexpr std::chrono::milliseconds notesDelay{400};

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    static QCoro::Task<> runUpdate(QPointer<NewVersionNotice> self, NewVersion update, UpdateNoticeOptions options);
    static QCoro::Task<> quit(UpdateNoticeOptions options);
    void refresh();
    void applyColors();
    void sayUnfinished();
    void openPage(const QUrl& page) const;

    UpdateNoticeOptions options_;
    Observable<std::optional<NewVersion>>& offer_;
    Observable<std::optional<QString>>& unfinished_;
    std::optional<double> progress_;
    bool updating_ = false;
    bool shownOnce_ = false;

    QWidget* pill_;
    QLabel* icon_;
    ProgressRing* ring_;
    QLabel* text_;
    QPushButton* action_;
    QToolButton* close_;
    QTimer notesTimer_;
};

} // namespace ulvek
