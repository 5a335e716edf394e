#pragma once

#include <QScrollArea>

namespace ulvek {

// A scroll area that asks for the whole height of what it holds, so a short list needs no scrolling
// and a long one is cut to the room its dialog or sheet has.
class FittingScroll : public QScrollArea {
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

} // namespace ulvek
