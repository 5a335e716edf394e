#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

namespace ulvek {

// Plain text, never read as markup. Wrapped, it works out its height for a width once for each text,
// font and width: the layouts of a page ask a wrapped label for it many times in one pass, and QLabel
// lays its text out anew every time.
class PlainLabel : public QLabel {
    Q_OBJECT

public:
    explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What the heights depend on; they are forgotten when any of it changes.
    struct Measured {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool operator==(const Measured&) const = default;
    };
    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_; // width, height
    mutable std::size_t oldest_ = 0;
};

// A plain label with a colour role from the palette: what the user typed, what a service sent and the
// program's own texts alike.
QLabel* plainLabel(const QString& text, const QFont& font, const QString& role, QWidget* parent = nullptr);
// The same in the program's font at a pixel size.
QLabel* plainLabel(const QString& text, int pixelSize, const QString& role, int weight = QFont::Normal);

} // namespace ulvek
