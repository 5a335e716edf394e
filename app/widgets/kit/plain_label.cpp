/*
 * Builds labels that show their text literally and remember wrapped heights by width, so that
 * repeated layout queries skip the measuring.
 */
#include "widgets/kit/plain_label.h"

#include "fonts.h"

namespace ulvek {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Set before the text, so that markup in it is never taken for rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
}

int PlainLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    // Heights hold only for these values; a change in one drops them all.
    Measured now{text(), font(), contentsMargins(), margin(), indent(), alignment()};
    if (now != measured_) {
        measured_ = std::move(now);
        heights_.clear();
        oldest_ = 0;
    }
    for (const auto& [known, height] : heights_)
        if (known == width)
            return height;
    const int height = QLabel::heightForWidth(width);
    // A pass over a page asks at many widths on its way; the newest few are kept.
    constexpr std::size_t kept = 16;
    if (heights_.size() < kept) {
        heights_.emplace_back(width, height);
    } else {
        // The 17th width overwrites slot 0, the 18th slot 1, and slot 15 is followed by 0 again; a
        // hit does not renew its entry.
        heights_[oldest_] = {width, height};
        oldest_ = (oldest_ + 1) % kept;
    }
    return height;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QString& role, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(font);
    label->setProperty("role", role);
    return label;
}

QLabel* plainLabel(const QString& text, int pixelSize, const QString& role, int weight)
{
    return plainLabel(text, pixelFont(pixelSize, weight), role);
}

} // namespace ulvek
