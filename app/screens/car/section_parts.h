#pragma once

#include "data/care/service_categories.h"
#include "data/db/records.h"
#include "themes.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

class QGridLayout;
class QMenu;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// The small pieces the car page's sections share. Inside a SectionTint the accent is the section's
// colour, so every piece drawn in the accent takes its section's colour.

namespace ulvek {

class ElidedLabel;
class GlyphIcon;

// The parts of one line of details are joined with this.
inline const QString detailsSeparator = QStringLiteral("  \u00B7  ");

// A plain-text label (user and downloaded text is never read as markup) at a pixel size, in a text role.
QLabel* carLabel(const QString& text, int pixelSize, const char* role, QWidget* parent = nullptr,
                 int weight = QFont::Normal);
// A text button in the accent colour with a leading icon, as the sections' headings and feet carry.
QPushButton* accentTextButton(const QString& text, char16_t glyph, int iconPixels, QWidget* parent);
// Consolas, else Menlo, Roboto Mono or any monospace face, with figures of one width.
QFont figuresFont(int pixelSize);
// Runs what a control starts; a failure goes to the debug log, never out of the slot.
void runAction(const std::function<void()>& action, const char* what);

// Opens the menu under the anchor's right edge, as a route of the navigator when there is one.
void openMenuAt(QWidget* anchor, QMenu* menu);

char16_t categoryGlyph(const QString& category);

// A section's heading: a short glowing bar in the section colour, then the title in upper case.
class SectionHeading : public QWidget {
    Q_OBJECT

public:
    explicit SectionHeading(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QSize sizeHint() const override;
    // A narrow row cuts the title with an ellipsis rather than grow past the window.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QFont font_;
};

// A card of one figure: its label, the value in the accent and a caption.
class StatTile : public QFrame {
    Q_OBJECT

public:
    explicit StatTile(QWidget* parent = nullptr);

    void set(const QString& label, const QString& value, const QString& caption);
    ElidedLabel* labelText() const { return label_; }
    QLabel* valueText() const { return value_; }
    ElidedLabel* captionText() const { return caption_; }

private:
    ElidedLabel* label_;
    QLabel* value_;
    ElidedLabel* caption_;
};

// Tiles side by side: on a wide window all in one row of equal widths, aligned at the top; on a
// narrow one wrapping, `narrowColumns` to a row.
class SectionTiles : public QWidget {
    Q_OBJECT

public:
    explicit SectionTiles(int narrowColumns, QWidget* parent = nullptr);

    // Takes ownership; the tiles shown before that are not in the list are deleted.
    void setTiles(const QList<QWidget*>& tiles);
    void setNarrow(bool narrow);
    const QList<QWidget*>& tiles() const { return tiles_; }
    int narrowColumns() const { return columns_; }
    bool isNarrow() const { return narrow_; }

private:
    void arrange();

    QGridLayout* grid_;
    QList<QWidget*> tiles_;
    int columns_;
    bool narrow_ = false;
};

// A card holding a group that opens and closes: an icon, a title and a subtitle over its content.
// The content is made only when the group first opens, and made again when it changes while open.
class ExpandableGroup : public QFrame {
    Q_OBJECT

public:
    using MakeContent = std::function<QWidget*()>;

    ExpandableGroup(char16_t glyph, QColor Palette::*iconRole, QWidget* parent = nullptr);

    void setTitle(const QString& title, const QString& subtitle = {});
    // Replaces what the group holds; made now only when it is open.
    void setContent(MakeContent make);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

    QToolButton* header() const { return header_; }
    QLabel* titleText() const { return title_; }
    QLabel* subtitleText() const { return subtitle_; }
    QWidget* content() const { return content_; }

private:
    void toggle();

    QToolButton* header_;
    QLabel* title_;
    QLabel* subtitle_;
    GlyphIcon* chevron_;
    QVBoxLayout* body_;
    QPointer<QWidget> content_;
    MakeContent make_;
    bool expanded_ = false;
};

// A card holding one list line: a leading icon, a title and a muted subtitle, and room at the end.
class ListLine : public QFrame {
    Q_OBJECT

public:
    static constexpr int lineHeight = 64;

    ListLine(char16_t glyph, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    GlyphIcon* icon() const { return icon_; }
    ElidedLabel* titleText() const { return title_; }
    ElidedLabel* subtitleText() const { return subtitle_; }
    // Widgets put at the line's end, after the texts.
    void addTrailing(QWidget* widget);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GlyphIcon* icon_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
    QHBoxLayout* row_;
};

} // namespace ulvek
