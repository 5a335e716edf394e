#include "screens/start/turned_layers.h"

#include <QPainter>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

namespace ulvek {

void drawInDevicePixels(QPainter& painter, const QPoint& at, const QImage& image)
{
    if (image.isNull())
        return;
    // The device transform less the world transform is what the paint device itself adds (its offset
    // and its ratio); undoing just that leaves whole device pixels.
    bool invertible = false;
    const QTransform worldBack = painter.worldTransform().inverted(&invertible);
    if (!invertible)
        return;
    const QTransform fromDevice = (worldBack * painter.deviceTransform()).inverted(&invertible);
    if (!invertible)
        return;
    painter.save();
    painter.setWorldTransform(fromDevice);
    painter.drawImage(QRectF(QPointF(at), QSizeF(image.size())), image);
    painter.restore();
}

TurnedLayer turnLayer(const QImage& picture, const QRectF& box, const QTransform& toDevice, const QRect& deviceClip)
{
    const QRect bounds = toDevice.mapRect(box).toAlignedRect() & deviceClip;
    if (picture.isNull() || bounds.isEmpty())
        return {};
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The pictures carry a clear pixel all round, so their edges stay smooth without antialiasing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(toDevice * QTransform::fromTranslate(-bounds.left(), -bounds.top()));
        painter.drawImage(box, picture);
    }
    return {std::move(image), bounds.topLeft()};
}

std::vector<const TurnedLayer*> TurnedLayerCache::turn(const std::vector<Request>& requests, const QRect& deviceClip)
{
    QHash<quint64, Entry> kept;
    std::vector<const Request*> changed;
    QSet<quint64> seen;
    for (const Request& request : requests) {
        // A key asked for twice in one frame is turned once, as first asked.
        if (seen.contains(request.key))
            continue;
        seen.insert(request.key);
        const auto old = entries_.constFind(request.key);
        if (old != entries_.constEnd() && old->pictureKey == request.picture.cacheKey() && old->box == request.box &&
            old->toDevice == request.toDevice && old->clip == deviceClip)
            kept.insert(request.key, *old);
        else
            changed.push_back(&request);
    }
    for (const Request* request : changed)
        kept.insert(request->key, Entry{request->picture.cacheKey(), request->box, request->toDevice, deviceClip, {}});
    // Turning is pure pixel work on images of their own, so the layers that changed are turned side by
    // side; the hash is not touched meanwhile, so its entries stay where they are.
    std::vector<std::pair<const Request*, Entry*>> work;
    work.reserve(changed.size());
    for (const Request* request : changed)
        work.emplace_back(request, &kept[request->key]);
    const auto turnOne = [&deviceClip](const std::pair<const Request*, Entry*>& job) {
        job.second->turned = turnLayer(job.first->picture, job.first->box, job.first->toDevice, deviceClip);
    };
    if (work.size() == 1)
        turnOne(work.front());
    else if (!work.empty())
        QtConcurrent::blockingMap(work, turnOne);
    turns_ += int(work.size());

    entries_ = std::move(kept);
    std::vector<const TurnedLayer*> turned;
    turned.reserve(requests.size());
    for (const Request& request : requests)
        turned.push_back(&entries_.constFind(request.key)->turned);
    return turned;
}

} // namespace ulvek
