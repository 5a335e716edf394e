/*
 * Shows a car's logged services as a searchable, filterable list of cards. New data, a layout
 * change and typing in the search field all end in redraw(), which works out the shown services,
 * rebuilds the category chips and hands the card list two functions: one for a row's height and
 * one that makes its card. The category filter belongs to the page: a click on a chip only reports
 * the wish through the callback, and the new filter comes back with setHistory(). Card heights are
 * computed before the cards exist, so that calculation and the card's layout must change together.
 */
#include "screens/car/service_history.h"

#include "data/care/care_math.h"
#include "data/care/statistics.h"
#include "data/care/text_formats.h"
#include "fonts.h"
#include "screens/car/car_actions.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulvek {

std::vector<ServiceRecord> shownServices(const std::vector<ServiceRecord>& services,
                                         const std::optional<QString>& category, const QString& query)
{
    // Trimming first makes a query of blanks count as no query, so it hides nothing.
    const QString trimmed = query.trimmed();
    std::vector<ServiceRecord> shown;
    for (const ServiceRecord& service : services) {
        // The category has to match exactly, unlike the query, which is left to serviceMatches().
        if (category && service.category != *category)
            continue;
        if (!trimmed.isEmpty() && !serviceMatches(service, trimmed))
            continue;
        shown.push_back(service);
    }
    return shown;
}

QString serviceDetailLine(const ServiceRecord& service)
{
    QStringList parts{formatDate(service.serviceDate), formatMiles(service.odometer)};
    // The test is for a cost being set, not for its amount, so a service logged with a cost of
    // zero still shows it.
    if (service.cost)
        parts << QStringLiteral("$") + formatFixed(*service.cost, 2);
    return parts.join(detailsSeparator);
}

// The result is empty exactly when both shop and advisor are unset. ServiceCard::heightFor tests
// the same two fields to decide whether to count this line, so a further part added here needs
// adding there.
std::optional<QString> serviceShopLine(const ServiceRecord& service)
{
    QStringList parts;
    if (service.shop)
        parts << *service.shop;
    if (service.advisor)
        parts << QStringLiteral("Advisor: ") + *service.advisor;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(detailsSeparator);
}

bool warrantyActive(const ServiceRecord& service, const QDate& today)
{
    // Compares calendar days, not moments: a warranty that ends at any time today is still active,
    // and one that ended yesterday is not.
    return service.warrantyEnd && localDate(*service.warrantyEnd) >= today;
}

// ---- ChoiceChip

namespace {

constexpr int chipHeight = 32;
constexpr int chipIcon = 18;

QFont chipFont()
{
    return pixelFont(13, QFont::Medium);
}

} // namespace

ChoiceChip::ChoiceChip(const QString& label, std::optional<char16_t> glyph, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QSize ChoiceChip::sizeHint() const
{
    // The sum mirrors the offsets in paintEvent: 12 on the left, 18 + 6 for an icon, the text, 14
    // on the right. A text 60 wide with an icon gives 110; changing one side alone would cut the
    // label or leave a gap.
    const QFontMetrics metrics(chipFont());
    return {12 + (glyph_ ? chipIcon + 6 : 0) + metrics.horizontalAdvance(text()) + 14, chipHeight};
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    const SurfaceColors surfaces = surfaceColorsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the outline's width, so the 1 pixel line falls on whole pixels and inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = isChecked() ? surfaces.onSecondaryContainer : palette.textSoft;
    // Being checked takes precedence over focus and hover: the filled chip has no outline, and the
    // focus and hover colours show on unchecked chips.
    painter.setPen(QPen(isChecked() ? Qt::transparent : (hasFocus() ? palette.accent : palette.line), 1));
    painter.setBrush(isChecked() ? surfaces.secondaryContainer : (underMouse() ? surfaces.cardFill : Qt::transparent));
    painter.drawRoundedRect(shape, chipHeight / 2.0, chipHeight / 2.0);
    qreal x = 12;
    if (glyph_) {
        painter.drawPixmap(QPointF(x, (height() - chipIcon) / 2.0),
                           iconPixmap(*glyph_, isChecked() ? ink : palette.accent, chipIcon, devicePixelRatioF()));
        x += chipIcon + 6;
    }
    painter.setFont(chipFont());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- ServiceCard

namespace {

// These three sizes are used both by heightFor() and by the card's layout, which keeps the
// computed and the real height in step.
constexpr int cardPadding = 14;
constexpr int lineGap = 4;
constexpr int warrantyHeight = 26;

int lineHeight(int pixelSize)
{
    return QFontMetrics(pixelFont(pixelSize)).height();
}

QWidget* makeWarrantyChip(const DateTime& end, QWidget* parent)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("warrantyChip"));
    chip->setProperty("card", true);
    // The height is fixed so that heightFor() can count the chip without making one.
    chip->setFixedHeight(warrantyHeight);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 0, 10, 0);
    row->setSpacing(6);
    row->addWidget(new GlyphIcon(glyph::verified, &Palette::good, 18, chip));
    row->addWidget(carLabel(QStringLiteral("Warranty to ") + formatDate(end), 12, "soft", chip));
    return chip;
}

} // namespace

ServiceCard::LineHeights ServiceCard::LineHeights::measure()
{
    // In the order title, detail, shop. The pixel sizes repeat those the constructor gives its
    // labels and must change with them.
    return {lineHeight(18), lineHeight(14), lineHeight(13)};
}

int ServiceCard::heightFor(const ServiceRecord& service, const QDate& today, bool narrow, const LineHeights& lines)
{
    // For lines of 22, 17 and 16 the sum is 14 + 22 + 4 + 17 = 57; a shop line makes it 77, a
    // warranty chip on the phone layout 109, and the bottom padding 123.
    int height = cardPadding + lines.title + lineGap + lines.detail;
    if (service.shop || service.advisor)
        height += lineGap + lines.shop;
    // The 6 is the layout's lineGap of 4 plus the extra spacing of 2 the constructor puts above
    // the chip. In the wide layout the chip stands beside the texts and adds no height.
    if (narrow && warrantyActive(service, today))
        height += 6 + warrantyHeight;
    // The lower bound leaves room for the 32 pixel category icon between the paddings, in case the
    // fonts are small.
    return std::max(height + cardPadding, 2 * cardPadding + 32);
}

ServiceCard::ServiceCard(const ServiceRecord& service, int attachments, const QDate& today, bool narrow,
                         std::function<void()> open, QWidget* parent)
    : QFrame(parent), service_(service), open_(std::move(open))
{
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    // Must come out the same as the height the list reserved for this row, so both sides call
    // heightFor() with the same service, day and layout.
    setFixedHeight(heightFor(service, today, narrow, LineHeights::measure()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, cardPadding, 14, cardPadding);
    row->setSpacing(14);
    row->addWidget(new GlyphIcon(categoryGlyph(service.category), &Palette::accent, narrow ? 26 : 32, this), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(lineGap);
    title_ = new ElidedLabel(service.title, 1, this);
    title_->setFont(pixelFont(18));
    title_->setProperty("role", "text");
    texts->addWidget(title_);
    detail_ = new ElidedLabel(serviceDetailLine(service), 1, this);
    detail_->setFont(pixelFont(14));
    detail_->setProperty("role", "soft");
    texts->addWidget(detail_);
    if (const std::optional<QString> shop = serviceShopLine(service)) {
        shop_ = new ElidedLabel(*shop, 1, this);
        shop_->setFont(pixelFont(13));
        shop_->setProperty("role", "muted");
        texts->addWidget(shop_);
    }
    const bool warranty = warrantyActive(service, today);
    if (warranty && narrow) {
        texts->addSpacing(2);
        warranty_ = makeWarrantyChip(*service.warrantyEnd, this);
        texts->addWidget(warranty_, 0, Qt::AlignLeft);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    // Without attachments the pointer stays null, which is what attachments() promises its
    // callers.
    if (attachments > 0) {
        attachments_ = new QWidget(this);
        attachments_->setToolTip(QStringLiteral("%1 attached").arg(attachments));
        auto* clip = new QHBoxLayout(attachments_);
        clip->setContentsMargins(0, 0, 0, 0);
        clip->setSpacing(4);
        clip->addWidget(new GlyphIcon(glyph::attachFile, &Palette::textMuted, 18, attachments_));
        clip->addWidget(carLabel(QString::number(attachments), 13, "muted", attachments_));
        row->addWidget(attachments_, 0, Qt::AlignVCenter);
    }
    if (warranty && !narrow) {
        warranty_ = makeWarrantyChip(*service.warrantyEnd, this);
        row->addWidget(warranty_, 0, Qt::AlignVCenter);
    }
    // The whole face is the button: the parts inside pass their clicks on.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ServiceCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // A press that is dragged off the card and released outside does nothing, as with an ordinary
    // button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    runAction(open_, "Service form not opened");
}

// ---- ServiceHistory

ServiceHistory::ServiceHistory(CarActions& actions, QLineEdit* search, SetFilter setFilter, QWidget* parent)
    : QWidget(parent), actions_(actions), search_(search), setFilter_(std::move(setFilter))
{
    setObjectName(QStringLiteral("serviceHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SectionHeading(QStringLiteral("Service history"), this));
    heading->addStretch(1);
    count_ = carLabel(QString(), 13, "muted", this);
    heading->addWidget(count_);
    column->addLayout(heading);

    empty_ = carLabel(emptyText(), 14, "muted", this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    column->addWidget(empty_);

    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    // The page's field becomes a child of the body. It is therefore hidden along with the body
    // while there are no services, and is destroyed with it.
    search_->setParent(body_);
    search_->setObjectName(QStringLiteral("serviceSearch"));
    search_->setPlaceholderText(QStringLiteral("Search services, e.g. transmission, brakes or a shop"));
    search_->addAction(iconOf(glyph::search, paletteOf(this).textMuted, 20), QLineEdit::LeadingPosition);
    clear_ = search_->addAction(iconOf(glyph::close, paletteOf(this).textMuted, 20), QLineEdit::TrailingPosition);
    clear_->setToolTip(QStringLiteral("Clear search"));
    // The field comes from outside and may already hold text, so the clear button starts out
    // according to that text.
    clear_->setVisible(!search_->text().isEmpty());
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    // Clearing the field through its button or through "Show all services" changes its text as
    // well, so both reach redraw() by this connection.
    connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
    search_->setMinimumHeight(44);
    body->addWidget(search_);
    chipBox_ = new QWidget(body_);
    new FlowLayout(8, chipBox_);
    body->addWidget(chipBox_);
    noMatchBox_ = new QWidget(body_);
    auto* noMatch = new QHBoxLayout(noMatchBox_);
    noMatch->setContentsMargins(0, 0, 0, 0);
    noMatch_ = carLabel(QStringLiteral("No services match."), 14, "muted", noMatchBox_);
    noMatch->addWidget(noMatch_);
    showAll_ = new QPushButton(QStringLiteral("Show all services"), noMatchBox_);
    showAll_->setProperty("look", "text");
    showAll_->setProperty("role", "accent");
    showAll_->setAutoDefault(false);
    noMatch->addWidget(showAll_);
    noMatch->addStretch(1);
    // Clearing the text redraws at once with the old category still set; dropping the category is
    // then asked of the page, since filter_ changes only in setHistory().
    connect(showAll_, &QPushButton::clicked, this, [this] {
        search_->clear();
        if (setFilter_)
            setFilter_(std::nullopt);
    });
    body->addWidget(noMatchBox_);
    cards_ = new LazyColumn(10, body_);
    body->addWidget(cards_);
    column->addWidget(body_);
}

// The services must not be null, as redraw() reads through the pointer without a check.
void ServiceHistory::setHistory(Shared<std::vector<ServiceRecord>> services, const std::vector<Document>& documents,
                                const std::optional<QString>& filter, const QDate& today)
{
    services_ = std::move(services);
    filter_ = filter;
    today_ = today;
    // Counted afresh on each call, or attachments would add up over repeated updates. Documents
    // without a service are left out; two documents naming the same service give it a count of 2.
    attachmentCounts_.clear();
    for (const Document& document : documents) {
        if (document.serviceId)
            ++attachmentCounts_[*document.serviceId];
    }
    redraw();
}

void ServiceHistory::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    // Card heights and the place of the warranty chip depend on the layout, so the rows have to be
    // set again.
    redraw();
}

QList<ChoiceChip*> ServiceHistory::chips() const
{
    return chipBox_->findChildren<ChoiceChip*>(Qt::FindDirectChildrenOnly);
}

void ServiceHistory::redraw()
{
    const QString query = search_->text().trimmed();
    clear_->setVisible(!search_->text().isEmpty());
    // With no query and no category the shared list is used as it is; otherwise the matching
    // records are copied into a new list that leaves services_ untouched.
    shown_ = query.isEmpty() && !filter_
        ? services_
        : std::make_shared<const std::vector<ServiceRecord>>(shownServices(*services_, filter_, query));
    const int all = int(services_->size());
    // The "3 of 12 shown" text appears only while a query or category is set, even if that happens
    // to match everything.
    count_->setVisible(!query.isEmpty() || filter_);
    count_->setText(QStringLiteral("%1 of %2 shown").arg(shown_->size()).arg(all));
    empty_->setVisible(all == 0);
    body_->setVisible(all > 0);

    QLayout* chipLayout = chipBox_->layout();
    // A layout item taken out belongs to the caller and does not own its widget, so both are
    // deleted here.
    while (QLayoutItem* item = chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (all > 0) {
        // Counted over all services, not the shown ones, so the numbers on the chips stay put
        // while the user types.
        QHash<QString, int> counts;
        for (const ServiceRecord& service : *services_)
            ++counts[service.category];
        auto* any = new ChoiceChip(QStringLiteral("All (%1)").arg(all), std::nullopt, chipBox_);
        any->setChecked(!filter_);
        connect(any, &ChoiceChip::clicked, this, [this] {
            if (setFilter_)
                setFilter_(std::nullopt);
        });
        chipLayout->addWidget(any);
        for (const QString& category : serviceCategories()) {
            const int count = counts.value(category);
            const bool current = filter_ && *filter_ == category;
            // A chosen category keeps its chip even at a count of 0; without it the user could not
            // see or switch off the filter from the chips.
            if (count == 0 && !current)
                continue;
            auto* chip =
                new ChoiceChip(category + QStringLiteral(" (%1)").arg(count), categoryGlyph(category), chipBox_);
            chip->setChecked(current);
            // Clicking the chosen chip again asks for no category. The value of current is the one
            // from when the chip was built, which holds because each redraw makes new chips.
            connect(chip, &ChoiceChip::clicked, this, [this, category, current] {
                if (setFilter_)
                    setFilter_(current ? std::nullopt : std::optional<QString>(category));
            });
            chipLayout->addWidget(chip);
        }
    }
    noMatchBox_->setVisible(all > 0 && shown_->empty());

    // The row functions outlive this call, so they get their own copies of the state. Sharing the
    // list keeps its records alive and in step with the row count even after shown_ is replaced.
    const auto shown = shown_;
    const QDate today = today_;
    const bool narrow = narrow_;
    const QHash<QString, int> counts = attachmentCounts_;
    CarActions* actions = &actions_;
    const ServiceCard::LineHeights lines = ServiceCard::LineHeights::measure();
    cards_->setRows(
        int(shown->size()),
        [shown, today, narrow, lines](int row) {
            return ServiceCard::heightFor((*shown)[std::size_t(row)], today, narrow, lines);
        },
        [shown, today, narrow, counts, actions](int row) {
            const ServiceRecord& service = (*shown)[std::size_t(row)];
            // The click handler copies the record, so the card can open its service independently
            // of the list. A service missing from the counts yields 0 and gets no attachment mark.
            return new ServiceCard(service, counts.value(service.id), today, narrow,
                                   [actions, service] { actions->openService(service); });
        });
}

} // namespace ulvek
