/*
 * Builds the about and licence dialogs and shows them as dialogs of a navigator or, where there is
 * none, as windows of their own. A press on the about button creates the about content without a
 * parent and hands it to presentDialog; the content's licence button does the same with the
 * licence page. Both Close buttons go through closeDialogOf, which looks for the navigator again
 * and so matches the way the dialog was shown. The link buttons share one process-wide opener.
 */
#include "widgets/controls/about_dialog.h"
#include "data/db/logging.h"

#include "assets.h"
#include "build_settings.h"
#include "widgets/controls/glyph_button.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/app_style.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ulvek {

namespace {

// Plain UTF-8 text, turned into a QString where the dialog is built. It tells the user what leaves
// the PC and when, so a change to sync, lookups or the update check has to be matched here.
const char privacyNote[] =
    "A private logbook for your cars. Your garage is kept on this PC, and only copied to your own OneDrive if "
    "you turn on sync (optional, off until you connect it). Apart from sync, the app only goes online to see if "
    "a new version is out, and when you press Look up (VIN) or Check for recalls, which ask NHTSA, the US road "
    "safety agency.";
const char carmakerNote[] =
    "Carmaker names are used only so you can find your own car. Ulvek is not affiliated with or endorsed by any "
    "carmaker. Ulvek was called Quendle until version 0.13.";
const char supportNote[] = "Ulvek is free to use. Your support helps keep Ulvek alive and pays for new updates.";

// Material's widest dialog; narrower windows get a narrower one from the dialog frame.
constexpr int dialogWidth = 560;
constexpr int padding = 24;
constexpr int iconWidth = 56;

// Starts from the widget's own font, so the family is kept. The weight is set on each call:
// leaving it out gives normal weight even where the widget's font is bold.
QFont fontOfSize(const QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label class is a parameter so that FlowText gets the same set-up as a plain QLabel. Plain
// text is forced because QLabel otherwise guesses the format, and a licence text with words in
// angle brackets could then be taken for rich text and lose them.
template<class Label = QLabel>
QLabel* textLabel(const QString& text, int pixelSize, const char* role, QWidget* parent)
{
    auto* label = new Label(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(fontOfSize(label, pixelSize));
    label->setProperty("role", role);
    return label;
}

// A wrapping text that, in a row of other parts, asks for the width of its whole text on one line, so
// that a text longer than the row takes a row of its own, as wide as the row.
class FlowText : public QLabel {
public:
    using QLabel::QLabel;

    // Adds the margins and one spare pixel to the text's advance, so that rounding does not push
    // the last word onto a second line: a text 300 wide without margins asks for 301. QLabel's own
    // hint for a wrapping text would be a narrower block of several lines.
    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
        return QSize(width, heightForWidth(width));
    }
};

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("look", "text");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Shows a dialog's content over the navigator, or as a window of its own where there is none.
void presentDialog(QWidget* from, QWidget* content, const QString& windowTitle)
{
    if (Navigator* navigator = Navigator::of(from)) {
        navigator->pushDialog(content);
        return;
    }
    // Changing the parent leaves the widget hidden, so show has to come last. Closing a Qt window
    // only hides it by default; without delete-on-close, each opening would leave another content
    // alive.
    content->setParent(from ? from->window() : nullptr, Qt::Dialog);
    content->setAttribute(Qt::WA_DeleteOnClose);
    content->setWindowTitle(windowTitle);
    content->show();
}

} // namespace

// The opener is made on the first call and handed out by reference, so assigning to the result
// replaces it for the whole process. The buttons ask for it at each click, so a replacement also
// reaches a dialog already open. An empty function must not be put in: calling it throws
// std::bad_function_call.
LinkOpener& linkOpener()
{
    static LinkOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// The values are matched to the members by position. All four are QStrings, so reordering the
// members would still compile and would mix up the links.
AboutLinks AboutLinks::fromBuildSettings()
{
    return {QString::fromUtf8(build::feedbackEmail), QString::fromUtf8(build::website),
            QString::fromUtf8(build::donationUrl), QString::fromUtf8(build::donationService)};
}

// The subject is written already percent-encoded, while the address is joined in as it stands.
QUrl AboutLinks::feedbackUrl() const
{
    return QUrl(QStringLiteral("mailto:") + feedbackEmail + QStringLiteral("?subject=Ulvek%20feedback"));
}

// Removes the widget's own route, not whichever is on top, so the right dialog goes even with
// another one over it. Without a navigator, or with one that has no route for the widget, the
// window is closed instead; for content shown by presentDialog as its own window, that is the
// content itself.
void closeDialogOf(QWidget* widget)
{
    if (Navigator* navigator = Navigator::of(widget)) {
        if (Route* route = navigator->routeOf(widget)) {
            navigator->removeRoute(route);
            return;
        }
    }
    widget->window()->close();
}

AboutButton::AboutButton(QWidget* parent) : QToolButton(parent)
{
    setProperty("look", "icon");
    setProperty("role", "muted");
    setToolTip(QStringLiteral("About Ulvek"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    applyColors();
    connect(this, &QToolButton::clicked, this, &AboutButton::openAbout);
}

void AboutButton::openAbout()
{
    presentDialog(this, new AboutContent, QStringLiteral("About Ulvek"));
}

// The icon is made in one fixed colour and does not follow a new palette by itself, so it is made
// again here. The event still goes on to QToolButton for its own handling.
bool AboutButton::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    return QToolButton::event(event);
}

void AboutButton::applyColors()
{
    setIcon(iconOf(glyph::infoOutline, paletteOf(this).textMuted, 24));
}

// The links are kept in links_ because the click handlers read them later. texts_ is filled in the
// order privacy, carmaker, support, which textLabels() relies on; each label is placed through
// texts_.back(), so it has to be added to its layout before the next one is appended.
AboutContent::AboutContent(AboutLinks links, QWidget* parent) : QWidget(parent), links_(std::move(links))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);

    // The icon beside the name and the version, as the standard about dialog has them.
    auto* header = new QHBoxLayout;
    header->setSpacing(padding);
    auto* icon = new QLabel(this);
    try {
        const QImage image = assetImage(QStringLiteral("icon/ulvek.png"));
        // The image is scaled to device pixels and then marked with the ratio, which keeps it
        // sharp at the same logical size. At a ratio of 1.5 it is scaled to 84 pixels, and 84 /
        // 1.5 gives the label its width of 56.
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(image.scaledToWidth(qRound(iconWidth * ratio), Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        icon->setPixmap(pixmap);
        icon->setFixedSize(pixmap.deviceIndependentSize().toSize());
    } catch (const AssetError&) {
        // A missing image does not stop the dialog. The hidden label takes no room in the row, so
        // the titles start at the left edge.
        logFailure(logWidgets, QStringLiteral("The application image is missing"));
        icon->hide();
    }
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    name_ = textLabel(QStringLiteral("Ulvek"), 24, "text", this);
    version_ = textLabel(QStringLiteral("Version ") + QString::fromUtf8(build::version), 14, "text", this);
    titles->addWidget(name_);
    titles->addWidget(version_);
    titles->addSpacing(18);
    header->addLayout(titles, 1);
    column->addLayout(header);

    texts_ << textLabel(QString::fromUtf8(privacyNote), 14, "text", this);
    column->addWidget(texts_.back());
    column->addSpacing(12);
    texts_ << textLabel(QString::fromUtf8(carmakerNote), 13, "muted", this);
    column->addWidget(texts_.back());
    column->addSpacing(16);

    auto* linksRow = new QWidget(this);
    auto* flow = new FlowLayout(8, linksRow);
    feedback_ = new GlyphButton(QStringLiteral("Send feedback"), glyph::mailOutline, "outlined", "accent", linksRow);
    website_ = new GlyphButton(links_.website, glyph::language, "outlined", "accent", linksRow);
    texts_ << textLabel<FlowText>(QString::fromUtf8(supportNote), 13, "muted", linksRow);
    donation_ = new GlyphButton(QStringLiteral("Buy me a coffee on ") + links_.donationService, glyph::localCafe,
                                "filled", "onAccent", linksRow);
    flow->addWidget(feedback_);
    flow->addWidget(website_);
    flow->addWidget(texts_.back());
    flow->addWidget(donation_);
    column->addWidget(linksRow);

    column->addSpacing(padding);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    licenses_ = textButton(QStringLiteral("View licenses"), this);
    close_ = textButton(QStringLiteral("Close"), this);
    actions->addWidget(licenses_);
    actions->addWidget(close_);
    column->addLayout(actions);

    // With this as the context, the connections end with the content, so no handler runs on links_
    // after it is gone.
    connect(feedback_, &QPushButton::clicked, this, [this] { linkOpener()(links_.feedbackUrl()); });
    connect(website_, &QPushButton::clicked, this, [this] { linkOpener()(QUrl(links_.website)); });
    connect(donation_, &QPushButton::clicked, this, [this] { linkOpener()(QUrl(links_.donationPage)); });
    connect(licenses_, &QPushButton::clicked, this, &AboutContent::showLicenses);
    connect(close_, &QPushButton::clicked, this, [this] { closeDialogOf(this); });
}

// The wrapping texts make the height depend on the width, so the layout is asked for its height at
// the full dialog width.
QSize AboutContent::sizeHint() const
{
    return QSize(dialogWidth, heightForWidth(dialogWidth));
}

void AboutContent::showLicenses()
{
    presentDialog(this, new LicensePage, QStringLiteral("Licenses"));
}

// The registry is read while the page is built and not kept. packages_ and texts_ grow together,
// so one index means the same entry in both. An AssetError ends the listing: entries already added
// stay, and the error's text follows them.
LicensePage::LicensePage(const LicenseRegistry& registry, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(16);
    auto* title = textLabel(QStringLiteral("Licenses"), 22, "text", this);
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the view, so the licence texts wrap to it and no horizontal
    // scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(8);
    try {
        registry.list([&](const LicenseEntry& entry) {
            auto* package = textLabel(entry.package, 16, "text", body);
            package->setFont(fontOfSize(package, 16, QFont::DemiBold));
            const QString text = entry.paragraphs.join(QLatin1Char('\n'));
            auto* license = textLabel(text, 13, "soft", body);
            license->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // packages_ is still empty at the first entry, so the extra gap falls between entries
            // and not above the first. The append below has to stay after this test.
            if (!packages_.isEmpty())
                list->addSpacing(16);
            list->addWidget(package);
            list->addWidget(license);
            packages_ << entry.package;
            texts_ << text;
            return true;
        });
    } catch (const AssetError& error) {
        list->addWidget(textLabel(QString::fromStdString(error.what()), 14, "bad", body));
    }
    // Takes up the height left over, so a short list stays at the top.
    list->addStretch(1);
    scroll->setWidget(body);
    // The texts lie on the dialog's own colour (setWidget turns the fill on).
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    close_ = textButton(QStringLiteral("Close"), this);
    actions->addWidget(close_);
    column->addLayout(actions);
    connect(close_, &QPushButton::clicked, this, [this] { closeDialogOf(this); });
}

// The height is fixed because the list scrolls; the length of the licences does not decide the
// dialog's size.
QSize LicensePage::sizeHint() const
{
    return QSize(dialogWidth, 640);
}

} // namespace ulvek
