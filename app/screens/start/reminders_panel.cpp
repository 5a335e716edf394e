/*
 * Builds the reminders dialog and opens the page of the car whose line is chosen.
 * showRemindersPanel puts a RemindersPanel on the context's Navigator and waits for the dialog's
 * result. Each ReminderLine closes the dialog with its own index, and the Close button with an
 * invalid QVariant. The index is then looked up in a copy of the same list, so the order of the
 * lines and of that copy must stay the same.
 */
#include "screens/start/reminders_panel.h"
#include "data/db/logging.h"

#include "data/care/text_formats.h"
#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/fitting_scroll.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulvek {

namespace {

constexpr int padding = 24;

} // namespace

Brand brandOf(const QString& key)
{
    // An unknown key is kept in the fallback brand, so the caller can still tell which carmaker
    // was asked for.
    for (const Brand& brand : brands()) {
        if (brand.id == key)
            return brand;
    }
    return Brand{key, QStringLiteral("Other")};
}

QString reminderLineTitle(const Reminder& reminder)
{
    const std::optional<QString>& nickname = reminder.vehicle.nickname;
    // A nickname that is set but empty counts as none, so the line does not end in a bare dot.
    const QString car = nickname && !nickname->isEmpty() ? *nickname : carTitle(reminder.vehicle);
    return reminder.title + QStringLiteral("  \u00B7  ") + car;
}

char16_t reminderGlyph(const Reminder& reminder)
{
    // Mileage is tested first, so a mileage reminder keeps its own icon even when it is overdue.
    if (reminder.isMileage)
        return glyph::speed;
    if (reminder.state == DueState::overdue)
        return glyph::error;
    return glyph::schedule;
}

ReminderLine::ReminderLine(const Reminder& reminder, QWidget* parent) : TapSurface(parent)
{
    setInkRadius(10);
    setAccessibleName(reminderLineTitle(reminder));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(16);

    icon_ = new GlyphIcon(reminderGlyph(reminder), &Palette::textFaint, 24, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(reminderLineTitle(reminder), this);
    // Titles and nicknames are shown literally; with automatic format detection, a text that looks
    // like HTML would be rendered as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(pixelFont(16));
    title_->setProperty("role", "text");
    texts->addWidget(title_);
    text_ = new QLabel(reminder.text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(pixelFont(14));
    text_->setProperty("role", dueRole(reminder.state));
    texts->addWidget(text_);
    row->addLayout(texts, 1);

    auto* chevron = new GlyphIcon(glyph::chevronRight, &Palette::textMuted, 24, this);
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    // The icon follows the due colour of the reminder's state, in whatever theme is showing.
    const DueState state = reminder.state;
    // The state is captured by value because the lambda outlives the constructor's reference to
    // the reminder. It runs once at once, replacing the icon's initial colour, and again on each
    // palette change; with this as the context, the connection ends with the line.
    auto paintIcon = [this, state] { icon_->setColor(dueColor(this, state)); };
    paintIcon();
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, paintIcon);
}

RemindersPanel::RemindersPanel(std::vector<Reminder> reminders, QWidget* parent)
    : QWidget(parent), reminders_(std::move(reminders))
{
    setObjectName(QStringLiteral("remindersPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, 16);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(new GlyphIcon(glyph::notifications, &Palette::text, 24, this), 0, Qt::AlignVCenter);
    title_ = new QLabel(QStringLiteral("Reminders"), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(pixelFont(22));
    title_->setProperty("role", "text");
    heading->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(heading);
    column->addSpacing(16);

    if (reminders_.empty()) {
        empty_ = new QLabel(emptyMessage(), this);
        empty_->setTextFormat(Qt::PlainText);
        empty_->setWordWrap(true);
        empty_->setFont(pixelFont(14));
        empty_->setProperty("role", "soft");
        column->addWidget(empty_);
    } else {
        auto* scroll = new FittingScroll(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // The loop reads reminders_, as the constructor's parameter has been moved from. Each
        // handler captures its index by value, and that index becomes the dialog's result.
        for (std::size_t index = 0; index < reminders_.size(); ++index) {
            auto* line = new ReminderLine(reminders_[index], list);
            rows->addWidget(line);
            lines_.append(line);
            connect(line, &TapSurface::clicked, this, [this, index] { closeDialogOf(this, int(index)); });
        }
        // The stretch takes up spare height, so a few lines stay together at the top.
        rows->addStretch(1);
        // setWidget switches on the list's background fill, so the fill has to be switched off
        // after this call, not before.
        scroll->setWidget(list);
        // The lines lie on the dialog's own colour.
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    }

    column->addSpacing(16);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setProperty("look", "text");
    close_->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is an auto-default one unless told otherwise, and Enter could
    // then press it.
    close_->setAutoDefault(false);
    actions->addWidget(close_);
    column->addLayout(actions);
    connect(close_, &QPushButton::clicked, this, [this] { closeDialogOf(this, QVariant()); });
}

QSize RemindersPanel::sizeHint() const
{
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the fixed
    // width of 520. The layout's plain hint serves only when no item's height depends on its
    // width.
    const QSize inner = layout()->sizeHint();
    return QSize(panelWidth,
                 layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(panelWidth) : inner.height());
}

QCoro::Task<> showRemindersPanel(QWidget* context, std::vector<Reminder> reminders, CarPageFactory openCar)
{
    try {
        // The navigator can be destroyed while the dialog is open. QPointer then turns null, which
        // is why it is tested again after the co_await.
        QPointer<Navigator> navigator = Navigator::of(context);
        if (!navigator) {
            qCWarning(logScreens) << "No navigator for the reminders panel";
            co_return;
        }
        // The panel keeps its own copy; the chosen line's car is looked up from this one.
        const std::vector<Reminder> shown = reminders;
        const QVariant chosen = co_await navigator->showDialog(new RemindersPanel(std::move(reminders)));
        if (!navigator || !chosen.isValid() || !openCar)
            co_return;
        const int index = chosen.toInt();
        // An index outside the list opens nothing; a result that does not convert to a number
        // reads as 0.
        if (index < 0 || index >= int(shown.size()))
            co_return;
        const Vehicle& car = shown[std::size_t(index)].vehicle;
        QWidget* page = openCar(brandOf(car.brandId), car.id);
        if (page)
            navigator->pushPage(page);
    } catch (...) {
        // Exceptions end here in the log, so whoever awaits the task sees it complete normally.
        logFailure(logScreens, QStringLiteral("Reminders panel failed"));
    }
}

} // namespace ulvek
