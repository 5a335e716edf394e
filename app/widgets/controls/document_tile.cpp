/*
 * Shows one attached document as a card and carries out opening, removing and editing it. The
 * constructor puts up an icon first and, for images, starts a read and a background decode whose
 * picture replaces it. Each action runs as a static coroutine with a guarded pointer to the tile
 * and its own copy of the document, so it can finish after the tile is destroyed. The FileStore
 * and AppDatabase are held by reference and must outlive that work. Editing goes through a dialog
 * that answers with a name and kind pair, which becomes a partial row update.
 */
#include "widgets/controls/document_tile.h"
#include "data/db/logging.h"
#include "widgets/kit/plain_label.h"

#include "data/db/app_database.h"
#include "data/stores/file_store.h"
#include "fonts.h"
#include "platform/background.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/drop_down.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

constexpr std::chrono::milliseconds tileMessageDuration{4000};

// Draws the image into a square of side logical pixels with rounded corners. With side 48 and
// ratio 2 the pixmap is 96 by 96 device pixels, while the painting below still counts in 48.
QPixmap rounded(const QImage& image, int side, qreal ratio)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    // Set before the painter is created, so that its coordinates are logical pixels.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, side, side), 4, 4);
    painter.setClipPath(corners);
    painter.drawImage(QRectF(0, 0, side, side), image);
    return pixmap;
}

} // namespace

const QStringList& documentKinds()
{
    // "Other" has to stay last, because the edit dialog falls back to the last entry. The other
    // texts are compared with stored kinds in documentIcon, so a changed spelling must be changed
    // there too.
    static const QStringList kinds{QStringLiteral("Receipt"),   QStringLiteral("Photo"), QStringLiteral("Registration"),
                                   QStringLiteral("Insurance"), QStringLiteral("Title"), QStringLiteral("Warranty"),
                                   QStringLiteral("Manual"),    QStringLiteral("Other")};
    return kinds;
}

// The file name wins over the kind: a "Receipt" stored as scan.PDF gets the PDF icon, the
// lower-casing making the match ignore case. Kinds outside the table, such as "Photo" and "Other",
// end at the general file icon.
char16_t documentIcon(const Document& document)
{
    if (isImage(document.fileName))
        return glyph::image;
    if (document.fileName.toLower().endsWith(QLatin1String(".pdf")))
        return glyph::pictureAsPdf;
    static const std::pair<const char*, char16_t> byKind[] = {
        {"Receipt", glyph::receiptLong}, {"Registration", glyph::badge}, {"Insurance", glyph::shield},
        {"Title", glyph::badge},         {"Warranty", glyph::verified},  {"Manual", glyph::menuBook},
    };
    for (const auto& [kind, icon] : byKind) {
        if (document.kind == QLatin1String(kind))
            return icon;
    }
    return glyph::insertDriveFile;
}

QString documentDetails(const Document& document, const std::optional<QString>& source)
{
    QStringList parts{document.kind, formatSize(document.sizeBytes),
                      QStringLiteral("Added ") + formatDate(document.createdAt)};
    // Without a source the line simply ends after the date.
    if (source)
        parts.append(QStringLiteral("From: ") + *source);
    return parts.join(QStringLiteral("  \u00b7  "));
}

// Works in two steps: a coarse reduction while decoding, then a smooth one to the exact size. For
// a 4000 by 3000 photo and side 96, the reader is asked for 256 by 192, the smooth step gives 128
// by 96, and the crop takes 96 columns starting at x = 16.
QImage coverPreview(const QByteArray& bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the photo. The reduced size covers a square, so it still
    // covers it after a quarter turn.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        // Decoding at the shown size keeps a large photo from being unpacked whole.
        const QSize covering = full.scaled(QSize(side, side) * 2, Qt::KeepAspectRatioByExpanding);
        // Only ever shrinks here; a small picture is decoded at its own size and enlarged by the
        // smooth step below.
        if (covering.width() < full.width())
            reader.setScaledSize(covering);
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // One side equals the square's and the other is at least as long, so half the excess is cut
    // from each end.
    return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}

QString openFailedText()
{
    return QStringLiteral("Couldn't open this file. The app's copy of it may have been moved or deleted.");
}

DocumentTile::DocumentTile(Document document, std::optional<QString> source, FileStore& files, QWidget* parent)
    : QFrame(parent), document_(std::move(document)), files_(files)
{
    setObjectName(QStringLiteral("documentTile"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(document_.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 4, 10);
    row->setSpacing(12);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("documentPreview"));
    preview_->setFixedSize(previewSide, previewSide);
    preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(preview_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ElidedLabel(document_.name);
    name_->setFont(pixelFont(14, QFont::DemiBold));
    name_->setProperty("role", QStringLiteral("text"));
    name_->setObjectName(QStringLiteral("documentName"));
    texts->addWidget(name_);
    details_ = plainLabel(documentDetails(document_, source), 12, QStringLiteral("muted"));
    details_->setObjectName(QStringLiteral("documentDetails"));
    details_->setWordWrap(true);
    texts->addWidget(details_);
    row->addLayout(texts, 1);

    menuButton_ = new QToolButton;
    menuButton_->setObjectName(QStringLiteral("documentMenu"));
    menuButton_->setProperty("look", QStringLiteral("icon"));
    menuButton_->setIcon(iconOf(glyph::moreVert, paletteOf(this).textSoft, 22));
    menuButton_->setToolTip(QStringLiteral("File options"));
    menuButton_->setAccessibleName(QStringLiteral("File options"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // Owned by the button, so the menu goes when the tile does. The tile is the receiver of its
    // actions.
    menu_ = new QMenu(menuButton_);
    const Palette& colors = paletteOf(this);
    menu_->addAction(iconOf(glyph::openInNew, colors.textSoft, 18), QStringLiteral("Open"), this, &DocumentTile::open);
    menu_->addAction(iconOf(glyph::edit, colors.textSoft, 18), QStringLiteral("Rename or change type"), this,
                     &DocumentTile::rename);
    menu_->addAction(iconOf(glyph::deleteOutline, colors.textSoft, 18), QStringLiteral("Remove"), this,
                     &DocumentTile::remove);
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_);

    // The icon goes up before the load starts, so it is there while the picture is on its way and
    // stays if none comes.
    showIcon();
    if (isImage(document_.fileName))
        loadPreview(this, files_, document_);
    else
        previewSettled_ = true;
}

void DocumentTile::showIcon()
{
    showsPicture_ = false;
    preview_->setPixmap(iconPixmap(documentIcon(document_), paletteOf(this).textSoft, iconSide, devicePixelRatioF()));
}

// Missing bytes, an undecodable picture and an exception all leave the picture null, which keeps
// the icon. The tile is touched again only after the last wait, once the guarded pointer has been
// checked.
QCoro::Task<> DocumentTile::loadPreview(QPointer<DocumentTile> self, FileStore& files, Document document)
{
    QImage picture;
    try {
        std::optional<QByteArray> bytes = co_await files.read(document);
        // Decoding a large photo takes long enough to be felt, so it is done off the window's thread.
        if (bytes) {
            // The lambda owns the bytes and knows nothing of the tile, so the decode does not
            // depend on the tile's life. Twice the preview side, 96 for 48, keeps the picture
            // sharp on a display with a ratio of 2.
            QFuture<QImage> decoding =
                inBackground([stored = std::move(*bytes)] { return coverPreview(stored, previewSide * 2); });
            picture = co_await decoding;
        }
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Reading the preview of %1 failed").arg(document.fileName));
    }
    if (!self)
        co_return;
    if (!picture.isNull()) {
        self->preview_->setPixmap(rounded(picture, previewSide, self->devicePixelRatioF()));
        self->showsPicture_ = true;
    }
    // Set on failure as well, and before the signal, so that a slot asking previewSettled() gets
    // true.
    self->previewSettled_ = true;
    emit self->previewReady();
}

void DocumentTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the card and released outside it does not open the document.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QFrame::mouseReleaseEvent(event);
}

void DocumentTile::open()
{
    runOpen(this, files_, document_);
}

QCoro::Task<> DocumentTile::runOpen(QPointer<DocumentTile> self, FileStore& files, Document document)
{
    // Looked up while the tile exists, because the message may have to be shown after it is gone.
    const QPointer<MessageBarHost> host = MessageBarHost::of(self.data());
    bool opened = false;
    try {
        opened = co_await files.open(document);
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Opening %1 failed").arg(document.fileName));
    }
    // A false result and an exception end in the same message, but only the exception is logged
    // here.
    if (!opened && host)
        host->showMessage(openFailedText(), std::nullopt, tileMessageDuration);
    if (self)
        emit self->actionFinished();
}

void DocumentTile::remove()
{
    runRemove(this, files_, document_);
}

// Asks first and deletes only on a yes. The tile does not remove itself, and actionFinished is
// emitted after a refusal or a failure too, so it does not mean that the document is gone.
QCoro::Task<> DocumentTile::runRemove(QPointer<DocumentTile> self, FileStore& files, Document document)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(self.data());
    bool confirmed = false;
    try {
        confirmed = co_await askToConfirm(
            self.data(),
            {.title = QStringLiteral("Remove \u201c%1\u201d?").arg(document.name),
             .text = QStringLiteral("The app's copy is deleted. Your original file, wherever you attached it from, is "
                                    "not touched."),
             .verb = QStringLiteral("Remove")});
        if (confirmed)
            co_await files.remove(document);
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Removing the document %1 failed").arg(document.id));
        if (host)
            host->showMessage(RecordFormPage::deleteFailedText(), std::nullopt, tileMessageDuration);
    }
    if (self)
        emit self->actionFinished();
}

void DocumentTile::rename()
{
    runRename(this, files_.database(), document_);
}

QCoro::Task<> DocumentTile::runRename(QPointer<DocumentTile> self, AppDatabase& database, Document document)
{
    // Failures of the dialog and of the write are dealt with inside editDocument, so there is no
    // catch here. The tile's own document_ keeps its old values.
    co_await editDocument(self.data(), database, std::move(document));
    if (self)
        emit self->actionFinished();
}

// ---- the rename-and-type dialog

QWidget* makeEditDocumentDialog(const Document& document)
{
    auto* content = new DialogContent(400, QStringLiteral("Rename or change type"));
    content->setObjectName(QStringLiteral("editDocumentDialog"));
    QVBoxLayout* column = content->column();
    column->addSpacing(16);

    auto* name = new FormTextField({.label = QStringLiteral("Name")}, content);
    name->setObjectName(QStringLiteral("documentNameField"));
    name->setText(document.name);
    column->addWidget(name);
    column->addSpacing(16);

    column->addWidget(plainLabel(QStringLiteral("Type"), 13, QStringLiteral("soft")));
    column->addSpacing(6);
    auto* kind = new DropDown;
    kind->setObjectName(QStringLiteral("documentKindBox"));
    kind->setFont(pixelFont(15));
    kind->setMinimumHeight(44);
    kind->setAccessibleName(QStringLiteral("Type"));
    kind->addItems(documentKinds());
    // A kind this version does not know is offered as "Other".
    const qsizetype known = documentKinds().indexOf(document.kind);
    // An unlisted kind gives -1 from indexOf, which becomes 8 - 1 = 7, the index of "Other".
    kind->setCurrentIndex(int(known >= 0 ? known : documentKinds().size() - 1));
    column->addWidget(kind);
    column->addSpacing(12);
    auto* original = plainLabel(QStringLiteral("Original file: ") + document.originalName, 12, QStringLiteral("muted"));
    original->setObjectName(QStringLiteral("originalName"));
    original->setWordWrap(true);
    column->addWidget(original);
    column->addSpacing(22);

    const auto [cancel, save] = content->addButtons(QStringLiteral("Cancel"), QStringLiteral("Save"));
    cancel->setObjectName(QStringLiteral("editCancel"));
    save->setObjectName(QStringLiteral("editSave"));
    save->setProperty("role", QStringLiteral("onAccent"));

    // Shared by the Save button and Enter in the name field. The order, name then kind, is what
    // editDocument reads by position.
    const auto saveNow = [content, name, kind] {
        closeDialogOf(content, QStringList{name->text().trimmed(), kind->currentText()});
    };
    // An invalid QVariant stands for cancelling; editDocument tells it from a save by its type.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeDialogOf(content, QVariant()); });
    QObject::connect(save, &QPushButton::clicked, content, saveNow);
    QObject::connect(name->edit(), &QLineEdit::returnPressed, content, saveNow);
    // Focus given to the dialog lands in the name field, ready for typing.
    content->setFocusProxy(name->edit());
    return content;
}

// "  Oil bill " is written as "Oil bill", while a name of spaces leaves the field unset and so out
// of the change.
DocumentsCompanion documentEdit(const QString& name, const QString& kind)
{
    DocumentsCompanion change{.kind = kind};
    if (!name.trimmed().isEmpty())
        change.name = name.trimmed();
    return change;
}

// The context is used only before the first wait, since it may be destroyed while the dialog is
// open. The document is a copy for the same reason.
QCoro::Task<> editDocument(QWidget* context, AppDatabase& database, Document document)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(context);
    try {
        Navigator* navigator = Navigator::of(context);
        if (!navigator)
            co_return;
        const QVariant answer = co_await navigator->showDialog(makeEditDocumentDialog(document));
        const QStringList chosen = answer.toStringList();
        // Checked before indexing: a cancelled dialog gives an invalid answer and an empty list,
        // so nothing is written.
        if (answer.typeId() != QMetaType::QStringList || chosen.size() != 2)
            co_return;
        co_await database.updateDocument(document.id, documentEdit(chosen[0], chosen[1]));
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Changing the document %1 failed").arg(document.id));
        if (host)
            host->showMessage(RecordFormPage::saveFailedText(), std::nullopt, tileMessageDuration);
    }
}

} // namespace ulvek
