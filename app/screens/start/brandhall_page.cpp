/*
 * Builds the start page: a column of top bar, titles, failure notice, lit stage and status row,
 * with button groups floating above it. Data arrives through the vehicle watch, which stores the
 * list, refits the carousel and places the floating parts again. The layout kind, phone or wide,
 * goes through applyLayout, which restyles the column and passes the kind on to the stage and the
 * carousel. The stage and the carousel draw from the same kept backdrop, each its own part of it.
 * Choosing a brand pushes a page from the factory and holds the carousel's spin until that page's
 * route finishes.
 */
#include "screens/start/brandhall_page.h"
#include "data/db/logging.h"
#include "widgets/style/color_alpha.h"

#include "data/db/app_database.h"
#include "data/stores/brandhall_prefs.h"
#include "screens/start/brandhall_lights.h"
#include "screens/start/glass_panel.h"
#include "screens/start/turned_layers.h"
#include "widgets/controls/about_dialog.h"
#include "widgets/controls/empty_brands_button.h"
#include "widgets/controls/theme_menu.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace ulvek {

namespace {

constexpr int arrowIconSize = 30;
constexpr int arrowPadding = 12;
// The narrow top bar's padding around its buttons.
constexpr int barSidePadding = 8;
constexpr int barTopPadding = 4;

// A side button of the wide layout: a chevron on a faint disc with a hairline ring.
class StageArrow : public QAbstractButton {
public:
    // Any glyph other than the left chevron is announced as "Next brand", so a third kind of
    // button would need a name of its own.
    StageArrow(char16_t glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // 30 + 2 * 12 = 54 pixels square, which leaves the icon centred when it is drawn at the
        // padding offset.
        const int side = arrowIconSize + 2 * arrowPadding;
        setFixedSize(side, side);
        setAccessibleName(glyph == glyph::chevronLeft ? QStringLiteral("Previous brand")
                                                      : QStringLiteral("Next brand"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the one-pixel ring lies wholly inside the widget instead of
        // being cut at its edge.
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette.hairline, 1));
        painter.setBrush(withAlpha(Qt::white, 0.05));
        painter.drawEllipse(disc);
        // The ink of a pressed or pointed-at button.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            // A press gives the stronger ink; hover and keyboard focus share the weaker one. It is
            // a second disc over the first, without a pen, so the ring isn't drawn twice.
            painter.setBrush(withAlpha(palette.textSoft, isDown() ? 0.12 : 0.08));
            painter.drawEllipse(disc);
        }
        const QPixmap icon = iconPixmap(glyph_, palette.textSoft, arrowIconSize, devicePixelRatioF());
        painter.drawPixmap(QPoint(arrowPadding, arrowPadding), icon);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        // The ink depends on underMouse(), so the button has to be painted again when the pointer
        // comes or goes.
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    char16_t glyph_;
};

// An empty place for a part another screen provides.
QWidget* makeSlot(const QString& name, QWidget* parent)
{
    // Without margins or spacing the slot asks for just the room its content needs. Content is
    // meant to be added to this layout, so that its size reaches the slot's size hint.
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

// Changes one role in the label's own palette and keeps the others. The colour then stays fixed on
// the label, which is why it must be set again whenever the theme's palette changes.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette roles = label->palette();
    roles.setColor(QPalette::WindowText, color);
    label->setPalette(roles);
}

} // namespace

// Said in place of the garage when its file could not be opened: which file, why, and that it was
// left alone, so no one takes the records for lost and starts over.
class OpenFailureNotice : public QWidget {
public:
    explicit OpenFailureNotice(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("openFailure"));
        setMaximumWidth(620);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 14, 18, 14);
        column->setSpacing(6);
        heading_ = new QLabel(QStringLiteral("Your garage could not be opened"), this);
        heading_->setTextFormat(Qt::PlainText);
        heading_->setWordWrap(true);
        heading_->setFont(montserrat(15, 600));
        column->addWidget(heading_);
        // The path is the user's own: any characters, never markup.
        sentence_ = new QLabel(this);
        sentence_->setObjectName(QStringLiteral("openFailureSentence"));
        sentence_->setTextFormat(Qt::PlainText);
        sentence_->setWordWrap(true);
        sentence_->setFont(montserrat(13, 400));
        column->addWidget(sentence_);
        // Hidden explicitly, so showing the page does not show the notice along with it; only
        // showSentence does. BrandhallPage::openFailed relies on this state.
        hide();
    }

    void showSentence(QString sentence)
    {
        // A path has no blanks to wrap at: let it break after each folder instead of running off.
        sentence.replace(QLatin1Char('/'), QStringLiteral("/\u200B"))
            .replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"));
        // The zero-width spaces stay in the label's text: "C:/cars/a.db" gets one after each of
        // its two slashes. Compare against the raw path only after removing them.
        sentence_->setText(sentence + QStringLiteral(" The file was left as it is."));
        setVisible(true);
    }

    void applyPalette(const Palette& palette)
    {
        setTextColor(heading_, palette.bad);
        setTextColor(sentence_, palette.text);
        // The labels hold their colours, while the frame and card are read from the palette at
        // paint time and need only a repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.bad, 1));
        painter.setBrush(palette.card);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QLabel* heading_ = nullptr;
    QLabel* sentence_ = nullptr;
};

// The lit stage: the backdrop, kept as one picture, with the carousel and its arrows in front.
class BrandhallStage : public QWidget {
public:
    // The carousel comes in without a parent; adding it to this layout makes it a child of the
    // stage, which then owns it.
    BrandhallStage(BrandCarousel* carousel, QWidget* parent) : QWidget(parent), carousel_(carousel)
    {
        layout_ = new QHBoxLayout(this);
        layout_->setSpacing(arrowPadding);
        left_ = new StageArrow(glyph::chevronLeft, this);
        right_ = new StageArrow(glyph::chevronRight, this);
        layout_->addWidget(left_, 0, Qt::AlignVCenter);
        layout_->addWidget(carousel_, 1);
        layout_->addWidget(right_, 0, Qt::AlignVCenter);
        // The backdrop covers every pixel, so nothing need be filled under it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The carousel paints its part of the backdrop itself, composed with its panels.
        carousel_->setBackdrop([this] { return CarouselBackdrop{backdrop(), -QPointF(carousel_->pos())}; });
        // Sets the wide margins as a starting state; the page calls this again with the real
        // layout kind.
        setNarrow(false);
        connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
    }

    QAbstractButton* left() const { return left_; }
    QAbstractButton* right() const { return right_; }

    void setNarrow(bool narrow)
    {
        narrow_ = narrow;
        // A hidden arrow takes no room in the layout, so in the narrow layout the carousel gets
        // the full width. The kind is also part of the backdrop's key, so the next paint produces
        // the matching picture.
        left_->setVisible(!narrow);
        right_->setVisible(!narrow);
        // The arrows keep 12 pixels from the carousel and from the edges.
        const int side = narrow ? 0 : arrowPadding;
        layout_->setContentsMargins(side, 0, side, 0);
        update();
    }

    const BrandhallLights& lights() const { return lights_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        // The stage's origin in device pixels, since the picture is in device pixels too. At a
        // ratio of 2 an origin at (10, 20) becomes (20, 40); rounding keeps the copy on whole
        // pixels.
        const QPoint at = painter.deviceTransform().map(QPointF(0, 0)).toPoint();
        const QImage& image = backdrop();
        // The carousel paints the backdrop under itself; only the rest is copied here, a rectangle at a
        // time, so that each stays a plain copy.
        for (const QRect& part : event->region() - carousel_->geometry()) {
            // Each call replaces the clip of the previous round, so the parts don't need a save
            // and restore between them.
            painter.setClipRect(part);
            drawInDevicePixels(painter, at, image);
        }
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            update();
    }

private:
    // Used both by paintEvent and by the carousel's callback, so the two ask with the same key and
    // one painting serves both. The callback shifts the origin by the carousel's position: with
    // the arrows shown that is 12 + 54 + 12 = 78 pixels from the left edge.
    const QImage& backdrop() { return lights_.image(size(), paletteOf(this), narrow_, devicePixelRatioF()); }

    BrandCarousel* carousel_;
    QHBoxLayout* layout_ = nullptr;
    StageArrow* left_ = nullptr;
    StageArrow* right_ = nullptr;
    BrandhallLights lights_;
    bool narrow_ = false;
};

// The order matters: applyLayout and placeOverlays touch the bar, gaps, labels, stage and slots,
// so all of these must exist before the first applyLayout below. The vehicle watch starts last
// because its callbacks use the finished page.
BrandhallPage::BrandhallPage(AppDatabase& database, BrandhallPrefs& prefs, ThemeChoice& themeChoice, Options options,
                             QWidget* parent)
    : QWidget(parent), database_(database), prefs_(prefs), brandPage_(std::move(options.brandPage))
{
    setObjectName(QStringLiteral("brandhallPage"));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("topBar"));
    column_->addWidget(topBar_);
    // The column owns the spacer once it is added; the pointer is kept so that applyLayout can
    // change its height.
    topGap_ = new QSpacerItem(0, 36, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addItem(topGap_);

    title_ = new QLabel(QStringLiteral("ULVEK"), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    column_->addWidget(title_);
    column_->addSpacing(10);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setAlignment(Qt::AlignCenter);
    column_->addWidget(subtitle_);
    openFailure_ = new OpenFailureNotice(this);
    // The column has no margins, so the notice sits in a row of its own whose margins applyLayout
    // can set.
    openFailureRow_ = new QHBoxLayout;
    openFailureRow_->addWidget(openFailure_);
    column_->addLayout(openFailureRow_);

    carousel_ = new BrandCarousel(options.timings);
    carousel_->setObjectName(QStringLiteral("carousel"));
    stage_ = new BrandhallStage(carousel_, this);
    stage_->setObjectName(QStringLiteral("stage"));
    stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The only item with a stretch factor: the stage takes the height the other rows leave over.
    column_->addWidget(stage_, 1);

    statusRow_ = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setSpacing(0);
    statusStripSlot_ = makeSlot(QStringLiteral("statusStripSlot"), statusRow_);
    statusLayout->addWidget(statusStripSlot_);
    column_->addWidget(statusRow_);
    bottomGap_ = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addItem(bottomGap_);

    // The shell buttons: in the narrow top bar, or floating at the top right.
    shellButtons_ = new QWidget(this);
    shellButtons_->setObjectName(QStringLiteral("shellButtons"));
    auto* buttons = new QHBoxLayout(shellButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    syncButtonSlot_ = makeSlot(QStringLiteral("syncButtonSlot"), shellButtons_);
    buttons->addWidget(syncButtonSlot_);
    buttons->addWidget(new EmptyBrandsButton(prefs_, shellButtons_));
    buttons->addWidget(new ThemeMenu(themeChoice, shellButtons_));
    buttons->addWidget(new AboutButton(shellButtons_));
    backupMenuSlot_ = makeSlot(QStringLiteral("backupMenuSlot"), shellButtons_);
    buttons->addWidget(backupMenuSlot_);
    updateNoticeSlot_ = makeSlot(QStringLiteral("updateNoticeSlot"), this);
    quickAddSlot_ = makeSlot(QStringLiteral("quickAddSlot"), this);
    quickAddSlot_->hide();
    // These three are in no layout, so placeOverlays alone gives them their geometry. The filter
    // tells the page when their content asks for another size.
    for (QWidget* overlay : {shellButtons_, updateNoticeSlot_, quickAddSlot_})
        overlay->installEventFilter(this);

    connect(stage_->left(), &QAbstractButton::clicked, this, [this] {
        carousel_->move(-1);
        carousel_->startAutoSpin();
    });
    connect(stage_->right(), &QAbstractButton::clicked, this, [this] {
        carousel_->move(+1);
        carousel_->startAutoSpin();
    });
    connect(carousel_, &BrandCarousel::brandChosen, this, &BrandhallPage::openBrand);
    connect(&prefs_.hideEmptyBrands, &ObservableSignals::changed, this, &BrandhallPage::refit);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, [this] {
        applyPalette();
        update();
    });

    layoutWatcher_ = new LayoutWatcher(this, this);
    connect(layoutWatcher_, &LayoutWatcher::phoneChanged, this, &BrandhallPage::applyLayout);
    // The signal is for later changes, so the starting kind is read here. This first call always
    // counts as a change and emits layoutChanged while nobody outside can be connected yet; a
    // listener has to learn the starting kind in another way.
    applyLayout(layoutWatcher_->phone());
    applyPalette();

    // Before the first list the carousel is drawn invisible and turns around every carmaker.
    refit();
    carousel_->startAutoSpin();
    vehiclesWatch_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) {
            // The list is stored first because both calls below read it: refit for the carousel,
            // placeOverlays to decide whether quick add is shown. Listeners hear of it last, when
            // the page already matches the new list.
            vehicles_ = cars;
            refit();
            placeOverlays();
            emit vehiclesChanged();
        },
        [this, keepLast = keepLastList(logScreens, QStringLiteral("Cars not watched"))](std::exception_ptr error) {
            try {
                // Thrown again so that the failure can be sorted by type: a file that could not be
                // opened gets the notice, anything else leaves vehicles_ and the carousel
                // untouched.
                std::rethrow_exception(error);
            } catch (const DatabaseOpenError& e) {
                showOpenFailure(QString::fromUtf8(e.what()));
            } catch (...) {
                keepLast(error); // the last list stays on screen
            }
        });
}

BrandhallPage::~BrandhallPage()
{
    // The callbacks capture this page, so the watch is cancelled before any member is destroyed.
    vehiclesWatch_.cancel();
}

void BrandhallPage::showOpenFailure(const QString& sentence)
{
    qCWarning(logScreens).noquote() << "Garage not opened:" << sentence;
    openFailure_->showSentence(sentence);
    // Its counts would read as an empty garage.
    statusRow_->hide();
}

bool BrandhallPage::openFailed() const
{
    // Asks whether the notice would show if the page did, so the answer stays true while the page
    // itself is hidden or not yet shown.
    return openFailure_->isVisibleTo(this);
}

void BrandhallPage::setBrandPageFactory(BrandPageFactory factory)
{
    // Takes effect at the next openBrand; pages already pushed are unaffected. An empty factory
    // makes choosing a brand do nothing.
    brandPage_ = std::move(factory);
}

QWidget* BrandhallPage::stage() const
{
    return stage_;
}

void BrandhallPage::refit()
{
    // The single place where the carousel gets its input. vehicles_ holds no value until the first
    // list arrives, which differs from an empty list. The last vehicle is only read here: the
    // constructor connects no refit to its changes, so a new value counts from the next refit on.
    carousel_->fit(vehicles_, prefs_.hideEmptyBrands.value(), prefs_.lastVehicleId.value());
}

void BrandhallPage::applyLayout(bool narrow)
{
    // Calls can repeat with the same kind, for example from showEvent. They set fonts, texts and
    // margins again, but only a first call or a real change refits the carousel and emits the
    // signal.
    const bool changed = !layoutApplied_ || narrow != narrow_;
    layoutApplied_ = true;
    narrow_ = narrow;

    topBar_->setVisible(narrow);
    topGap_->changeSize(0, narrow ? 18 : 36, QSizePolicy::Minimum, QSizePolicy::Fixed);
    QFont titleFont(QStringLiteral("Michroma"));
    titleFont.setPixelSize(narrow ? 24 : 30);
    title_->setFont(withLetterSpacing(titleFont, narrow ? 8 : 10));
    subtitle_->setText(narrow ? QStringLiteral("Swipe to a brand, tap to open")
                              : QStringLiteral("Pick a brand to see your cars"));
    subtitle_->setFont(withLetterSpacing(montserrat(narrow ? 12 : 14, 300), narrow ? 2 : 3));
    const int noticeSide = narrow ? 12 : 24;
    openFailureRow_->setContentsMargins(noticeSide, narrow ? 12 : 18, noticeSide, 0);
    const int statusSide = narrow ? 12 : 0;
    statusRow_->layout()->setContentsMargins(statusSide, 0, statusSide, 0);
    bottomGap_->changeSize(0, narrow ? 12 : 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
    stage_->setNarrow(narrow);
    carousel_->setNarrow(narrow);
    // Changing a spacer's size does not tell its layout; without this the column could keep using
    // the old gap heights.
    column_->invalidate();
    placeOverlays();
    if (changed) {
        refit();
        // Emitted last, so a listener finds the new layout in place.
        emit layoutChanged(narrow);
    }
}

void BrandhallPage::applyPalette()
{
    const Palette& palette = paletteOf(this);
    setTextColor(title_, palette.text);
    setTextColor(subtitle_, palette.textMuted);
    openFailure_->applyPalette(palette);
}

void BrandhallPage::placeOverlays()
{
    // Negative size hints are raised to zero. For the notices this also keeps the upper bound of
    // the clamp below from falling under its lower bound of 0, which std::clamp does not allow.
    const QSize buttons = shellButtons_->sizeHint().expandedTo(QSize(0, 0));
    QSize notices = updateNoticeSlot_->sizeHint().expandedTo(QSize(0, 0));
    if (narrow_) {
        // The notices give way to the buttons: they have what is left of the bar.
        notices.setWidth(std::clamp(width() - 2 * barSidePadding - buttons.width() - 8, 0, notices.width()));
        // The taller of the two sets the bar's height and the other is centred against it: buttons
        // of 40 and a notice of 30 give a bar of 48, with the notice starting at 4 + 5 = 9.
        const int inner = std::max(buttons.height(), notices.height());
        topBar_->setFixedHeight(inner + 2 * barTopPadding);
        shellButtons_->setGeometry(width() - barSidePadding - buttons.width(),
                                   barTopPadding + (inner - buttons.height()) / 2, buttons.width(), buttons.height());
        updateNoticeSlot_->setGeometry(barSidePadding, barTopPadding + (inner - notices.height()) / 2, notices.width(),
                                       notices.height());
    } else {
        shellButtons_->setGeometry(width() - 12 - buttons.width(), 12, buttons.width(), buttons.height());
        updateNoticeSlot_->setGeometry(12, 12, notices.width(), notices.height());
    }
    // Needs a list that has arrived and isn't empty, so quick add stays hidden while the cars are
    // still being loaded.
    const bool quickAdd = narrow_ && vehicles_ && !vehicles_->empty();
    if (quickAdd) {
        const QSize size = quickAddSlot_->sizeHint().expandedTo(QSize(0, 0));
        // Measured from the bottom right corner: a 56 pixel square on a 360 x 640 page lands at
        // (288, 500).
        quickAddSlot_->setGeometry(width() - 16 - size.width(), height() - 84 - size.height(), size.width(),
                                   size.height());
    }
    quickAddSlot_->setVisible(quickAdd);
    // Raised above their siblings, since they overlap the column's widgets. The last one raised
    // ends on top, so quick add lies over the other two.
    for (QWidget* overlay : {updateNoticeSlot_, shellButtons_, quickAddSlot_})
        overlay->raise();
}

void BrandhallPage::openBrand(const Brand& brand)
{
    try {
        if (!brandPage_)
            return;
        QWidget* page = brandPage_(brand);
        if (!page)
            return;
        Navigator* navigator = Navigator::of(this);
        if (!navigator) {
            qCWarning(logScreens).noquote() << "No navigator for the page of" << brand.id;
            // Until it is handed to the navigator the new page belongs to this function, so it has
            // to be deleted on this way out.
            delete page;
            return;
        }
        // Held before the push, so the carousel doesn't turn on behind the opened page. Each way
        // out from here has to release the hold: a missing route, an exception or the route's
        // finish.
        carousel_->holdAutoSpin(true);
        Route* route = navigator->pushPage(page);
        if (!route) {
            carousel_->holdAutoSpin(false);
            return;
        }
        // The id is copied because the brand is only a reference and the route finishes long after
        // this call. With the page as context, the connection ends if the page is destroyed first.
        connect(route, &Route::finished, this, [this, id = brand.id] {
            carousel_->holdAutoSpin(false);
            carousel_->goTo(id);
            carousel_->startAutoSpin();
        });
    } catch (...) {
        // Keeps an exception from leaving a slot and reaching Qt's event loop. The release below
        // also runs when the factory threw before the hold was set.
        logFailure(logScreens, QStringLiteral("Brand page not opened"));
        carousel_->holdAutoSpin(false);
    }
}

void BrandhallPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills what the children leave bare, such as the gaps and the title area, with the same
    // colour the backdrop starts from.
    painter.fillRect(rect(), paletteOf(this).floor);
}

void BrandhallPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void BrandhallPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked again at showing, because the kind found in the constructor was taken before the page
    // was on screen.
    applyLayout(isPhone(this));
}

bool BrandhallPage::eventFilter(QObject* watched, QEvent* event)
{
    // A part put into one of the floating places changes its size: place it again.
    if (event->type() == QEvent::LayoutRequest &&
        (watched == shellButtons_ || watched == updateNoticeSlot_ || watched == quickAddSlot_))
        placeOverlays();
    // The event is only observed, not consumed, so the watched widget still handles its own layout
    // request.
    return QWidget::eventFilter(watched, event);
}

void BrandhallPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

} // namespace ulvek
