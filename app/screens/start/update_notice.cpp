/*
 * Shows an offered version as a pill with one button and runs the update behind it as a coroutine.
 * A click leads to runUpdate, which asks, installs and then quits, or to openPage when the
 * platform or the offer lacks what an install needs. refresh turns the offer, updating_ and
 * progress_ into visible widgets, so code that changes those two fields calls it afterwards, while
 * a changed offer reaches it by signal. The coroutines keep copies and a QPointer, since the
 * notice may be destroyed while they wait. A message about an unfinished update waits until the
 * notice has been shown.
 */
#include "screens/start/update_notice.h"
#include "data/db/logging.h"

#include "fonts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Logical pixels, shared by the icon's label and the pixmap made for it, so the two stay the same
// size.
constexpr int iconSize = 18;
constexpr std::chrono::milliseconds failureDuration{10000};
constexpr std::chrono::milliseconds unfinishedDuration{12000};

// The rounded pill behind the notice's parts.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen straddles its path, so the half pixel inset keeps the whole outline
        // inside the widget. Half the height as radius makes the ends semicircles: 34 pixels high
        // gives a box of 33 and a radius of 16.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette.line, 1));
        painter.setBrush(palette.card);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// The question before an install: "Not now" answers no, "Update" yes.
ConfirmQuestion updateQuestion(const QString& label)
{
    return {.title = QStringLiteral("Update to ") + label + QLatin1Char('?'),
            .text = QStringLiteral("Ulvek downloads the update, closes, installs it and opens again. Your cars and "
                                   "everything you saved are kept."),
            .verb = QStringLiteral("Update"),
            .verbLook = "filled",
            .dismiss = QStringLiteral("Not now")};
}

// Done when the future is, or when the limit has passed, whichever comes first; its failure is ignored.
QFuture<void> atMost(QFuture<void> future, std::chrono::milliseconds limit)
{
    // Shared because QPromise cannot be copied, while the watcher's handler and the timer each
    // hold a copy of settle.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Both the future and the limit may get here; the check turns the second call into a no-op.
    const auto settle = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    auto* watcher = new QFutureWatcher<void>;
    // If the future ends first, deleting the watcher also drops the pending timeout. If the limit
    // comes first, the watcher stays until the future ends and then deletes itself. Connecting
    // before setFuture makes sure the finished signal is not missed.
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [settle, watcher] {
        settle();
        watcher->deleteLater();
    });
    watcher->setFuture(future);
    // Passing the limit only ends the waiting; the work behind the future is not cancelled.
    QTimer::singleShot(limit, watcher, settle);
    return promise->future();
}

QString percent(double fraction)
{
    // Rounded to the nearest whole percent after clamping: 0.426 reads 43%, 1.2 reads 100%.
    return QStringLiteral("Downloading %1%").arg(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
}

} // namespace

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    turn_.setInterval(16);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // 45 steps of 8 degrees make a turn, about 0.72 seconds at 16 ms a step.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void ProgressRing::setFraction(std::optional<double> fraction)
{
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    // An unchanged fraction stops here, so repeated reports neither repaint the ring nor restart a
    // running timer.
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    updateTurning();
    update();
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTurning();
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTurning();
}

// The timer runs only while the fraction is unknown and the ring is visible. Both conditions can
// change on their own, so setFraction and the show and hide events all come here, after the new
// state is in place.
void ProgressRing::updateTurning()
{
    if (!fraction_ && isVisible())
        turn_.start();
    else
        turn_.stop();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 2.5;
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(palette.track, stroke));
    painter.drawEllipse(box);
    // Negative spans run clockwise. A fraction of 0.25 starts at twelve o'clock and spans -1440
    // sixteenths, a quarter turn to three o'clock. With no fraction, a fixed arc of 100 degrees
    // starts angle_ degrees clockwise from the top.
    painter.setPen(QPen(palette.accent, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in 1/16 degree, anticlockwise from three o'clock.
    if (fraction_)
        painter.drawArc(box, 90 * 16, -int(std::lround(*fraction_ * 360 * 16)));
    else
        painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

// Both observables are kept by reference and must outlive the notice.
NewVersionNotice::NewVersionNotice(Observable<std::optional<NewVersion>>& offer,
                                   Observable<std::optional<QString>>& unfinished, UpdateNoticeOptions options,
                                   QWidget* parent)
    : QWidget(parent), options_(std::move(options)), offer_(offer), unfinished_(unfinished)
{
    setObjectName(QStringLiteral("updateNotice"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pill_ = new Pill(this);
    outer->addWidget(pill_);
    auto* row = new QHBoxLayout(pill_);
    row->setContentsMargins(12, 4, 2, 4);
    row->setSpacing(6);
    icon_ = new QLabel(pill_);
    icon_->setFixedSize(iconSize, iconSize);
    ring_ = new ProgressRing(pill_);
    // Cut short rather than pushed under the shell buttons in a narrow window.
    text_ = new ElidedLabel(QString(), 1, pill_);
    text_->setFont(pixelFont(13, QFont::Medium));
    text_->setProperty("role", QStringLiteral("text"));
    action_ = new QPushButton(pill_);
    action_->setProperty("look", QStringLiteral("text"));
    action_->setFont(pixelFont(13, QFont::DemiBold));
    action_->setCursor(Qt::PointingHandCursor);
    action_->setAutoDefault(false);
    close_ = new QToolButton(pill_);
    close_->setProperty("look", QStringLiteral("icon"));
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(16, 16));
    close_->setFixedSize(26, 26);
    close_->setToolTip(QStringLiteral("Hide until next time"));
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(icon_);
    row->addWidget(ring_);
    row->addWidget(text_, 1);
    row->addWidget(action_);
    row->addWidget(close_);

    connect(action_, &QPushButton::clicked, this, [this] {
        const std::optional<NewVersion>& shown = offer_.value();
        if (!shown || updating_)
            return;
        // Needs the same three conditions as the "Update now" label in refresh; change them
        // together. The task runs on after the local handle is gone, with its own copies of the
        // version and the options.
        if (options_.autoUpdate && shown->installer && shown->sha256)
            QCoro::Task<> running = runUpdate(this, *shown, options_);
        else
            openPage(QUrl(shown->page));
    });
    connect(close_, &QToolButton::clicked, this, [this] { offer_.set(std::nullopt); });
    connect(&offer_, &ObservableSignals::changed, this, &NewVersionNotice::refresh);
    // Covers a version that arrives after the first show; showEvent covers one that was there
    // before.
    connect(&unfinished_, &ObservableSignals::changed, this, &NewVersionNotice::sayUnfinished);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, &NewVersionNotice::applyColors);

    notesTimer_.setSingleShot(true);
    notesTimer_.setInterval(notesDelay);
    // The notes are read when the timer fires, so an offer replaced during the hover shows its own
    // text.
    connect(&notesTimer_, &QTimer::timeout, this, [this] {
        if (!notes().isEmpty())
            QToolTip::showText(pill_->mapToGlobal(QPoint(0, pill_->height())), notes(), pill_);
    });
    // Enter and Leave for the pill are sent to the pill, so the notice has to watch them from
    // outside.
    pill_->installEventFilter(this);
    pill_->setMouseTracking(true);

    // The signals tell only of later changes, so an offer that is already there has to be shown by
    // hand.
    applyColors();
    refresh();
}

QString NewVersionNotice::notes() const
{
    const std::optional<NewVersion>& offer = offer_.value();
    return offer ? offer->notes : QString();
}

void NewVersionNotice::refresh()
{
    const std::optional<NewVersion>& offer = offer_.value();
    pill_->setVisible(offer.has_value());
    if (!offer)
        return;
    icon_->setVisible(!updating_);
    ring_->setVisible(updating_);
    action_->setVisible(!updating_);
    close_->setVisible(!updating_);
    if (updating_) {
        ring_->setFraction(progress_);
        text_->setText(progress_ ? percent(*progress_) : QStringLiteral("Getting the update ready…"));
    } else {
        text_->setText(QStringLiteral("Update ") + offer->label);
        action_->setText(options_.autoUpdate && offer->installer && offer->sha256 ? QStringLiteral("Update now")
                                                                                  : QStringLiteral("Download"));
        // Snug around its word: the pill has to fit beside the shell buttons of a narrow window.
        action_->setFixedWidth(action_->fontMetrics().horizontalAdvance(action_->text()) + 24);
    }
    updateGeometry();
}

void NewVersionNotice::applyColors()
{
    const Palette& palette = paletteOf(this);
    // The colour is baked into the pixmap and the close icon, so both are made anew, whereas the
    // pill looks its colours up at each paint.
    icon_->setPixmap(iconPixmap(glyph::systemUpdate, palette.accent, iconSize, devicePixelRatioF()));
    close_->setIcon(iconOf(glyph::close, palette.textMuted, 16));
    pill_->update();
}

void NewVersionNotice::openPage(const QUrl& page) const
{
    // Called from click handlers, where an exception must not escape into Qt's event loop.
    try {
        const LinkOpener& open = options_.openLink ? options_.openLink : linkOpener();
        open(page);
    } catch (...) {
        logFailure(logScreens, QStringLiteral("The page was not opened"));
    }
}

// Parameters are taken by value because the coroutine's frame outlives the click that started it;
// references would dangle after the first wait.
QCoro::Task<> NewVersionNotice::runUpdate(QPointer<NewVersionNotice> self, NewVersion update,
                                          UpdateNoticeOptions options)
{
    std::exception_ptr failure;
    QPointer<MessageBarHost> bars;
    try {
        // The notice may have been destroyed while the question was open, so self is tested before
        // it is used again.
        const bool confirmed = co_await askToConfirm(self, updateQuestion(update.label));
        if (!self || !confirmed)
            co_return;
        bars = MessageBarHost::of(self);
        self->updating_ = true;
        // Forgets the progress of an earlier failed attempt, so the ring starts by turning.
        self->progress_.reset();
        self->refresh();
        // Holds the weak pointer, so a report that comes after the notice is gone is dropped.
        const InstallProgress onProgress = [self](std::optional<double> fraction) {
            if (!self)
                return;
            self->progress_ = fraction;
            self->refresh();
        };
        if (options.install) {
            co_await options.install(update, onProgress);
        } else {
            InstallOptions install;
            install.onProgress = onProgress;
            co_await installUpdate(update, std::move(install));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A finished install ends the program even when the notice no longer exists; self matters only
    // for showing a failure.
    if (!failure) {
        co_await quit(std::move(options));
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before refresh, which brings the button back for another try.
    self->updating_ = false;
    self->refresh();
    QString message = QStringLiteral("Couldn't install the update.");
    try {
        // Rethrown to sort it by type: UpdateFailed brings its own message, anything else keeps
        // the general one.
        std::rethrow_exception(failure);
    } catch (const UpdateFailed& error) {
        message = error.message();
    } catch (...) {
    }
    if (bars)
        bars->showMessage(message,
                          MessageAction{QStringLiteral("Download"),
                                        [self, page = QUrl(update.page)] {
                                            if (self)
                                                self->openPage(page);
                                        }},
                          failureDuration);
}

QCoro::Task<> NewVersionNotice::quit(UpdateNoticeOptions options)
{
    if (options.closeDatabase) {
        try {
            // A close that hangs delays the end by closeLimit at most, five seconds by default.
            const QFuture<void> closing = atMost(options.closeDatabase(), options.closeLimit);
            co_await closing;
        } catch (...) {
            // Ending the program is what matters now.
        }
    }
    try {
        if (options.quit)
            options.quit();
        else
            quitApp();
    } catch (...) {
        logFailure(logScreens, QStringLiteral("The program could not end"));
    }
}

void NewVersionNotice::sayUnfinished()
{
    // A copy, because the observable is emptied below while the text is still needed. Returning
    // early leaves the version in place for a later call.
    const std::optional<QString> version = unfinished_.value();
    if (!version || !shownOnce_ || !isVisible())
        return;
    // Emptied before the message is shown, so a call caused by this very change finds nothing and
    // returns.
    unfinished_.set(std::nullopt);
    MessageBarHost* bars = MessageBarHost::of(this);
    if (!bars)
        return;
    bars->showMessage(QStringLiteral("The update to ") + *version +
                          QStringLiteral(" didn't finish, so this is still the version you had. Try Update now again, "
                                         "or download it from the website."),
                      MessageAction{QStringLiteral("Download"),
                                    [self = QPointer<NewVersionNotice>(this)] {
                                        if (self)
                                            self->openPage(self->options_.productPage);
                                    }},
                      unfinishedDuration);
}

void NewVersionNotice::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, &NewVersionNotice::sayUnfinished);
}

bool NewVersionNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pill_) {
        if (event->type() == QEvent::Enter)
            notesTimer_.start();
        else if (event->type() == QEvent::Leave) {
            notesTimer_.stop();
            QToolTip::hideText();
        }
    }
    // The pill still gets its events; the filter only looks on.
    return QWidget::eventFilter(watched, event);
}

bool NewVersionNotice::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

} // namespace ulvek
