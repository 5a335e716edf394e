#pragma once

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSize>
#include <QString>

namespace ulvek {

// The pixmap Qt's pixmap cache holds under `key`; when it holds none, a clear pixmap of `deviceSize`
// at `ratio` is painted by `paint(QPainter&)` and kept under it. For pictures that cost far more to
// paint than to copy and stay the same from one paint to the next.
template<typename Paint>
QPixmap cachedPixmap(const QString& key, QSize deviceSize, qreal ratio, Paint&& paint)
{
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(deviceSize);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paint(painter);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace ulvek
