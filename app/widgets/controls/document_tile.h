#pragma once

#include "data/db/records.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QMenu;
class QToolButton;

namespace ulvek {

class AppDatabase;
class FileStore;

// The document kinds, in the order the type choice lists them.
const QStringList& documentKinds();
// The icon of a document: a picture, a PDF, else by its kind.
char16_t documentIcon(const Document& document);
// "Receipt  ·  240 KB  ·  Added Fri, Dec 18, 2026  ·  From: Oil change"
QString documentDetails(const Document& document, const std::optional<QString>& source);
// The picture in the bytes, scaled to cover a square of the side and cropped to it; a null image when the
// bytes hold no picture. Only the scaled picture is decoded in full.
QImage coverPreview(const QByteArray& bytes, int side);

// "Couldn't open this file. ..."
QString openFailedText();

// One document as a card: its preview, name and details, opening on a click, and a menu to open,
// rename or change type, or remove it. The caller's watch replaces the tile when the row changes.
class DocumentTile : public QFrame {
    Q_OBJECT

public:
    static constexpr int previewSide = 48;
    static constexpr int iconSide = 32;

    DocumentTile(Document document, std::optional<QString> source, FileStore& files, QWidget* parent = nullptr);

    const Document& document() const { return document_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* detailsLabel() const { return details_; }
    QLabel* preview() const { return preview_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // Whether the preview shows the picture rather than the icon.
    bool showsPicture() const { return showsPicture_; }
    // Whether the preview is final: the picture, or the icon for good.
    bool previewSettled() const { return previewSettled_; }

    void open();
    void rename();
    void remove();

signals:
    // The preview has become final.
    void previewReady();
    // An open, rename or removal has finished.
    void actionFinished();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static QCoro::Task<> loadPreview(QPointer<DocumentTile> self, FileStore& files, Document document);
    static QCoro::Task<> runOpen(QPointer<DocumentTile> self, FileStore& files, Document document);
    static QCoro::Task<> runRemove(QPointer<DocumentTile> self, FileStore& files, Document document);
    static QCoro::Task<> runRename(QPointer<DocumentTile> self, AppDatabase& database, Document document);
    void showIcon();

    Document document_;
    FileStore& files_;
    QLabel* preview_;
    QLabel* name_;
    QLabel* details_;
    QToolButton* menuButton_;
    QMenu* menu_;
    bool showsPicture_ = false;
    bool previewSettled_ = false;
};

// The rename-and-type dialog's content: "Name", "Type" and the original file's name; Save closes it with
// the trimmed name and the kind as a QStringList pair.
QWidget* makeEditDocumentDialog(const Document& document);
// The change Save writes: the kind always, the name only when it is not blank.
DocumentsCompanion documentEdit(const QString& name, const QString& kind);
// Shows the dialog over the context's page and writes what it gives; completes when it is closed and the
// change written. A failed write is logged and told in a message bar.
QCoro::Task<> editDocument(QWidget* context, AppDatabase& database, Document document);

} // namespace ulvek
