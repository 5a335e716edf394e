/*
 * Turns the due state of one schedule item into words and draws it as a card that can be tapped.
 * The constructor takes everything it shows from the stored info once, so a tile keeps its texts
 * for life and a changed item needs a new tile. Colours work the other way: painting looks them up
 * each time, and a palette change only asks for a repaint. Presses on the card and on its button
 * both go through one guard that catches what the callbacks throw.
 */
#include "widgets/controls/due_tile.h"
#include "data/db/logging.h"

#include "data/care/text_formats.h"
#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace ulvek {

namespace {

QLabel* plainLabel(const QString& text, int size, const char* role, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(pixelFont(size));
    label->setProperty("role", role);
    return label;
}

// What a tile's buttons and taps run must not take the screen down with it.
void runSafely(const std::function<void()>& action, const QString& what)
{
    // Calling an empty std::function throws std::bad_function_call; a tile given no action just
    // ignores the press.
    if (!action)
        return;
    try {
        action();
    } catch (...) {
        logFailure(logWidgets, what);
    }
}

} // namespace

QString dueStatusWord(const DueInfo& info)
{
    switch (info.state) {
    case DueState::overdue:
        return QStringLiteral("OVERDUE");
    case DueState::dueSoon:
        if (info.daysLeft == 0)
            return QStringLiteral("DUE TODAY");
        if (info.milesLeft == 0)
            return QStringLiteral("DUE NOW");
        return QStringLiteral("DUE SOON");
    case DueState::ok:
        return QStringLiteral("OK");
    case DueState::unknown:
        // The unknown state leaves the switch for the "NOT SET" below. There is no default label,
        // so a compiler can warn when a new state has no word yet.
        break;
    }
    return QStringLiteral("NOT SET");
}

std::optional<QString> dueNextLine(const DueInfo& info)
{
    QStringList parts;
    // An invalid date counts as no date. formatDate takes a date with a time, so midnight fills
    // in.
    if (info.nextDate && info.nextDate->isValid())
        parts << formatDate(QDateTime(*info.nextDate, QTime(0, 0)));
    if (info.nextMiles)
        parts << formatMiles(*info.nextMiles);
    if (parts.isEmpty())
        return std::nullopt;
    // With a single part join adds no separator, so "or" appears just when both the date and the
    // miles are known.
    return QStringLiteral("Next: ") + parts.join(QStringLiteral("  or  "));
}

DueTile::DueTile(DueInfo info, std::function<void()> onTap, std::function<void()> onLog, QWidget* parent)
    : TapSurface(parent), info_(std::move(info)), onTap_(std::move(onTap)), onLog_(std::move(onLog))
{
    // The constructor's info has been moved from by now: everything below has to read info_.
    setInkRadius(radius);
    setAccessibleName(info_.item.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    // The left margin is 6 + 14 = 20, which keeps the text 14 pixels clear of the bar that
    // paintEvent draws.
    row->setContentsMargins(barWidth + 14, 12, 6, 12);
    row->setSpacing(8);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    title_ = new ElidedLabel(info_.item.title, 1, this);
    title_->setFont(pixelFont(17));
    title_->setProperty("role", "text");
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    status_ = plainLabel(dueStatusWord(info_), 11, dueRole(info_.state), this);
    // Replaces the font plainLabel has set, which has neither the bold weight nor the letter
    // spacing.
    QFont statusFont = pixelFont(11, QFont::Bold);
    statusFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    status_->setFont(statusFont);
    heading->addWidget(status_, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the status word stands right beside the title and not at the
    // far edge.
    heading->addStretch(1);
    column->addLayout(heading);

    summary_ = plainLabel(dueSummary(info_), 14, "soft", this);
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    if (const std::optional<QString> next = dueNextLine(info_)) {
        next_ = plainLabel(*next, 13, "muted", this);
        next_->setWordWrap(true);
        column->addWidget(next_);
    }
    row->addLayout(column, 1);

    log_ = new QPushButton(QStringLiteral("Log it"), this);
    log_->setProperty("look", "text");
    log_->setProperty("role", "accent");
    log_->setIcon(iconOf(glyph::checkCircle, Qt::white, 18));
    log_->setIconSize(QSize(18, 18));
    log_->setCursor(Qt::PointingHandCursor);
    // Otherwise Enter could press this button when the tile stands in a dialog.
    log_->setAutoDefault(false);
    row->addWidget(log_, 0, Qt::AlignVCenter);

    connect(log_, &QPushButton::clicked, this, [this] { runSafely(onLog_, QStringLiteral("Log action failed")); });
    connect(this, &TapSurface::clicked, this, [this] { runSafely(onTap_, QStringLiteral("Tile action failed")); });
}

QString DueTile::statusWord() const
{
    return status_->text();
}

QColor DueTile::color() const
{
    return dueColor(this, info_.state);
}

void DueTile::paintEvent(QPaintEvent*)
{
    const SurfaceColors surfaces = surfaceColorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = inkShape();
    painter.fillPath(shape, surfaces.cardFill);
    // The clip cuts the square bar to the card's rounded corners; restore() lifts it again before
    // the rim and the ink are drawn.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, barWidth, height()), color());
    painter.restore();
    QPainterPath rim;
    rim.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(surfaces.cardBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rim);
    paintInk(painter, paletteOf(this).text);
}

void DueTile::changeEvent(QEvent* event)
{
    TapSurface::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace ulvek
