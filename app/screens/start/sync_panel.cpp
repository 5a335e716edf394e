/*
 * Shows how cloud sync stands and lets the user act on it, through a toolbar button and the panel
 * it opens. Both hold a reference to the same controller and redraw from its status whenever that
 * signals a change, so neither keeps a copy of the sync state. In the panel, one function picks
 * the main button's action from the status, and both the label and the click go through it.
 * Connecting, replacing and stopping run as coroutines that may outlast the panel, so they hold it
 * through a QPointer and test that before touching it after a wait.
 */
#include "screens/start/sync_panel.h"

#include "build_settings.h"
#include "data/db/logging.h"
#include "fonts.h"
#include "widgets/controls/about_dialog.h"
#include "widgets/controls/form_parts.h"
#include "widgets/controls/glyph_button.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulvek {

namespace {

constexpr int padding = 24;
constexpr int buttonIconSize = 24;

const char offText[] =
    "Keep this garage the same on all your devices: the Windows app and %1, on your computer or phone. Your "
    "garage is saved in your own OneDrive, in a folder only Ulvek can use (Apps \u203a Ulvek). There is no Ulvek "
    "account and no Ulvek server.";
const char offNote[] = "Already using Ulvek on another device? Connect the same OneDrive there too, and both "
                       "garages are merged: nothing is lost.";
const char failedText[] =
    "The last sync didn't work. Check your internet connection; it tries again every few minutes.";

QLabel* textLabel(int pixelSize, const char* role, QWidget* parent)
{
    // Plain text, because some labels show messages from the controller, and Qt would otherwise
    // render anything that looks like HTML as markup.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(pixelFont(pixelSize));
    label->setProperty("role", role);
    return label;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("look", "text");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Integer division drops the remainder at every step: 119 minutes gives 1 h, and 47 hours gives 1
// day. A last sync later than now, as after the clock is set back, gives a negative count and so
// reads "just now".
QString syncAgo(const DateTime& last, const DateTime& now)
{
    const qint64 minutes = (now.msSinceEpoch - last.msSinceEpoch) / 60'000;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QStringLiteral("%1 min ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h ago").arg(hours);
    const qint64 days = hours / 24;
    if (days == 1)
        return QStringLiteral("1 day ago");
    return QStringLiteral("%1 days ago").arg(days);
}

// ---- CloudSyncButton

CloudSyncButton::CloudSyncButton(SyncController& sync, QWidget* parent) : QToolButton(parent), sync_(sync)
{
    setObjectName(QStringLiteral("cloudSyncButton"));
    setProperty("look", "icon");
    setAutoRaise(true);
    setIconSize(QSize(buttonIconSize, buttonIconSize));
    setCursor(Qt::PointingHandCursor);
    connect(&sync_.status(), &ObservableSignals::changed, this, &CloudSyncButton::refresh);
    connect(this, &QToolButton::clicked, this, &CloudSyncButton::openPanel);
    // The signal reports changes only, so the starting state has to be drawn here.
    refresh();
}

char16_t CloudSyncButton::glyph() const
{
    switch (sync_.status().value().state) {
    case SyncState::off:
        return glyph::cloudOff;
    case SyncState::syncing:
        return glyph::sync;
    case SyncState::upToDate:
        return glyph::cloudDone;
    // These two share a glyph; the colour and tooltip set in refresh tell them apart.
    case SyncState::signInNeeded:
    case SyncState::failed:
        return glyph::cloudQueue;
    }
    return glyph::cloudQueue;
}

void CloudSyncButton::openPanel()
{
    // Without a navigator nothing opens, and since the panel is created inside the check, none is
    // leaked.
    if (Navigator* navigator = Navigator::of(this))
        navigator->pushDialog(new SyncPanel(sync_));
}

bool CloudSyncButton::event(QEvent* event)
{
    // The icon is drawn in a colour taken from the palette, so it has to be made again when the
    // palette changes.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    return QToolButton::event(event);
}

void CloudSyncButton::refresh()
{
    const Palette& palette = paletteOf(this);
    // The muted colour and general tooltip stand for the off state, which changes neither.
    QColor color = palette.textMuted;
    QString tip = QStringLiteral("Sync with OneDrive");
    switch (sync_.status().value().state) {
    case SyncState::off:
        break;
    case SyncState::syncing:
        color = palette.accent;
        tip = QStringLiteral("Syncing\u2026");
        break;
    case SyncState::upToDate:
        color = palette.good;
        tip = QStringLiteral("Synced with OneDrive");
        break;
    case SyncState::signInNeeded:
        color = palette.warn;
        tip = QStringLiteral("Sign in to OneDrive again");
        break;
    case SyncState::failed:
        color = palette.bad;
        tip = QStringLiteral("Couldn't sync");
        break;
    }
    setToolTip(tip);
    setIcon(iconOf(glyph(), color, buttonIconSize));
}

// ---- SyncPanel

SyncPanel::SyncPanel(SyncController& sync, QString webHost, std::function<DateTime()> now, QWidget* parent)
    : QWidget(parent), sync_(sync), webHost_(std::move(webHost)), now_(std::move(now))
{
    setObjectName(QStringLiteral("syncPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding - 2, padding, 16);
    column->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(iconOf(glyph::cloudQueue, paletteOf(this).text, 24).pixmap(24, 24));
    title->addWidget(icon);
    auto* heading = textLabel(19, "text", this);
    heading->setFont(pixelFont(19, QFont::DemiBold));
    heading->setText(QStringLiteral("OneDrive sync"));
    title->addWidget(heading, 1);
    column->addLayout(title);
    column->addSpacing(14);

    main_ = textLabel(14, "text", this);
    main_->setObjectName(QStringLiteral("syncMainText"));
    column->addWidget(main_);
    error_ = textLabel(14, "bad", this);
    error_->setObjectName(QStringLiteral("syncErrorText"));
    // The gaps belong to the texts, so a hidden one leaves none.
    error_->setContentsMargins(0, 10, 0, 0);
    column->addWidget(error_);
    note_ = textLabel(12, "muted", this);
    note_->setObjectName(QStringLiteral("syncNote"));
    note_->setText(QString::fromLatin1(offNote));
    note_->setContentsMargins(0, 10, 0, 0);
    column->addWidget(note_);
    column->addSpacing(22);

    // A narrow window puts the filled button on a row of its own rather than cutting its text.
    auto* buttonRow = new QWidget(this);
    auto* buttons = new FlowLayout(8, buttonRow);
    stop_ = textButton(QStringLiteral("Stop syncing"), buttonRow);
    close_ = textButton(QStringLiteral("Close"), buttonRow);
    action_ = new GlyphButton(QString(), glyph::sync, "filled", "onAccent", buttonRow);
    // The cast gives the list a single element type, as a braced list in a range-for needs.
    for (QPushButton* button : {stop_, close_, static_cast<QPushButton*>(action_)}) {
        button->setMinimumHeight(40);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addWidget(buttonRow, 0, Qt::AlignRight);

    connect(&sync_.status(), &ObservableSignals::changed, this, &SyncPanel::refresh);
    connect(close_, &QPushButton::clicked, this, [this] { closeDialogOf(this); });
    // Dropping a QCoro task does not cancel it: the coroutine has already run to its first wait
    // and carries on by itself afterwards.
    connect(stop_, &QPushButton::clicked, this, [this] { QCoro::Task<> stopping = stopFrom(this, sync_); });
    connect(action_, &QPushButton::clicked, this, &SyncPanel::act);
    refresh();
}

QString SyncPanel::defaultWebHost()
{
    return QString::fromUtf8(build::webEditionHost);
}

// Defined here because the header only forward-declares GlyphButton, and the conversion to its
// base needs the full type.
QPushButton* SyncPanel::actionButton() const
{
    return action_;
}

// The wrapped texts make the height depend on the width, so the width is fixed first: 420 + 2 * 24
// = 468, and the layout gives the height for that.
QSize SyncPanel::sizeHint() const
{
    const int width = maxContentWidth + 2 * padding;
    return QSize(width, heightForWidth(width));
}

SyncPanel::Action SyncPanel::action() const
{
    const SyncStatus& status = sync_.status().value();
    // Damage is tested first and wins over any state: a failed sync with a damaged copy offers the
    // replacement, while a failed one without it falls through to "Sync now" as a retry.
    if (status.damaged)
        return Action::replace;
    if (status.state == SyncState::off)
        return Action::connect;
    if (status.state == SyncState::signInNeeded)
        return Action::signInAgain;
    return Action::syncNow;
}

void SyncPanel::refresh()
{
    const SyncStatus& status = sync_.status().value();
    switch (status.state) {
    case SyncState::off:
        main_->setText(QString::fromUtf8(offText).arg(webHost_));
        break;
    case SyncState::syncing:
        main_->setText(QStringLiteral("Syncing now\u2026"));
        break;
    case SyncState::upToDate:
        // With no recorded sync time, now stands in for it, the difference is about zero and the
        // text reads "just now".
        main_->setText(QStringLiteral("Synced ") + syncAgo(status.lastSynced.value_or(now_()), now_()) +
                       QStringLiteral(". Changes sync on their own a few seconds after you make them."));
        break;
    case SyncState::signInNeeded:
        main_->setText(QStringLiteral("Your OneDrive sign-in has run out. Sign in again to keep syncing."));
        break;
    case SyncState::failed:
        // The controller's own message wins; the general text is used when it gives none.
        main_->setText(status.message.value_or(QString::fromLatin1(failedText)));
        break;
    }
    error_->setText(connectError_.value_or(QString()));
    error_->setVisible(connectError_.has_value());
    note_->setVisible(status.state == SyncState::off);
    stop_->setVisible(status.state != SyncState::off);

    switch (action()) {
    case Action::replace:
        action_->setText(QStringLiteral("Replace OneDrive copy"));
        action_->setGlyph(glyph::cloudUpload);
        break;
    case Action::connect:
        action_->setText(QStringLiteral("Connect OneDrive"));
        action_->setGlyph(glyph::login);
        break;
    case Action::signInAgain:
        action_->setText(QStringLiteral("Sign in again"));
        action_->setGlyph(glyph::login);
        break;
    case Action::syncNow:
        action_->setText(QStringLiteral("Sync now"));
        action_->setGlyph(glyph::sync);
        break;
    }
    // Only "Sync now" is disabled during a sync; the other actions stay available.
    action_->setEnabled(action() != Action::syncNow || status.state != SyncState::syncing);
    // New texts and hidden labels change the height needed, so the parent layout must ask for the
    // size hint again.
    updateGeometry();
}

void SyncPanel::act()
{
    switch (action()) {
    case Action::replace: {
        QCoro::Task<> replacing = replaceFrom(this, sync_);
        break;
    }
    case Action::connect:
    case Action::signInAgain: {
        QCoro::Task<> connecting = connectFrom(this, sync_);
        break;
    }
    case Action::syncNow: {
        // Nothing is awaited here; the panel follows the sync through the status signal.
        QCoro::Task<> syncing = sync_.syncNow();
        break;
    }
    }
}

// Static, with the panel and controller as parameters, so that after a wait nothing is reached
// through a panel that may be gone. The controller is a plain reference and must outlive the
// coroutine.
QCoro::Task<> SyncPanel::connectFrom(QPointer<SyncPanel> self, SyncController& sync)
{
    // Clears the previous attempt's error before waiting, so it isn't shown during the new one. No
    // check is needed yet, as this part runs within the click.
    self->connectError_.reset();
    self->refresh();
    const std::optional<QString> answer = co_await sync.connect();
    if (!self)
        co_return;
    // An empty answer means there is no error to show, and refresh then hides the label.
    self->connectError_ = answer;
    self->refresh();
}

QCoro::Task<> SyncPanel::replaceFrom(QPointer<SyncPanel> self, SyncController& sync)
{
    // The caller drops the task, so an exception leaving this coroutine would go unnoticed; it is
    // caught and logged instead.
    try {
        const bool yes = co_await askToConfirm(
            self,
            {QStringLiteral("Replace the garage in OneDrive?"),
             QStringLiteral("The damaged garage file in OneDrive is replaced with the garage on this device. The "
                            "damaged file is kept in the same folder (Apps \u203a Ulvek), in case you need it."),
             QStringLiteral("Replace"), "filled"});
        if (!yes)
            co_return;
        // The panel isn't used from here on, so a confirmed replacement goes ahead even if the
        // panel has closed meanwhile.
        co_await sync.replaceDamagedCloudCopy();
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Replacing the OneDrive copy failed"));
    }
}

QCoro::Task<> SyncPanel::stopFrom(QPointer<SyncPanel> self, SyncController& sync)
{
    co_await sync.disconnect();
    // The user may have closed the panel during the disconnect, leaving nothing to close.
    if (self)
        closeDialogOf(self);
}

} // namespace ulvek
