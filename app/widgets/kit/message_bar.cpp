/*
 * Shows one message at a time in a bar laid over the window's bottom edge. The free functions find
 * the window's host through of(), and showMessage() replaces whatever stands there, then colours,
 * places and shows the bar. A message without an action leaves by timer; one with an action stays
 * until it is used, dismissed or replaced. showing_ is the state the rest relies on: resizes,
 * layout requests and palette changes are ignored while it is false, since showMessage() does that
 * work afresh.
 */
#include "widgets/kit/message_bar.h"
#include "data/db/logging.h"

#include "widgets/style/palette_of.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace ulvek {

namespace {

constexpr int minimumBarHeight = 48;
constexpr int textPixelSize = 14;

// Used both for measuring and for painting, so the width a button asks for fits the text it draws.
QFont barFont(const QWidget* widget, int weight)
{
    QFont font = widget->font();
    font.setPixelSize(textPixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// The bar's flat buttons paint themselves, so that their colours are the palette's whatever the
// application's style sheet says about buttons.
class BarButton : public QAbstractButton {
public:
    // Text draws the button's text; Close draws a cross and does not use text().
    enum class Kind { Text, Close };

    BarButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The cross has no text, so the tooltip and the accessible name have to say what it does.
        if (kind == Kind::Close) {
            setToolTip(QStringLiteral("Dismiss"));
            setAccessibleName(QStringLiteral("Dismiss"));
        }
    }

    void setColor(const QColor& color)
    {
        if (color != color_) {
            color_ = color;
            update();
        }
    }

    QSize sizeHint() const override
    {
        if (kind_ == Kind::Close)
            return {36, 36};
        const QFontMetrics metrics(barFont(this, QFont::Medium));
        // The extra 24 leaves 12 on each side of the text.
        return {metrics.horizontalAdvance(text()) + 24, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A faint wash of the button's own colour marks hover and focus, and a stronger one a
        // press.
        if (underMouse() || isDown() || hasFocus()) {
            QColor wash = color_;
            wash.setAlphaF(isDown() ? 0.16f : 0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(wash);
            if (kind_ == Kind::Close)
                painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
            else
                painter.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 8, 8);
        }
        if (kind_ == Kind::Close) {
            QPen pen(color_, 1.8);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            const QPointF centre = QRectF(rect()).center();
            // Half the cross's extent: in a 36 by 36 button the strokes run between 13 and 23 both
            // ways.
            const double arm = 5.0;
            painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
            painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
            return;
        }
        painter.setPen(color_);
        painter.setFont(barFont(this, QFont::Medium));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    Kind kind_;
    QColor color_;
};

} // namespace

MessageBarHost::MessageBarHost(QWidget* window)
    : QWidget(window)
    , window_(window)
    , text_(new QLabel(this))
    , action_(new BarButton(BarButton::Kind::Text, this))
    , close_(new BarButton(BarButton::Kind::Close, this))
{
    setObjectName(QStringLiteral("messageBarHost"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Messages are shown as written; anything that looks like markup stays plain text.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(barFont(this, QFont::Normal));
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(text_, 1);
    layout->addWidget(action_);
    layout->addWidget(close_);
    action_->hide();
    close_->hide();

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MessageBarHost::hideMessage);
    connect(action_, &QAbstractButton::clicked, this, &MessageBarHost::useAction);
    connect(close_, &QAbstractButton::clicked, this, &MessageBarHost::hideMessage);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, [this] {
        if (showing_)
            applyColors();
    });

    // The bar is in no layout of the window, so it has to watch the window's resizes itself.
    if (window)
        window->installEventFilter(this);
    hide();
}

MessageBarHost::~MessageBarHost()
{
    if (window_)
        window_->removeEventFilter(this);
}

// Finds the host that serves a widget, walking from its window to the windows that opened it, or
// null when none has one. Direct children are tried first, because the second search goes through
// all descendants, including dialogs parented to the window.
MessageBarHost* MessageBarHost::of(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    while (window) {
        if (auto* host = window->findChild<MessageBarHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
        if (auto* host = window->findChild<MessageBarHost*>())
            return host;
        // A popup (a menu) has no message area of its own: use the one of the window it came from.
        const QWidget* opener = window->parentWidget();
        window = opener ? opener->window() : nullptr;
    }
    return nullptr;
}

QString MessageBarHost::messageText() const
{
    // The label keeps its last text after hiding, so showing_ decides what counts as shown.
    return showing_ ? text_->text() : QString();
}

QAbstractButton* MessageBarHost::actionButton() const
{
    return action_;
}

QAbstractButton* MessageBarHost::closeButton() const
{
    return close_;
}

// Replaces the current message at once; its pending action is dropped without being run and
// messageHidden() is not emitted for it. A duration has no effect when there is an action.
void MessageBarHost::showMessage(const QString& text, std::optional<MessageAction> action,
                                 std::optional<std::chrono::milliseconds> duration)
{
    // Otherwise the previous message's timeout would cut the new one short.
    timer_.stop();
    text_->setText(text);
    const bool hasAction = action.has_value();
    run_ = hasAction ? std::move(action->run) : std::function<void()>();
    action_->setText(hasAction ? action->label : QString());
    action_->setVisible(hasAction);
    // A message without an action goes away by itself and needs no close button.
    close_->setVisible(hasAction);
    showing_ = true;
    applyColors();
    // Comes after the text, buttons and colours are set, as the height depends on what the bar
    // holds.
    place();
    // Puts the bar above sibling widgets, which would otherwise cover it.
    raise();
    show();
    if (!hasAction)
        timer_.start(duration.value_or(defaultDuration_));
    emit messageShown(text);
}

void MessageBarHost::hideMessage()
{
    timer_.stop();
    // Makes repeated calls harmless: messageHidden() is emitted once for a bar that was showing.
    if (!showing_)
        return;
    // The state is cleared before the signal, so a slot that shows a new message from
    // messageHidden() does not have it wiped.
    showing_ = false;
    run_ = {};
    hide();
    emit messageHidden();
}

void MessageBarHost::useAction()
{
    // The bar goes first, so that whatever the action shows is not taken away with it.
    std::function<void()> run = std::move(run_);
    // This empties run_, which is why the action was moved into a local first.
    hideMessage();
    if (!run)
        return;
    // The call comes from a button's signal, and exceptions must not travel through Qt's event
    // handling.
    try {
        run();
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("A message bar's action failed"));
    }
}

// Spans the window's width along its bottom edge, as tall as the wrapped text needs. A layout
// wanting 34 is raised to 48, which in a window 800 high puts the top at 752.
void MessageBarHost::place()
{
    if (!window_)
        return;
    const int width = window_->width();
    QLayout* layout = this->layout();
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    height = qMax(height, minimumBarHeight);
    setGeometry(0, window_->height() - height, width, height);
}

void MessageBarHost::applyColors()
{
    const Palette& palette = paletteOf(this);
    // The label's own sheet wins over any rule for labels in the application's sheet.
    const QString sheet =
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(palette.text.name(QColor::HexArgb));
    // Setting a style sheet makes Qt polish the label again, so an unchanged one is not set twice.
    if (sheet != appliedColors_) {
        appliedColors_ = sheet;
        text_->setStyleSheet(sheet);
    }
    // The casts hold because the constructor makes both buttons as BarButton.
    static_cast<BarButton*>(action_)->setColor(palette.accent);
    static_cast<BarButton*>(close_)->setColor(palette.text);
    update();
}

void MessageBarHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).raised);
}

void MessageBarHost::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && showing_)
        applyColors();
    QWidget::changeEvent(event);
}

bool MessageBarHost::event(QEvent* event)
{
    // Sent when the contents want another size; no outer layout would resize the bar, so it places
    // itself again.
    if (event->type() == QEvent::LayoutRequest && showing_)
        place();
    return QWidget::event(event);
}

bool MessageBarHost::eventFilter(QObject* watched, QEvent* event)
{
    // A new width can also wrap the text differently, so height and position are both worked out
    // again.
    if (watched == window_ && event->type() == QEvent::Resize && showing_)
        place();
    return QWidget::eventFilter(watched, event);
}

void showMessage(const QWidget* from, const QString& text, std::optional<MessageAction> action)
{
    // Without a host the message is silently dropped.
    if (MessageBarHost* host = MessageBarHost::of(from))
        host->showMessage(text, std::move(action));
}

void showMessageFor(const QWidget* from, const QString& text, std::chrono::milliseconds duration)
{
    if (MessageBarHost* host = MessageBarHost::of(from))
        host->showMessage(text, std::nullopt, duration);
}

void hideMessage(const QWidget* from)
{
    if (MessageBarHost* host = MessageBarHost::of(from))
        host->hideMessage();
}

} // namespace ulvek
