/*
 * Lists a car's documents in two places and offers a menu to attach more. setDocuments splits the
 * documents by whether they carry a service id: the car's own go straight into a lazy column, the
 * others into a group whose list is made by a function handed to it. Both row lists live behind
 * shared pointers held by those functions, because rows are made after setDocuments has returned.
 * Attaching goes the other way, from the menu through CarActions.
 */
#include "screens/car/documents_section.h"

#include "data/care/text_formats.h"
#include "screens/car/car_actions.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace ulvek {

namespace {

constexpr int tileSpacing = 8;

// Units step at 1024: 1023 bytes stay in B, 2048 bytes are 2 KB without decimals, and from
// 1,048,576 bytes on the size is in MB with one decimal, however large.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return formatFixed(double(bytes) / 1024.0, 0) + QStringLiteral(" KB");
    return formatFixed(double(bytes) / (1024.0 * 1024.0), 1) + QStringLiteral(" MB");
}

// Until documents get their own tile: the name and what it is, in a line of the same size.
QWidget* documentTile(const Document& document, const std::optional<QString>& source)
{
    auto* line = new ListLine(glyph::description, document.name, documentLine(document, source));
    // Must equal the height the lists report for each row, as LazyColumn is told the height
    // separately from the tile.
    line->setFixedHeight(ListLine::lineHeight);
    return line;
}

// Makes the content of the service group. The row function copies the shared pointer, so the rows
// live as long as the list may ask for a tile.
QWidget* documentList(std::shared_ptr<const std::vector<std::pair<Document, std::optional<QString>>>> rows)
{
    auto* list = new LazyColumn(tileSpacing);
    list->setRows(
        int(rows->size()), [](int) { return ListLine::lineHeight; },
        [rows](int row) {
            const auto& [document, source] = (*rows)[std::size_t(row)];
            return documentTile(document, source);
        });
    return list;
}

} // namespace

const std::vector<AttachChoice>& attachChoices()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<AttachChoice> choices{
        {QStringLiteral("Registration"), QStringLiteral("Registration")},
        {QStringLiteral("Insurance"), QStringLiteral("Insurance")},
        {QStringLiteral("Title"), QStringLiteral("Title")},
        {QStringLiteral("Photo"), QStringLiteral("Photo")},
        {QStringLiteral("Manual"), QStringLiteral("Manual")},
        {QStringLiteral("Warranty"), QStringLiteral("Warranty")},
        {QStringLiteral("Something else"), std::nullopt},
    };
    return choices;
}

QString documentLine(const Document& document, const std::optional<QString>& source)
{
    // An insurance card of 2048 bytes gives its kind and "2 KB"; a third part follows only when
    // the source is known.
    QStringList parts{document.kind, sizeText(document.sizeBytes)};
    if (source)
        parts << *source;
    return parts.join(detailsSeparator);
}

// Keeps a reference to the actions, which must therefore outlive the section. The lists get their
// rows only from setDocuments.
DocumentsSection::DocumentsSection(CarActions& actions, QWidget* parent) : QWidget(parent), actions_(actions)
{
    setObjectName(QStringLiteral("documentsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SectionHeading(QStringLiteral("Documents"), this));
    heading->addStretch(1);
    attach_ = accentTextButton(QStringLiteral("Attach a file"), glyph::attachFile, 18, this);
    attach_->setToolTip(QStringLiteral("Attach a file"));
    heading->addWidget(attach_);
    column->addLayout(heading);
    connect(attach_, &QPushButton::clicked, this, [this] { openAttachMenu(); });

    empty_ = carLabel(emptyText(), 14, "muted", this);
    empty_->setWordWrap(true);
    column->addWidget(empty_);
    carDocuments_ = new LazyColumn(tileSpacing, this);
    column->addWidget(carDocuments_);
    serviceGroup_ = new ExpandableGroup(glyph::receiptLong, &Palette::accent, this);
    serviceGroup_->setObjectName(QStringLiteral("serviceDocuments"));
    column->addWidget(serviceGroup_);
}

QMenu* DocumentsSection::openAttachMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("attachMenu"));
    for (const AttachChoice& choice : attachChoices()) {
        QAction* action = menu->addAction(choice.label);
        // "Guess" is only a mark on the menu entry. The handler below passes the optional kind
        // itself, so "Something else" reaches attach with no kind rather than with this text.
        action->setData(choice.kind ? *choice.kind : QStringLiteral("Guess"));
        connect(action, &QAction::triggered, this,
                [this, kind = choice.kind] { runAction([&] { actions_.attach(kind); }, "Files not attached"); });
    }
    // Opened once all entries and their handlers are in place.
    openMenuAt(attach_, menu);
    return menu;
}

void DocumentsSection::setDocuments(const std::vector<Document>& documents,
                                    const QHash<QString, QString>& serviceTitles)
{
    using Rows = std::vector<std::pair<Document, std::optional<QString>>>;
    // Each list keeps the order in which its documents came in.
    auto carRows = std::make_shared<Rows>();
    auto serviceRows = std::make_shared<Rows>();
    for (const Document& document : documents) {
        if (!document.serviceId) {
            carRows->emplace_back(document, std::nullopt);
            continue;
        }
        // An id without a title does not drop the document: it is still listed, only with no
        // source in its line.
        const auto title = serviceTitles.constFind(*document.serviceId);
        serviceRows->emplace_back(document,
                                  title == serviceTitles.cend() ? std::nullopt : std::optional<QString>(*title));
    }
    // Tests all documents, not just the car's own. A car with only service receipts shows neither
    // this text nor the car's column, just the group.
    empty_->setVisible(documents.empty());
    carDocuments_->setVisible(!carRows->empty());
    carDocuments_->setRows(
        int(carRows->size()), [](int) { return ListLine::lineHeight; },
        [carRows](int row) {
            const auto& [document, source] = (*carRows)[std::size_t(row)];
            return documentTile(document, source);
        });
    serviceGroup_->setVisible(!serviceRows->empty());
    serviceGroup_->setTitle(QStringLiteral("Attached to services (%1)").arg(serviceRows->size()));
    // With no rows the group gets an empty function, which also replaces the one from the call
    // before and its hold on the old rows. Naming MakeContent gives both branches of the
    // conditional a common type.
    serviceGroup_->setContent(serviceRows->empty() ? ExpandableGroup::MakeContent{}
                                                   : [serviceRows] { return documentList(serviceRows); });
}

} // namespace ulvek
