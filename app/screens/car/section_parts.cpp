/*
 * Builds the labels, buttons, tiles and cards that sections put together, and paints the heading
 * by hand. The widgets take colours from a "role" property or from the current palette when they
 * paint, and don't store a colour of their own. Two of them manage other widgets: SectionTiles
 * places its tiles again whenever the list or the width mode changes, and ExpandableGroup calls a
 * maker function for its content and keeps the result while closed. Clicks leave through Qt
 * signals, and runAction() is there to stop exceptions from escaping a slot.
 */
#include "screens/car/section_parts.h"
#include "data/db/logging.h"

#include "fonts.h"
#include "screens/start/glass_panel.h"
#include "widgets/controls/card_parts.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/plain_label.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulvek {

QLabel* carLabel(const QString& text, int pixelSize, const char* role, QWidget* parent, int weight)
{
    return plainLabel(text, pixelFont(pixelSize, weight), role, parent);
}

QPushButton* accentTextButton(const QString& text, char16_t glyph, int iconPixels, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("look", "text");
    button->setProperty("role", "accent");
    button->setIcon(iconOf(glyph, Qt::white, iconPixels));
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFont figuresFont(int pixelSize)
{
    QFont font(QStringList{QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("Roboto Mono"),
                           QStringLiteral("monospace")});
    // If none of the named families is installed, the hint steers Qt's font matching towards a
    // fixed-width face.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

void runAction(const std::function<void()>& action, const char* what)
{
    // An empty action is skipped silently. Only what is thrown before the action returns is
    // caught; work it leaves running afterwards is outside this try.
    if (!action)
        return;
    try {
        action();
    } catch (...) {
        logFailure(logScreens, QString::fromLatin1(what));
    }
}

void openMenuAt(QWidget* anchor, QMenu* menu)
{
    // Lines up the right edges: an anchor 40 wide and a menu 200 wide give x = -160 in the
    // anchor's coordinates, and y is its lower edge.
    const QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - menu->sizeHint().width(), anchor->height()));
    if (Navigator* navigator = Navigator::of(anchor)) {
        navigator->pushMenu(menu, at);
    } else {
        // popup() returns at once, so the menu has to live on the heap and delete itself. It is
        // still in use while it hides, so the deletion waits for the event loop.
        QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(at);
    }
}

// The match is exact and case-sensitive. Any other text, an empty one included, gets the last
// glyph.
char16_t categoryGlyph(const QString& category)
{
    if (category == QLatin1String("Maintenance"))
        return glyph::oilBarrel;
    if (category == QLatin1String("Repair"))
        return glyph::build;
    if (category == QLatin1String("Inspection"))
        return glyph::checklist;
    return glyph::moreHoriz;
}

// ---- SectionHeading

namespace {
constexpr int barWidth = 4;
constexpr int barHeight = 16;
constexpr int barGap = 10;
// Room kept free around the bar so that its glow isn't cut off at the widget's edge.
constexpr int glowReach = 8;
} // namespace

SectionHeading::SectionHeading(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title), font_(withLetterSpacing(pixelFont(13, QFont::DemiBold), 2))
{
    // The title is kept as given and put in upper case only for measuring and drawing, so screen
    // readers get the original spelling.
    setAccessibleName(title);
    // paintEvent() reads the colour anew each time, so a repaint is enough after a palette change.
    // qOverload<> picks the update() without arguments.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QSize SectionHeading::sizeHint() const
{
    const QFontMetrics metrics(font_);
    // The fixed parts come to 8 + 4 + 10 + 8 = 30 pixels beside the text. The height is at least
    // 16 + 2 * 8 = 32, or the font's height if that is larger. The text is measured in upper case
    // because that is how it is drawn.
    return {glowReach + barWidth + barGap + metrics.horizontalAdvance(title_.toUpper()) + glowReach,
            std::max(barHeight + 2 * glowReach, metrics.height())};
}

QSize SectionHeading::minimumSizeHint() const
{
    // Leaves 48 pixels for the title, 70 in all; paintEvent() elides what doesn't fit.
    return {glowReach + barWidth + barGap + 48, sizeHint().height()};
}

void SectionHeading::paintEvent(QPaintEvent*)
{
    const QColor color = paletteOf(this).accent;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted height of 32 the bar starts at y = 8, which leaves the glow its 8 pixels above
    // and below.
    const QRectF bar(glowReach, (height() - barHeight) / 2.0, barWidth, barHeight);
    QColor glow = color;
    glow.setAlphaF(0.6);
    // The callback draws with a painter of its own, so it has to set the render hint again. The
    // layer is painted before the sharp bar, which then lies on top of its glow.
    const SoftLayer layer = softLayer(bar, blurSigmaOf(8), devicePixelRatioF(), [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(bar, 2, 2);
    });
    painter.drawImage(layer.rect, layer.image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(bar, 2, 2);
    painter.setFont(font_);
    painter.setPen(color);
    // QRectF's right() is the true edge, here 8 + 4 = 12, so the text starts at x = 22.
    const QRectF text(bar.right() + barGap, 0, width() - bar.right() - barGap, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font_).elidedText(title_.toUpper(), Qt::ElideRight, int(text.width())));
}

// ---- StatTile

StatTile::StatTile(QWidget* parent) : QFrame(parent)
{
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    label_ = new ElidedLabel(QString(), 1, this);
    label_->setFont(withLetterSpacing(pixelFont(11), 1.5));
    label_->setProperty("role", "muted");
    value_ = new QLabel(this);
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(figuresFont(22));
    value_->setProperty("role", "accent");
    caption_ = new ElidedLabel(QString(), 1, this);
    caption_->setFont(pixelFont(12));
    caption_->setProperty("role", "muted");
    column->addWidget(label_);
    column->addWidget(value_);
    column->addWidget(caption_);
    // Ignoring the width hint lets the grid's equal stretches alone decide the width; otherwise a
    // tile with a longer value could claim more than its neighbours.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatTile::set(const QString& label, const QString& value, const QString& caption)
{
    label_->setText(label);
    value_->setText(value);
    caption_->setText(caption);
}

// ---- SectionTiles

SectionTiles::SectionTiles(int narrowColumns, QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)), columns_(std::max(1, narrowColumns))
{
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(12);
}

void SectionTiles::setTiles(const QList<QWidget*>& tiles)
{
    // Tiles that are also in the new list are kept and only placed again. The comparison needs the
    // old list, so it comes before the assignment.
    for (QWidget* old : std::as_const(tiles_)) {
        if (!tiles.contains(old))
            delete old;
    }
    tiles_ = tiles;
    arrange();
}

void SectionTiles::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    arrange();
}

void SectionTiles::arrange()
{
    for (QWidget* tile : std::as_const(tiles_))
        grid_->removeWidget(tile);
    // A QGridLayout never drops columns. Going from four tiles in a row to two would leave the
    // stretch on the last two columns, and they would go on taking width while empty.
    for (int column = 0; column < grid_->columnCount(); ++column)
        grid_->setColumnStretch(column, 0);
    // With two narrow columns, tile 4 (counted from 0) goes to row 2, column 0; on a wide window
    // with five tiles it goes to row 0, column 4. The constructor keeps columns_ at 1 or more, so
    // the division below never meets a zero.
    const int perRow = narrow_ ? columns_ : std::max<int>(1, int(tiles_.size()));
    for (int i = 0; i < tiles_.size(); ++i)
        grid_->addWidget(tiles_[i], i / perRow, i % perRow, Qt::AlignTop);
    for (int column = 0; column < perRow; ++column)
        grid_->setColumnStretch(column, 1);
}

// ---- ExpandableGroup

ExpandableGroup::ExpandableGroup(char16_t glyph, QColor Palette::*iconRole, QWidget* parent) : QFrame(parent)
{
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QToolButton(this);
    header_->setObjectName(QStringLiteral("groupHeader"));
    header_->setProperty("look", "text");
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(14);
    auto* icon = new GlyphIcon(glyph, iconRole, 24, header_);
    // The icon, the texts and the chevron lie on top of the button and let the mouse through, so a
    // click on them still reaches it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A long title (a recall's component) is cut with an ellipsis.
    title_ = new ElidedLabel(QString(), 1, header_);
    title_->setFont(pixelFont(15, QFont::Medium));
    title_->setProperty("role", "text");
    title_->setMinimumWidth(40);
    subtitle_ = carLabel(QString(), 13, "muted", header_);
    subtitle_->setWordWrap(true);
    subtitle_->hide();
    for (QLabel* label : {title_, subtitle_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    chevron_ = new GlyphIcon(glyph::expandMore, &Palette::textMuted, 24, header_);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    // A tool button takes its size hint from its own text and icon, not from a layout inside it,
    // so the height has to be set explicitly.
    header_->setMinimumHeight(56);
    column->addWidget(header_);
    connect(header_, &QToolButton::clicked, this, &ExpandableGroup::toggle);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_);
}

void ExpandableGroup::setTitle(const QString& title, const QString& subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    header_->setAccessibleName(title);
    // The header's height follows a wrapping subtitle.
    header_->setMinimumHeight(subtitle.isEmpty() ? 56 : 72);
}

void ExpandableGroup::setContent(MakeContent make)
{
    make_ = std::move(make);
    // The old content is only deleted later, so it is hidden now to keep it from standing beside
    // the new one. The pointer is cleared by hand because a QPointer becomes null only once the
    // object is really gone.
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (expanded_ && make_) {
        content_ = make_();
        // A maker may return null, and the group then stays empty.
        if (content_)
            body_->addWidget(content_);
    }
}

void ExpandableGroup::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    chevron_->setGlyph(expanded ? glyph::expandLess : glyph::expandMore);
    // A closed group is its header alone.
    body_->setContentsMargins(expanded ? 12 : 0, 0, expanded ? 12 : 0, expanded ? 12 : 0);
    // The content is made on the first opening; closing only hides it, so its state survives until
    // setContent() replaces it. If the maker returned null, it is asked again at the next opening.
    if (expanded && !content_ && make_) {
        content_ = make_();
        if (content_)
            body_->addWidget(content_);
    }
    if (content_)
        content_->setVisible(expanded);
}

void ExpandableGroup::toggle()
{
    setExpanded(!expanded_);
}

// ---- ListLine

ListLine::ListLine(char16_t glyph, const QString& title, const QString& subtitle, QWidget* parent) : QFrame(parent)
{
    setProperty("card", true);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 8, 12, 8);
    row_->setSpacing(16);
    icon_ = new GlyphIcon(glyph, &Palette::accent, 24, this);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ElidedLabel(title, 1, this);
    title_->setFont(pixelFont(15));
    title_->setProperty("role", "text");
    subtitle_ = new ElidedLabel(subtitle, 1, this);
    subtitle_->setFont(pixelFont(13));
    subtitle_->setProperty("role", "muted");
    // A hidden subtitle takes no room, so the stretches above and below centre the title alone.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addStretch(1);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row_->addLayout(texts, 1);
}

void ListLine::addTrailing(QWidget* widget)
{
    // Each further widget goes to the right of the ones added before.
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void ListLine::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position is tested: dragging off the line before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace ulvek
