/*
 * Exercises a car's documents from choosing files to attaching, previewing, opening, editing and
 * removing them, against a real database and folder that exist for one test. The fixture joins a
 * temporary garage, a file store and a framed window, and the tests read results from database
 * rows, the message bar, the top dialog and the disk. Tile actions finish later on the event loop,
 * so a test acts, spins until the effect shows, then checks. A document has to be stored before
 * its tile is made, because the tile is built from the stored row. The text and icon rules are
 * plain functions and run without the fixture.
 */
#include "support/log_capture.h"
#include "widgets/controls/document_tile.h"
#include "widgets/controls/documents.h"

#include "data/stores/file_store.h"
#include "platform/file_manager.h"
#include "support/async.h"
#include "support/file_manager_stand_in.h"
#include "support/kit_frame.h"
#include "support/private_bus.h"
#include "support/temp_garage.h"
#include "widgets/controls/form_parts.h"
#include "widgets/style/icons.h"

#include <QBuffer>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// The database gets this as its clock, so times it takes from there do not depend on when the test
// runs.
const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 12, 18), QTime(10, 0), Qt::LocalTime));

// The order of the members matters, as each is built from those above it: the database from the
// folder, the store from the database and the stored folder's path. They are destroyed in reverse,
// so the store goes before the database it refers to.
class DocumentsTest : public ::testing::Test {
protected:
    TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    QString storedFolder = folder.locations.documents + QStringLiteral("/garage_files");
    // Files opened with their program are only recorded; showing one selected goes to the file manager.
    std::vector<QUrl> opened;
    // The folder function owns a copy of the path, while the opener captures the fixture itself.
    // The list of opened files stands above the store so that it already exists when the store is
    // built and is still there when the store is destroyed.
    FileStore store{*database,
                    std::make_unique<FolderFiles>([folder = storedFolder] { return folder; },
                                                  FileShell{[this](const QUrl& url) {
                                                                opened.push_back(url);
                                                                return true;
                                                            },
                                                            showInFileManager})};
    QTemporaryDir picks;
    KitFrame frame;
    Vehicle car;

    DocumentsTest()
    {
        // Fixes the layout width before any tile or dialog is placed in the window.
        frame.window->resize(1280, 720);
        // Stored documents point at a car, so the row must exist, with its id, before a test body
        // begins.
        car = await(database->addVehicle({.brandId = QStringLiteral("toyota"), .model = QStringLiteral("RAV4")}));
    }

    // Blocks until the body has run on the database and passes its result on, so writes that
    // return nothing and queries can both use it.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }
    // Queries again on every call, which lets the tests poll it inside spinUntil. The fixed order
    // makes an index into the result predictable when there are several rows.
    std::vector<Document> documents()
    {
        return run([](Executor& ex) { return ex.select<Document>("ORDER BY original_name"); });
    }
    MessageBarHost* bar() const { return frame.messages; }
    QWidget* page() const { return frame.start->widget(); }
    // Null means either an empty navigator or a page on top, so a non-null result proves that a
    // dialog opened.
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
    // Resizing sets the length without a buffer of that many bytes, so files of several gigabytes
    // can be made the same way as small ones. It throws on failure, which ends the test instead of
    // letting it go on with a path to nothing.
    QString pickFile(const QString& name, qint64 size)
    {
        const QString path = picks.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            throw std::runtime_error("cannot make the picked file");
        return path;
    }
    // Puts a document in place without going through the attach code, so a test can have a kind, a
    // file name or contents of its own choosing. The display name is "scan" for each of them, and
    // the one file name serves as both the stored and the original name. Use a different file name
    // for each document in a test, because the lookup below returns the first match.
    Document storeDocument(const QString& kind, const QString& fileName, const QByteArray& bytes)
    {
        // Opening a file for writing does not create its parent folders, and nothing may have been
        // attached yet.
        QDir().mkpath(storedFolder);
        QFile file(storedFolder + QLatin1Char('/') + fileName);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot store the file");
        file.write(bytes);
        // Closing flushes the bytes, so the whole file is on disk before a row points at it.
        file.close();
        run([&](Executor& ex) {
            ex.insert(DocumentsCompanion::insert(car.id, kind, QStringLiteral("scan"), fileName, fileName));
        });
        // The row is read back so that the caller gets the values the database filled in, such as
        // the id.
        for (const Document& document : documents()) {
            if (document.fileName == fileName)
                return document;
        }
        throw std::runtime_error("document not stored");
    }
    // The page is the tile's parent and deletes it, so tests keep only a plain pointer. The tile
    // is given the row as it is now, so a later change in the database needs a new tile.
    DocumentTile* showTile(const Document& document, std::optional<QString> source = std::nullopt)
    {
        auto* tile = new DocumentTile(document, std::move(source), store, page());
        page()->layout()->addWidget(tile);
        tile->show();
        return tile;
    }
};

// Encodes in memory, so a preview test can have a picture of any size without a sample file.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage starts with undefined pixels; filling it makes the encoded bytes the same on
    // each run.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// One name takes "is" and "it", two take "are" and "they", while the sentence for failed files has
// one form for any number. When both lists have names, the size sentence comes first and a space
// joins the two; two empty lists give an empty text.
TEST(DocumentRules, AttachMessage)
{
    const std::tuple<QStringList, QStringList, const char*> cases[] = {
        {{}, {}, ""},
        {{"big.jpg"}, {}, "big.jpg is bigger than 25 MB, so it can't be attached."},
        {{"a.jpg", "b.jpg"}, {}, "a.jpg, b.jpg are bigger than 25 MB, so they can't be attached."},
        {{}, {"scan.pdf"}, "Couldn't attach scan.pdf."},
        {{"big.jpg"},
         {"scan.pdf", "x.png"},
         "big.jpg is bigger than 25 MB, so it can't be attached. Couldn't attach scan.pdf, x.png."},
    };
    for (const auto& [tooBig, failed, expected] : cases)
        EXPECT_EQ(attachMessage(tooBig, failed), QString::fromLatin1(expected));
}

TEST(DocumentRules, Icons)
{
    const std::tuple<const char*, const char*, char16_t> cases[] = {
        {"Photo", "aaaa-SCAN.PDF", glyph::pictureAsPdf},
        {"Receipt", "aaaa-shot.png", glyph::image},
        {"Receipt", "aaaa-r.txt", glyph::receiptLong},
        {"Registration", "aaaa-r.doc", glyph::badge},
        {"Insurance", "aaaa-i", glyph::shield},
        {"Title", "aaaa-t", glyph::badge},
        {"Warranty", "aaaa-w", glyph::verified},
        {"Manual", "aaaa-m", glyph::menuBook},
        {"Photo", "aaaa-p.heic.txt", glyph::insertDriveFile},
        {"Other", "aaaa-o", glyph::insertDriveFile},
        {"Brochure", "aaaa-b", glyph::insertDriveFile},
    };
    for (const auto& [kind, fileName, icon] : cases) {
        Document document;
        document.kind = QString::fromLatin1(kind);
        document.fileName = QString::fromLatin1(fileName);
        EXPECT_EQ(documentIcon(document), icon) << fileName;
    }
}

TEST(DocumentRules, DetailsLine)
{
    Document document;
    document.kind = QStringLiteral("Receipt");
    // 240 x 1024 bytes, so the line must read 240 KB; dividing by 1000 would give about 246.
    document.sizeBytes = 245760;
    document.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2026, 12, 18), QTime(9, 0), Qt::LocalTime));
    EXPECT_EQ(documentDetails(document, QStringLiteral("Oil change")),
              QStringLiteral("Receipt  \u00b7  240 KB  \u00b7  Added Fri, Dec 18, 2026  \u00b7  From: Oil change"));
    // Without a source, the separator in front of "From:" has to go as well.
    EXPECT_EQ(documentDetails(document, std::nullopt),
              QStringLiteral("Receipt  \u00b7  240 KB  \u00b7  Added Fri, Dec 18, 2026"));
}

// A blank name is left out of the change instead of being set to an empty text, so saving it does
// not overwrite the stored name. The kind is still carried, and a real name is trimmed: " Invoice
// " becomes "Invoice".
TEST(DocumentRules, BlankNamesKeepTheOldName)
{
    for (const char* blank : {"", "   "}) {
        const DocumentsCompanion change = documentEdit(QString::fromLatin1(blank), QStringLiteral("Warranty"));
        EXPECT_FALSE(change.name.present()) << blank;
        EXPECT_EQ(change.kind.value(), QStringLiteral("Warranty"));
    }
    EXPECT_EQ(documentEdit(QStringLiteral(" Invoice "), QStringLiteral("Receipt")).name.value(),
              QStringLiteral("Invoice"));
}

TEST_F(DocumentsTest, AttachingNamesWhatCouldNotBeAttachedInOneBar)
{
    // The store refuses one file, as a full disk would.
    run([](Executor& ex) {
        // The abort hits only the row with this original name. The receipt therefore still gets
        // in, and scan.pdf fails at the database after passing the size check, which is a
        // different path from big.jpg.
        ex.customStatement("CREATE TRIGGER refuse_scan BEFORE INSERT ON documents WHEN NEW.original_name = 'scan.pdf' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    const QStringList paths{pickFile(QStringLiteral("receipt.pdf"), 1000),
                            pickFile(QStringLiteral("big.jpg"), attachLimitBytes + 1),
                            pickFile(QStringLiteral("scan.pdf"), 1000)};
    // Has to exist before the attach call, or the line logged during it would be missed.
    LogCapture log;
    const int attached = awaitTask(attachPicked(page(), store, paths, std::nullopt, car.id));
    EXPECT_EQ(attached, 1);
    ASSERT_TRUE(bar()->isShowingMessage());
    EXPECT_EQ(bar()->messageText(),
              QStringLiteral("big.jpg is bigger than 25 MB, so it can't be attached. Couldn't attach scan.pdf."));
    EXPECT_TRUE(log.has(QStringLiteral("Attaching scan.pdf failed: ")));
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents()[0].originalName, QStringLiteral("receipt.pdf"));
    // Nothing of the refused files is left in the store.
    EXPECT_EQ(QDir(storedFolder).entryList(QDir::Files).size(), 1);
}

TEST_F(DocumentsTest, AFileOfExactlyTheLimitIsAttached)
{
    // The limit itself is allowed and one byte more is not. The last file is 3,221,225,472 bytes,
    // above the largest signed 32-bit number; a size narrowed to that type would turn negative and
    // slip under the limit.
    const QStringList paths{pickFile(QStringLiteral("exact.jpg"), attachLimitBytes),
                            pickFile(QStringLiteral("a.jpg"), attachLimitBytes + 1),
                            pickFile(QStringLiteral("b.jpg"), 3LL * 1024 * 1024 * 1024)};
    const int attached = awaitTask(attachPicked(page(), store, paths, std::nullopt, car.id, QStringLiteral("Photo")));
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(bar()->messageText(), QStringLiteral("a.jpg, b.jpg are bigger than 25 MB, so they can't be attached."));
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents()[0].sizeBytes, attachLimitBytes);
}

TEST_F(DocumentsTest, ChoosingFiles)
{
    QStringList answer;
    bool fail = false;
    // As a coroutine, this chooser delivers its exception when the task is awaited, not at the
    // call. It reads both variables by reference, so each step below sets them before calling
    // attachFiles. The captures live in the lambda that services holds, so services must outlive
    // the task.
    const DocumentServices services{store, [&](QWidget*) -> QCoro::Task<QStringList> {
                                        if (fail)
                                            throw std::runtime_error("permission denied");
                                        co_return answer;
                                    }};
    // Cancelled: nothing, and nothing said.
    EXPECT_EQ(awaitTask(attachFiles(page(), services, car.id)), 0);
    EXPECT_FALSE(bar()->isShowingMessage());

    // A chooser that throws must not bring attachFiles down: it counts as nothing attached, the
    // cause goes to the log, and the user sees a plain sentence without it.
    fail = true;
    LogCapture log;
    EXPECT_EQ(awaitTask(attachFiles(page(), services, car.id)), 0);
    EXPECT_TRUE(log.has(QStringLiteral("Choosing files failed: permission denied")));
    EXPECT_EQ(bar()->messageText(), QStringLiteral("Couldn't read that file."));
    EXPECT_TRUE(documents().empty());

    fail = false;
    answer = {pickFile(QStringLiteral("manual.pdf"), 10)};
    EXPECT_EQ(awaitTask(attachFiles(page(), services, car.id, QStringLiteral("Manual"))), 1);
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents()[0].kind, QStringLiteral("Manual"));
}

TEST_F(DocumentsTest, AProgramIsShownInTheFileManagerNeverStarted)
{
    test::FileManagerStandIn standIn(test::privateBus().address());
    // The request goes out over the private bus, so something must be listening there before the
    // tile is opened.
    ASSERT_TRUE(standIn.isServing());

    DocumentTile* program =
        showTile(storeDocument(QStringLiteral("Other"), QStringLiteral("aaaa1111-setup.exe"), "MZ"));
    program->open();
    ASSERT_TRUE(spinUntil([&] { return !standIn.shown.isEmpty(); }));
    EXPECT_EQ(standIn.shown,
              QStringList{QUrl::fromLocalFile(storedFolder + QStringLiteral("/aaaa1111-setup.exe")).toString()});
    // Checked only after the file manager has been asked, when the open has already taken its
    // route; checking earlier could pass just because nothing had happened yet.
    EXPECT_TRUE(opened.empty());

    DocumentTile* pdf = showTile(storeDocument(QStringLiteral("Receipt"), QStringLiteral("bbbb2222-bill.pdf"), "%PDF"));
    QTest::mouseClick(pdf, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(storedFolder + QStringLiteral("/bbbb2222-bill.pdf")));
    // Still one, so the PDF went to its own program and did not also reach the file manager. It is
    // opened by a click, which has to lead to the same place as calling open.
    EXPECT_EQ(standIn.shown.size(), 1);
    EXPECT_FALSE(bar()->isShowingMessage());
}

TEST_F(DocumentsTest, OpeningAMissingFileSaysSo)
{
    const Document document = storeDocument(QStringLiteral("Receipt"), QStringLiteral("aaaa1111-gone.pdf"), "x");
    // The row stays and only its file goes. The recording opener answers true to whatever it gets,
    // so the message can only appear if the missing file is noticed before the opener is called.
    QFile::remove(storedFolder + QStringLiteral("/aaaa1111-gone.pdf"));
    DocumentTile* tile = showTile(document);
    tile->open();
    ASSERT_TRUE(spinUntil([&] { return bar()->isShowingMessage(); }));
    EXPECT_EQ(bar()->messageText(), openFailedText());
    EXPECT_TRUE(opened.empty());
}

TEST_F(DocumentsTest, PreviewsShowThePictureOrTheIcon)
{
    struct Case {
        const char* fileName;
        QByteArray bytes;
        bool picture;
    };
    // The ending alone does not make a picture: the broken .jpg and the empty .png fall back to
    // the icon. The first image is four times as wide as it is high, to show that its shape cannot
    // push the preview past its side length.
    const Case cases[] = {
        {"aaaa1111-wide.png", pngOf({4000, 1000}), true},
        {"bbbb2222-broken.jpg", QByteArray("not a picture at all"), false},
        {"cccc3333-empty.png", QByteArray(), false},
        {"dddd4444-bill.pdf", QByteArray("%PDF"), false},
    };
    for (const Case& c : cases) {
        DocumentTile* tile =
            showTile(storeDocument(QStringLiteral("Receipt"), QString::fromLatin1(c.fileName), c.bytes));
        // The preview arrives later. Without this wait, showsPicture could be false merely because
        // decoding had not finished.
        ASSERT_TRUE(spinUntil([&] { return tile->previewSettled(); })) << c.fileName;
        EXPECT_EQ(tile->showsPicture(), c.picture) << c.fileName;
        const QPixmap shown = tile->preview()->pixmap();
        // Measured in device-independent units, because on a dense screen the pixmap may hold more
        // pixels than the side length.
        EXPECT_LE(shown.deviceIndependentSize().width(), DocumentTile::previewSide) << c.fileName;
    }
}

TEST_F(DocumentsTest, ThePreviewIsDecodedAtTheTilesSize)
{
    // The result is a full square, where simply fitting a 6000 x 4000 picture into 96 would give
    // 96 x 64. Bytes that cannot be decoded give a null image, which a caller has to check for.
    const QImage preview = coverPreview(pngOf({6000, 4000}), 96);
    EXPECT_EQ(preview.size(), QSize(96, 96));
    EXPECT_TRUE(coverPreview(QByteArray("\x89PNG broken"), 96).isNull());
}

TEST_F(DocumentsTest, RenamingAndChangingTheType)
{
    Document document = storeDocument(QStringLiteral("Brochure"), QStringLiteral("aaaa1111-b.pdf"), "x");
    DocumentTile* tile = showTile(document);
    tile->rename();
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    auto* kind = dialog->findChild<QComboBox*>("documentKindBox");
    // A kind this version does not know opens as "Other".
    EXPECT_EQ(kind->currentText(), QStringLiteral("Other"));
    EXPECT_EQ(dialog->findChild<QLabel*>("originalName")->text(), QStringLiteral("Original file: aaaa1111-b.pdf"));
    auto* name = dialog->findChild<FormTextField*>("documentNameField");
    // Saving a blank name together with a new type must write the type alone. The wait below is on
    // the type, since the name is expected to stay "scan" and so gives nothing to wait for.
    name->setText(QStringLiteral("   "));
    kind->setCurrentText(QStringLiteral("Warranty"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("editSave"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return documents()[0].kind == QStringLiteral("Warranty"); }));
    EXPECT_EQ(documents()[0].name, QStringLiteral("scan"));

    // Cancel writes nothing; Enter in the name saves. (The caller's watch gives a tile of the new row.)
    tile = showTile(documents()[0]);
    tile->rename();
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("editCancel"), Qt::LeftButton);
    // No event marks a write that does not happen, so the loop runs for a short while to give a
    // wrong one time to show.
    settle(20);
    EXPECT_EQ(documents()[0].name, QStringLiteral("scan"));
    tile->rename();
    name = topDialog()->findChild<FormTextField*>("documentNameField");
    name->setText(QStringLiteral(" Extended warranty "));
    QTest::keyClick(name->edit(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return documents()[0].name == QStringLiteral("Extended warranty"); }));
    // The type was not touched in this dialog, so it must have opened with the stored one and
    // saved it back unchanged.
    EXPECT_EQ(documents()[0].kind, QStringLiteral("Warranty"));
}

TEST_F(DocumentsTest, RemovingAsksThenDeletesTheRowAndTheFile)
{
    const Document document = storeDocument(QStringLiteral("Receipt"), QStringLiteral("aaaa1111-r.pdf"), "x");
    DocumentTile* tile = showTile(document);
    tile->remove();
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    // The question names the document by its display name, not its file name.
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Remove \u201cscan\u201d?"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmNo"), Qt::LeftButton);
    settle(20);
    EXPECT_EQ(documents().size(), 1u);
    tile->remove();
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    // The row and the file are waited for separately, because the file need not be gone at the
    // moment the row is.
    ASSERT_TRUE(spinUntil([&] { return documents().empty(); }));
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(storedFolder + QStringLiteral("/aaaa1111-r.pdf")); }));
}
