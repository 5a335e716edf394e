/*
 * Builds one push button per option and styles them all from a single string, the chosen option. A
 * click stores its option through setChosen, which restyles the row, and then tells the callback;
 * calling setChosen directly restyles without the callback. The layout watcher's signal runs the
 * same refresh, so sizes and the check mark follow the layout.
 */
#include "widgets/controls/segmented_choice.h"

#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/layout.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace ulvek {

SegmentedChoice::SegmentedChoice(QStringList options, const QString& chosen,
                                 std::function<void(const QString&)> onChosen, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
    , chosen_(chosen)
    , onChosen_(std::move(onChosen))
    , watcher_(new LayoutWatcher(this, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const QString& option : options_) {
        auto* button = new QPushButton(option);
        button->setAutoDefault(false);
        button->setAccessibleName(option);
        // Longer labels get the wider segments; in a narrow row every segment gives up some of its room.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // An explicit minimum overrides the button's own minimum size hint, so the layout can
        // squeeze a segment below the width of its label.
        button->setMinimumWidth(1);
        // The choice is stored before the callback runs, so a callback that asks chosen() gets the
        // new option. Clicking the segment already chosen calls it again.
        connect(button, &QPushButton::clicked, this, [this, option] {
            setChosen(option);
            if (onChosen_)
                onChosen_(option);
        });
        row->addWidget(button);
        segments_.push_back(button);
    }
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &SegmentedChoice::refresh);
    refresh();
}

void SegmentedChoice::setChosen(const QString& option)
{
    chosen_ = option;
    refresh();
}

QPushButton* SegmentedChoice::segment(const QString& option) const
{
    // Buttons were added in the order of options_, so one index serves both lists; an unknown
    // option gives -1 and no button.
    const qsizetype index = options_.indexOf(option);
    return index < 0 ? nullptr : segments_[std::size_t(index)];
}

void SegmentedChoice::refresh()
{
    const std::optional<SegmentStyle> compact = segmentStyle(this);
    const bool checkMark = segmentShowsCheckMark(this);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        QPushButton* button = segments_[i];
        const bool chosen = options_[qsizetype(i)] == chosen_;
        button->setProperty("look", chosen ? QStringLiteral("filled") : QStringLiteral("outlined"));
        // An invalid QVariant removes the property, so a segment that loses the choice keeps no
        // role.
        button->setProperty("role", chosen ? QStringLiteral("onAccent") : QVariant());
        button->setFont(pixelFont(compact ? int(compact->labelPixelSize) : 14, QFont::DemiBold));
        button->setMinimumHeight(compact ? 36 : 40);
        button->setIcon(chosen && checkMark ? iconOf(glyph::check, paletteOf(this).text, 16) : QIcon());
        button->setIconSize(QSize(16, 16));
        button->setChecked(chosen);
        button->setAccessibleDescription(chosen ? QStringLiteral("chosen") : QString());
    }
}

} // namespace ulvek
