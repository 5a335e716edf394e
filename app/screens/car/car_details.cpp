/*
 * Turns plain records into two widgets of the car page: a card of the car's details, and a row of
 * tiles with the latest service of three categories. Each widget builds its frame in the
 * constructor and shows data once its setter is called, setCar or setServices. CarHeader remakes
 * its pairs when their texts change, while LastDoneRow keeps its tiles and rewrites their labels.
 * In the row, position ties everything together: a tile, its title and its detail share the index
 * of their entry in lastDoneKinds.
 */
#include "screens/car/car_details.h"

#include "data/care/text_formats.h"
#include "fonts.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ulvek {

std::vector<std::pair<QString, QString>> carDetailPairs(const Vehicle& car)
{
    std::vector<std::pair<QString, QString>> pairs;
    // Skips a value that is not set, so the order of the calls below is the order on the card.
    // Labels are read as Latin-1 and must stay within it.
    const auto add = [&](const char* label, const std::optional<QString>& value) {
        if (value)
            pairs.emplace_back(QString::fromLatin1(label), *value);
    };
    add("Nickname", car.nickname);
    add("Color", car.color);
    add("Engine", car.engine);
    add("Fuel", car.fuelType);
    add("Transmission", car.transmission);
    add("Drive", car.drivetrain);
    add("Plate", car.licensePlate);
    add("VIN", car.vin);
    // Handled apart from add, which takes only optional texts, because a date has to be formatted
    // first.
    if (car.purchaseDate)
        pairs.emplace_back(QStringLiteral("Purchased"), formatDate(*car.purchaseDate));
    return pairs;
}

std::optional<ServiceRecord> lastOfCategory(const std::vector<ServiceRecord>& services, const QString& category)
{
    // Stops at the first match, so this is the latest service only while the list comes newest
    // first. The comparison is exact, upper and lower case included.
    for (const ServiceRecord& service : services) {
        if (service.category == category)
            return service;
    }
    return std::nullopt;
}

// ---- CarHeader

CarHeader::CarHeader(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("carHeader"));
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    flow_ = new QWidget(this);
    // The layout is not kept in a field; setCar gets it back through flow_->layout().
    new FlowLayout(12, flow_);
    column->addWidget(flow_);
    hint_ = carLabel(emptyHint(), 14, "muted", this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
}

void CarHeader::setCar(const Vehicle& car)
{
    std::vector<std::pair<QString, QString>> pairs = carDetailPairs(car);
    // Set before the early return below, so exactly one of hint and pairs is shown after each
    // call.
    hint_->setVisible(pairs.empty());
    flow_->setVisible(!pairs.empty());
    // With the same texts the labels stay, and so does a selection the user has made in one of
    // them.
    if (pairs == pairs_ && flow_->layout()->count() > 0)
        return;
    // The local list is moved from here on, so the loop below must read pairs_.
    pairs_ = std::move(pairs);
    QLayout* flow = flow_->layout();
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here. The loop ends when takeAt gives null.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [label, value] : pairs_) {
        auto* pair = new QWidget(flow_);
        auto* stack = new QVBoxLayout(pair);
        // 32 between pairs: 12 from the flow, 20 here.
        stack->setContentsMargins(0, 0, 20, 0);
        stack->setSpacing(2);
        QLabel* name = carLabel(label.toUpper(), 11, "muted", pair);
        name->setFont(withLetterSpacing(name->font(), 1.5));
        QLabel* shown = carLabel(value, 16, "text", pair);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(name);
        stack->addWidget(shown);
        flow->addWidget(pair);
    }
}

// ---- LastDoneRow

namespace {

// The tint is a pointer to a Palette field, not a colour, so the colour itself is read from a
// palette later.
struct LastDoneKind {
    const char* category;
    QColor Palette::*tint;
    char16_t glyph;
};
// The category text does two jobs: it is matched exactly against a service's category, and in
// capitals it forms the heading, as in "LAST REPAIR". Changing one changes both. The order here is
// the order of the tiles.
const LastDoneKind lastDoneKinds[] = {
    {"Maintenance", &Palette::serviceTint, glyph::oilBarrel},
    {"Repair", &Palette::extraTint, glyph::build},
    {"Inspection", &Palette::scheduleTint, glyph::checklist},
};

} // namespace

LastDoneRow::LastDoneRow(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tiles_ = new SectionTiles(1, this);
    column->addWidget(tiles_);
    QList<QWidget*> tiles;
    for (const LastDoneKind& kind : lastDoneKinds) {
        auto* card = new QFrame;
        card->setProperty("card", true);
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(16, 14, 16, 14);
        stack->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new GlyphIcon(kind.glyph, &Palette::accent, 18, card));
        QLabel* heading =
            carLabel(QStringLiteral("LAST ") + QString::fromLatin1(kind.category).toUpper(), 11, "accent", card);
        heading->setFont(withLetterSpacing(heading->font(), 1.5));
        top->addWidget(heading, 1);
        stack->addLayout(top);
        auto* title = new ElidedLabel(QString(), 1, card);
        title->setFont(pixelFont(16));
        title->setProperty("role", "text");
        stack->addWidget(title);
        QLabel* detail = carLabel(QString(), 13, "soft", card);
        stack->addWidget(detail);
        // Appended once per kind in the loop's order, which lets setServices use one index for
        // title, detail and kind.
        titles_.append(title);
        details_.append(detail);
        tiles.append(new SectionTint(kind.tint, card));
    }
    tiles_->setTiles(tiles);
}

void LastDoneRow::setServices(const std::vector<ServiceRecord>& services)
{
    // Writes every tile on each call, so a category whose only service is gone returns to "None
    // yet".
    for (int i = 0; i < titles_.size(); ++i) {
        const std::optional<ServiceRecord> last =
            lastOfCategory(services, QString::fromLatin1(lastDoneKinds[i].category));
        titles_[i]->setText(last ? last->title : QStringLiteral("None yet"));
        details_[i]->setText(last ? formatDate(last->serviceDate) + detailsSeparator + formatMiles(last->odometer)
                                  : QString());
        // A hidden label takes no room in the layout, so a tile without a service has no blank
        // line.
        details_[i]->setVisible(bool(last));
    }
}

void LastDoneRow::setNarrow(bool narrow)
{
    tiles_->setNarrow(narrow);
}

QStringList LastDoneRow::titles() const
{
    QStringList texts;
    for (const ElidedLabel* title : titles_)
        texts << title->text();
    return texts;
}

// A tile without a service gives an empty text here, so the lines still match titles() by index.
QStringList LastDoneRow::detailLines() const
{
    QStringList texts;
    for (const QLabel* detail : details_)
        texts << detail->text();
    return texts;
}

} // namespace ulvek
