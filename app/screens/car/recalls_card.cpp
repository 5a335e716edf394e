/*
 * Turns the answer of a recall look-up into texts, tiles and a link on a card. The functions at
 * the top make plain strings and sections without touching a widget; the card puts them on screen.
 * Its state is checking_, error_ and result_: check() changes them around one awaited look-up, and
 * redraw() then sets the widgets from them, so a change to any of the three needs a redraw() after
 * it. Tiles get a function instead of finished content, so a recall's details are built only once
 * its tile is opened.
 */
#include "screens/car/recalls_card.h"
#include "data/db/logging.h"

#include "build_settings.h"
#include "data/db/date_time.h"
#include "fonts.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace ulvek {

QString recallTitle(const QString& component)
{
    // Also guards title[0] below, which needs at least one character.
    if (component.isEmpty())
        return QStringLiteral("Recall");
    QString title = component.toLower().replace(QLatin1Char(':'), QStringLiteral(": "));
    title[0] = title[0].toUpper();
    return title;
}

std::optional<QString> recallSubtitle(const Recall& recall)
{
    QStringList parts;
    // The report date has no time of day, so local midnight completes it for the formatter.
    if (recall.reportDate)
        parts << formatDate(localDateTime(*recall.reportDate, QTime(0, 0)));
    if (!recall.campaignNumber.isEmpty())
        parts << QStringLiteral("Recall ") + recall.campaignNumber;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(detailsSeparator);
}

QString recallsSummary(const std::optional<RecallResult>& result)
{
    // No result means that no check has succeeded yet, which is different from a result with an
    // empty list.
    if (!result)
        return QStringLiteral("See whether the maker has recalled this model to fix a safety problem. Recall repairs "
                              "are free at the dealer.");
    if (result->recalls.empty())
        return QStringLiteral("No recalls found for the ") + result->label + QStringLiteral(".");
    // One recall gives "1 recall for the", three give "3 recalls for the". The label is appended
    // after the arg() calls, so a percent sign in it can't be taken for a place marker. "Newest
    // first" relies on the order the look-up delivers; nothing in this card sorts the list.
    const std::size_t count = result->recalls.size();
    return QStringLiteral("%1 recall%2 for the ").arg(count).arg(count == 1 ? "" : "s") + result->label +
        QStringLiteral(", newest first.");
}

std::vector<RecallSection> recallSections(const Recall& recall)
{
    std::vector<RecallSection> sections;
    // The two flags are tested separately, so a recall with both gets two sections headed
    // "Important".
    if (recall.parkIt)
        sections.push_back({QStringLiteral("Important"),
                            QStringLiteral("NHTSA says don't drive this car until the recall is fixed.")});
    if (recall.parkOutSide)
        sections.push_back({QStringLiteral("Important"),
                            QStringLiteral("NHTSA says to park this car outside, away from buildings, until the "
                                           "recall is fixed.")});
    if (!recall.summary.isEmpty())
        sections.push_back({QStringLiteral("What's wrong"), recall.summary});
    if (!recall.consequence.isEmpty())
        sections.push_back({QStringLiteral("What could happen"), recall.consequence});
    if (!recall.remedy.isEmpty())
        sections.push_back({QStringLiteral("The fix"), recall.remedy});
    return sections;
}

RecallsPage RecallsPage::fromBuildSettings()
{
    return {QUrl(QString::fromUtf8(build::nhtsaRecallsPage)), QString::fromUtf8(build::nhtsaWebDomain)};
}

namespace {

QWidget* recallContent(const Recall& recall)
{
    // Made without a parent: the group that asked for it adds it to its own layout, which
    // reparents it and so takes ownership.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(4);
    for (const RecallSection& section : recallSections(recall)) {
        QLabel* heading = carLabel(section.heading.toUpper(), 11, "muted", box);
        heading->setFont(withLetterSpacing(heading->font(), 1.2));
        // NHTSA's texts are shown as they come, never read as markup.
        QLabel* text = carLabel(section.text, 14, "text", box);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addSpacing(6);
        column->addWidget(heading);
        column->addWidget(text);
    }
    return box;
}

} // namespace

// The function holds a reference, so the look-up has to outlive the card that uses it. The lambda
// is no coroutine itself: it only hands on the task, so the closure needn't stay alive while the
// task runs.
RecallsCard::CheckRecalls RecallsCard::checkWith(VehicleLookup& lookup)
{
    return [&lookup](QString make, QString model, std::optional<QString> vin, std::optional<int> year) {
        return lookup.checkRecalls(std::move(make), std::move(model), std::move(vin), year);
    };
}

RecallsCard::RecallsCard(CheckRecalls checkRecalls, RecallsPage page, OpenLink openLink, QWidget* parent)
    : QFrame(parent), checkRecalls_(std::move(checkRecalls)), page_(std::move(page)), openLink_(std::move(openLink))
{
    setObjectName(QStringLiteral("recallsCard"));
    setProperty("card", true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 16, 20, 16);
    column_->setSpacing(10);

    header_ = new QWidget(this);
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(new GlyphIcon(glyph::shield, &Palette::accent, 22, header_));
    QLabel* title = carLabel(QStringLiteral("SAFETY RECALLS"), 14, "accent", header_, QFont::DemiBold);
    title->setFont(withLetterSpacing(title->font(), 2));
    header->addWidget(title, 1);
    column_->addWidget(header_);

    // The button joins no layout here; setNarrow() at the end of the constructor gives it its
    // first place.
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("recallsButton"));
    button_->setProperty("look", "filled");
    button_->setProperty("role", "onAccent");
    button_->setAutoDefault(false);
    button_->setCursor(Qt::PointingHandCursor);
    spinner_ = new BusySpinner(16, button_);
    spinner_->hide();
    // The returned task is dropped. A QCoro task starts at once and runs to its end without its
    // handle.
    connect(button_, &QPushButton::clicked, this, [this] { check(); });

    summary_ = carLabel(QString(), 14, "soft", this);
    summary_->setWordWrap(true);
    column_->addWidget(summary_);

    errorRow_ = new QWidget(this);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(8);
    errorLine->addWidget(new GlyphIcon(glyph::errorOutline, &Palette::warn, 20, errorRow_), 0, Qt::AlignTop);
    errorText_ = carLabel(QString(), 14, "text", errorRow_);
    errorText_->setWordWrap(true);
    errorLine->addWidget(errorText_, 1);
    column_->addWidget(errorRow_);

    note_ = carLabel(QStringLiteral("Needs internet. Only the VIN, or the make, model and year, is sent to NHTSA, the "
                                    "US road safety agency."),
                     12, "muted", this);
    note_->setWordWrap(true);
    column_->addWidget(note_);

    tileBox_ = new QWidget(this);
    tileColumn_ = new QVBoxLayout(tileBox_);
    tileColumn_->setContentsMargins(0, 0, 0, 0);
    tileColumn_->setSpacing(8);
    column_->addWidget(tileBox_);

    footRow_ = new QWidget(this);
    auto* foot = new QVBoxLayout(footRow_);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(2);
    footnote_ = carLabel(QString(), 12, "muted", footRow_);
    footnote_->setWordWrap(true);
    foot->addWidget(footnote_);
    link_ = accentTextButton(QStringLiteral("Check my VIN on ") + page_.domain, glyph::openInNew, 16, footRow_);
    link_->setIconSize(QSize(16, 16));
    foot->addWidget(link_, 0, Qt::AlignLeft);
    connect(link_, &QPushButton::clicked, this, [this] {
        if (openLink_)
            runAction([&] { openLink_(page_.address); }, "Recalls page not opened");
    });
    column_->addWidget(footRow_);

    // Both calls come last because they use the widgets made above: the first places the button,
    // the second fills in texts and visibility.
    setNarrow(false);
    redraw();
}

void RecallsCard::setCar(const Vehicle& car, const Brand& brand)
{
    // Only stored for the next check(). One already running keeps the copies it took at its start.
    car_ = car;
    brand_ = brand;
}

void RecallsCard::setNarrow(bool narrow)
{
    narrow_ = narrow;
    auto* header = static_cast<QHBoxLayout*>(header_->layout());
    // The button may be in either row or, on the first call, in neither. Removing it from a layout
    // that doesn't hold it does nothing, so both are asked. Index 1 below is the place between the
    // header and the summary.
    header->removeWidget(button_);
    column_->removeWidget(button_);
    if (narrow)
        column_->insertWidget(1, button_, 0, Qt::AlignLeft);
    else
        header->addWidget(button_);
}

QCoro::Task<> RecallsCard::check()
{
    // The flag is set before the first co_await, so a second press finds it already set. The old
    // error goes at once, while the old result stays on show during the new check.
    if (checking_)
        co_return;
    checking_ = true;
    error_.reset();
    redraw();
    // The card may be deleted while the look-up is awaited. From the co_await until self is
    // tested, only locals and static functions may be used, and that includes the catch blocks.
    QPointer<RecallsCard> self(this);
    const Vehicle car = car_;
    const QString make = brand_.name;
    std::optional<RecallResult> answer;
    std::optional<QString> failure;
    try {
        // The throw lands in the catch-all below, so a card without a look-up shows the ordinary
        // failure sentence.
        if (!checkRecalls_)
            throw std::logic_error("no recall look-up");
        answer = co_await checkRecalls_(make, car.model, car.vin,
                                        car.year ? std::optional<int>(int(*car.year)) : std::nullopt);
    } catch (const LookupException& error) {
        // This message is shown to the user as it is, unlike that of any other exception.
        failure = error.message();
    } catch (...) {
        // Nothing the user can act on: a fixed sentence, the detail for the developer.
        logFailure(logScreens, QStringLiteral("Recall check failed"));
        failure = failureMessage();
    }
    if (!self)
        co_return;
    checking_ = false;
    // A failed check leaves the earlier result in place, so its recalls stay listed under the
    // error. A successful one leaves failure empty, which clears the error.
    if (answer)
        result_ = std::move(answer);
    error_ = failure;
    // The widgets are brought up to date before the signal, so a listener finds the finished
    // state.
    redraw();
    emit checked();
}

void RecallsCard::redraw()
{
    button_->setText(result_ ? QStringLiteral("Check again") : QStringLiteral("Check for recalls"));
    if (checking_) {
        // The ring turns where the icon stood.
        QPixmap room(16, 16);
        // A new pixmap has undefined pixels until it is filled. An empty icon of this size keeps
        // the text from moving to the left under the ring.
        room.fill(Qt::transparent);
        button_->setIcon(QIcon(room));
    } else {
        button_->setIcon(iconOf(glyph::refresh, Qt::white, 18));
    }
    button_->setEnabled(!checking_);
    spinner_->setVisible(checking_);
    placeSpinner();
    summary_->setText(recallsSummary(result_));
    errorRow_->setVisible(bool(error_));
    errorText_->setText(error_.value_or(QString()));
    // The note also returns during a retry after a first failed check, since check() clears the
    // error before it redraws.
    note_->setVisible(!result_ && !error_);

    // Tiles are rebuilt on each redraw, including the one at the start of a check, so opened tiles
    // come back closed. Deleting them directly works because redraw() isn't called from a tile's
    // own signal.
    for (ExpandableGroup* tile : std::as_const(tiles_)) {
        tileColumn_->removeWidget(tile);
        delete tile;
    }
    tiles_.clear();
    const bool anyRecall = result_ && !result_->recalls.empty();
    if (anyRecall) {
        for (const Recall& recall : result_->recalls) {
            const bool park = recall.parkIt || recall.parkOutSide;
            auto* tile = new ExpandableGroup(park ? glyph::warning : glyph::build,
                                             park ? &Palette::bad : &Palette::warn, tileBox_);
            tile->setTitle(recallTitle(recall.component), recallSubtitle(recall).value_or(QString()));
            // The recall is captured by copy: the content is made when the tile opens, and by then
            // result_ may have been replaced.
            tile->setContent([recall] { return recallContent(recall); });
            tileColumn_->addWidget(tile);
            tiles_.append(tile);
        }
    }
    tileBox_->setVisible(anyRecall);
    // The foot appears with an empty result too, but then carries the spelling hint and no link.
    footRow_->setVisible(bool(result_));
    footnote_->setText(anyRecall
                           ? QStringLiteral("These are recalls for the model. To see whether your car still needs "
                                            "the fix, check its VIN on NHTSA's site or ask a dealer.")
                           : QStringLiteral("If the model name is spelled differently from the maker's, adding "
                                            "the VIN gives a better match."));
    link_->setVisible(anyRecall);
}

void RecallsCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeSpinner();
}

void RecallsCard::placeSpinner()
{
    // The ring stands where the button's icon would.
    spinner_->setGeometry(16, (button_->height() - 16) / 2, 16, 16);
}

} // namespace ulvek
