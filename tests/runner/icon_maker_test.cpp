// The build-time icon maker, run as the build runs it, its icon file read back entry by entry.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One 16-byte directory entry: four single bytes, two 16-bit numbers and two 32-bit numbers, in
// the order they are stored. The narrow fields are held as int so that they compare and print as
// numbers.
struct Entry {
    int width; // as written: 0 means 256
    int height;
    int colours;
    int reserved;
    int planes;
    int bitsPerPixel;
    quint32 size;
    quint32 offset;
};

// An exitCode of -1 means the program did not start, did not end in time or crashed, which keeps
// those apart from its own failure code, 1.
struct Outcome {
    int exitCode;
    QByteArray errors;
};

Outcome makeIcon(const QString& artwork, const QString& icon)
{
    QProcess process;
    process.start(QStringLiteral(ICON_MAKER_PROGRAM), {artwork, icon});
    // The wait is limited to a minute so that a hanging program fails the test instead of blocking
    // the run. It also returns false when the program could not be started.
    if (!process.waitForFinished(60000))
        return {-1, "did not end"};
    // Qt gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

quint16 read16(const QByteArray& bytes, qsizetype at)
{
    // The icon format is little-endian whatever the host is. Nothing is checked here: the caller
    // must make sure that two bytes exist at this position, as readIcon does with its size checks.
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 read32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Artwork in four coloured quarters with a transparent corner pixel block, so scaling mistakes (a
// mirrored, shifted or squashed image, lost transparency) show in the entries.
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At a width of 1024, columns 0 to 511 are left and 512 onwards are right; rows are
            // split the same way.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            image.setPixelColor(x, y, bottom ? (right ? Qt::yellow : Qt::blue) : (right ? Qt::green : Qt::red));
        }
    }
    // The top-left eighth is see-through.
    for (int y = 0; y < height / 8; ++y)
        for (int x = 0; x < width / 8; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    return image;
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected)
{
    // The four channel differences are added up, so the allowance of 24 is shared between them. A
    // red with green and blue both at 10 is 20 away and passes, while a fully transparent red is
    // 255 away and fails.
    const int distance = qAbs(actual.red() - expected.red()) + qAbs(actual.green() - expected.green()) +
        qAbs(actual.blue() - expected.blue()) + qAbs(actual.alpha() - expected.alpha());
    if (distance <= 24)
        return ::testing::AssertionSuccess();
    // The names include alpha, without which a colour that differs only in transparency would
    // print the same on both sides.
    return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " is not "
                                         << expected.name(QColor::HexArgb).toStdString();
}

// The two lists run in parallel: images[i] is decoded from the bytes that entries[i] points to.
// Both are empty when the file or its directory could not be read.
struct Icon {
    std::vector<Entry> entries;
    std::vector<QImage> images;
};

// Reads the icon directory and decodes every entry as PNG; fails the test on any structural fault.
Icon readIcon(const QString& path)
{
    Icon icon;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE with a return is used because the ASSERT macros work only in functions that
        // return void. The caller goes on with an empty icon, so it has to check the count before
        // indexing.
        ADD_FAILURE() << "no icon file at " << path.toStdString();
        return icon;
    }
    const QByteArray bytes = file.readAll();
    // The header is three 16-bit numbers, which must be present before they are read.
    if (bytes.size() < 6) {
        ADD_FAILURE() << "icon file too short";
        return icon;
    }
    EXPECT_EQ(read16(bytes, 0), 0) << "reserved";
    EXPECT_EQ(read16(bytes, 2), 1) << "type: icon";
    const int count = read16(bytes, 4);
    if (bytes.size() < 6 + 16 * count) {
        ADD_FAILURE() << "directory cut short";
        return icon;
    }
    // The first image should start right after the directory: with seven entries that is 6 + 16 *
    // 7 = 118.
    quint32 expectedOffset = 6 + 16 * static_cast<quint32>(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * i;
        // Plain char may be signed, and a width of 128 would then read as -128. A width of 256
        // does not fit in a byte and is written as 0.
        const Entry entry{static_cast<unsigned char>(bytes[at]),
                          static_cast<unsigned char>(bytes[at + 1]),
                          static_cast<unsigned char>(bytes[at + 2]),
                          static_cast<unsigned char>(bytes[at + 3]),
                          read16(bytes, at + 4),
                          read16(bytes, at + 6),
                          read32(bytes, at + 8),
                          read32(bytes, at + 12)};
        // The images follow the directory back to back, each wholly inside the file.
        EXPECT_EQ(entry.offset, expectedOffset) << "entry " << i;
        EXPECT_LE(qsizetype(entry.offset) + qsizetype(entry.size), bytes.size()) << "entry " << i;
        // The next offset is worked out from the one found, not the one expected, so a single
        // misplaced image is not reported again for every later entry.
        expectedOffset = entry.offset + entry.size;
        const QByteArray data = bytes.mid(entry.offset, entry.size);
        EXPECT_TRUE(data.startsWith("\x89PNG\r\n\x1a\n")) << "entry " << i << " is not a PNG";
        icon.entries.push_back(entry);
        // Data that cannot be decoded gives a null image, which keeps the lists aligned and later
        // fails the size comparison in the test.
        icon.images.push_back(QImage::fromData(data, "PNG"));
    }
    EXPECT_EQ(qsizetype(expectedOffset), bytes.size()) << "bytes after the last image";
    return icon;
}

TEST(IconMaker, MakesOnePngEntryForEverySizeOfTheIconGroup)
{
    QTemporaryDir folder;
    const QString artwork = folder.filePath(QStringLiteral("artwork.png"));
    const QString iconPath = folder.filePath(QStringLiteral("quendle.ico"));
    // The artwork is larger than the biggest entry, so every size is reached by scaling down.
    ASSERT_TRUE(quarters(1024, 1024).save(artwork));

    const Outcome outcome = makeIcon(artwork, iconPath);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const Icon icon = readIcon(iconPath);

    // The order counts as well as the sizes, since entry i is compared with sizes[i].
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    // This must stop the test on a mismatch, because the loop indexes both lists by position.
    ASSERT_EQ(icon.entries.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const int size = sizes[i];
        SCOPED_TRACE(size);
        const Entry& entry = icon.entries[i];
        EXPECT_EQ(entry.width, size == 256 ? 0 : size);
        EXPECT_EQ(entry.height, size == 256 ? 0 : size);
        EXPECT_EQ(entry.colours, 0);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitsPerPixel, 32);

        const QImage& image = icon.images[i];
        ASSERT_EQ(image.size(), QSize(size, size));
        ASSERT_TRUE(image.hasAlphaChannel());
        // Sampled well inside each quarter, away from the edges that scaling blends.
        const int low = size / 4 + size / 16;
        const int high = size - 1 - size / 4;
        EXPECT_TRUE(near(image.pixelColor(low, low), Qt::red));
        EXPECT_TRUE(near(image.pixelColor(high, low), Qt::green));
        EXPECT_TRUE(near(image.pixelColor(low, high), Qt::blue));
        EXPECT_TRUE(near(image.pixelColor(high, high), Qt::yellow));
        // The clear block is still two pixels wide in the smallest entry, so its outermost pixel
        // must be fully transparent there too.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the see-through corner";
    }
}

TEST(IconMaker, WideArtworkIsCentredWithoutBeingSquashed)
{
    QTemporaryDir folder;
    const QString artwork = folder.filePath(QStringLiteral("wide.png"));
    const QString iconPath = folder.filePath(QStringLiteral("quendle.ico"));
    QImage wide(512, 256, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(artwork));

    const Outcome outcome = makeIcon(artwork, iconPath);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const Icon icon = readIcon(iconPath);
    // Stops the test before the fixed index below could run past the end.
    ASSERT_EQ(icon.images.size(), 7u);
    const QImage& image = icon.images[2]; // 32 pixels
    ASSERT_EQ(image.size(), QSize(32, 32));
    // A 32 x 16 band across the middle; clear above and below it.
    for (const int x : {0, 16, 31}) {
        // The band fills rows 8 to 23, so rows 2 and 29 are well outside it and row 16 is inside.
        // Columns 0 and 31 show that it reaches both edges.
        EXPECT_EQ(image.pixelColor(x, 2).alpha(), 0) << x;
        EXPECT_TRUE(near(image.pixelColor(x, 16), Qt::red)) << x;
        EXPECT_EQ(image.pixelColor(x, 29).alpha(), 0) << x;
    }
}

// Bad artwork gives a clear message naming the file, exit code 1, and an icon file that was there
// before is left as it was.
TEST(IconMaker, BadArtworkFailsAndLeavesTheIconAlone)
{
    QTemporaryDir folder;
    const QString textFile = folder.filePath(QStringLiteral("notes.png"));
    {
        QFile file(textFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not an image\n");
    }
    const QString small = folder.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(quarters(128, 128).save(small));
    // This picture is intact and large enough, so the expected refusal can only be about its
    // format.
    const QString jpeg = folder.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(quarters(512, 512).save(jpeg, "JPEG"));

    struct Case {
        QString artwork;
        const char* message;
    };
    // The message tells the two kinds of failure apart: artwork that cannot be read, and artwork
    // that is readable but too small, here 128 pixels.
    const Case cases[] = {
        {folder.filePath(QStringLiteral("missing.png")), "cannot read"},
        {textFile, "cannot read"},
        {jpeg, "cannot read"},
        {small, "at least 256 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artwork.toStdString());
        const QString iconPath = folder.filePath(QStringLiteral("quendle.ico"));
        {
            // The old icon is written afresh for each case, so damage done in one cannot carry
            // over. The inner block closes the file, which puts its bytes on disk before the
            // program starts.
            QFile previous(iconPath);
            ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
            previous.write("the icon of an earlier build");
        }
        const Outcome outcome = makeIcon(c.artwork, iconPath);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.errors.contains(c.message)) << outcome.errors.toStdString();
        // The path is compared as UTF-8, so the program must print it as it was given.
        EXPECT_TRUE(outcome.errors.contains(c.artwork.toUtf8())) << outcome.errors.toStdString();
        QFile previous(iconPath);
        ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
        EXPECT_EQ(previous.readAll(), QByteArray("the icon of an earlier build"));
    }
    // Nothing but the files the test made: no half-written icon beside them.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 4);
}

} // namespace
