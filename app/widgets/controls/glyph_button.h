#pragma once

#include <QPushButton>

namespace ulvek {

// A button whose glyph is drawn in the colour of its text role, again whenever the palette changes.
class GlyphButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int iconSize = 18;

    GlyphButton(const QString& text, char16_t glyph, const char* look, const char* role, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();

    char16_t glyph_;
    QString role_;
};

} // namespace ulvek
