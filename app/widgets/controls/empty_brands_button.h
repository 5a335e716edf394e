#pragma once

#include <QToolButton>

namespace ulvek {

class BrandhallPrefs;

// The start screen's switch for the carmakers without cars: an open eye in textMuted while they are
// shown, a crossed-out eye in accent while they are hidden. A press flips the preference and saves it.
class EmptyBrandsButton : public QToolButton {
    Q_OBJECT

public:
    // The preferences must outlive the button.
    explicit EmptyBrandsButton(BrandhallPrefs& prefs, QWidget* parent = nullptr);

    // The glyph shown now.
    char16_t glyph() const;

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    BrandhallPrefs& prefs_;
};

} // namespace ulvek
