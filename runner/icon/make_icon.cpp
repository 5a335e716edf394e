// Makes the program's Windows icon file from the artwork at build time:
//   ulvek_make_icon <artwork.png> <icon.ico>
// The icon holds one PNG image for each size Windows asks of an application icon, each scaled down
// from the artwork. Fails, leaving no icon file, when the artwork cannot be read or is too small.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int largest = 256;

int fail(const QString& message)
{
    std::fprintf(stderr, "ulvek_make_icon: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The artwork fitted into a transparent square of `size` pixels, centred, its proportions kept.
QImage scaled(const QImage& artwork, int size)
{
    const QImage fitted = artwork.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (fitted.width() == size && fitted.height() == size)
        return fitted;
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted);
    painter.end();
    return square;
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail(QStringLiteral("usage: ulvek_make_icon <artwork.png> <icon.ico>"));
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QImage artwork;
    if (!artwork.load(source, "PNG"))
        return fail(QStringLiteral("cannot read %1 as a PNG image").arg(source));
    if (qMax(artwork.width(), artwork.height()) < largest)
        return fail(QStringLiteral("%1 is %2x%3 pixels; the icon needs artwork of at least %4 pixels")
                        .arg(source)
                        .arg(artwork.width())
                        .arg(artwork.height())
                        .arg(largest));
    artwork = artwork.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    std::vector<QByteArray> images;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!scaled(artwork, size).convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
            return fail(QStringLiteral("cannot encode the %1-pixel image").arg(size));
        images.push_back(png);
    }

    // The icon directory (reserved, type 1 = icon, count), one 16-byte entry per image, then the images.
    QByteArray icon;
    appendLittleEndian16(icon, 0);
    appendLittleEndian16(icon, 1);
    appendLittleEndian16(icon, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A width or height of 256 is written as 0.
        const auto side = static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
        icon.append(side);
        icon.append(side);
        icon.append('\0');              // no palette
        icon.append('\0');              // reserved
        appendLittleEndian16(icon, 1);  // colour planes
        appendLittleEndian16(icon, 32); // bits per pixel
        appendLittleEndian32(icon, static_cast<quint32>(images[i].size()));
        appendLittleEndian32(icon, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images)
        icon.append(image);

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(icon) != icon.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    return 0;
}
