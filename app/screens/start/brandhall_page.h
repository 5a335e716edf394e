#pragma once

#include "brands.h"
#include "data/db/records.h"
#include "data/db/watches.h"
#include "screens/start/brand_carousel.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QHBoxLayout;

namespace ulvek {

class AppDatabase;
class BrandhallPrefs;
class LayoutWatcher;
class BrandhallStage;
class OpenFailureNotice;
class ThemeChoice;

// Makes the page of a carmaker's cars; nothing (or a null page) opens nothing.
using BrandPageFactory = std::function<QWidget*(const Brand&)>;

struct BrandhallOptions {
    CarouselTimings timings;
    BrandPageFactory brandPage;
};

// The start screen: the title, the carousel of carmakers on its lit stage, the status strip under it,
// and the shell buttons. It lives at the bottom of the route stack for the whole run.
//
// Parts that other screens provide go into the empty slots below, each a widget with a layout of its
// own: `page->statusStripSlot()->layout()->addWidget(strip)`. The screen keeps their places in both
// layouts.
class BrandhallPage : public QWidget {
    Q_OBJECT

public:
    using Options = BrandhallOptions;

    // The theme choice is the theme menu's.
    BrandhallPage(AppDatabase& database, BrandhallPrefs& prefs, ThemeChoice& themeChoice, Options options = {},
                  QWidget* parent = nullptr);
    ~BrandhallPage() override;

    void setBrandPageFactory(BrandPageFactory factory);

    BrandCarousel* carousel() const { return carousel_; }
    // The backdrop with the carousel (and the arrows in the wide layout).
    QWidget* stage() const;
    bool narrow() const { return narrow_; }
    // True once the garage's file could not be opened; the notice names the file and the reason.
    bool openFailed() const;
    // Every car as last delivered; none before the first delivery.
    const std::optional<std::vector<Vehicle>>& vehicles() const { return vehicles_; }

    // Under the carousel: the status strip.
    QWidget* statusStripSlot() const { return statusStripSlot_; }
    // First of the shell buttons: the sync button.
    QWidget* syncButtonSlot() const { return syncButtonSlot_; }
    // Last of the shell buttons: the backup menu.
    QWidget* backupMenuSlot() const { return backupMenuSlot_; }
    // The top-left corner (the top bar's left end when narrow): the update notice.
    QWidget* updateNoticeSlot() const { return updateNoticeSlot_; }
    // Narrow only, floating above the bottom right: the quick-add button. Shown only while the garage
    // has cars; it can take them from vehicles() on vehiclesChanged.
    QWidget* quickAddSlot() const { return quickAddSlot_; }

signals:
    void vehiclesChanged();
    // The window crossed the narrow/wide limit.
    void layoutChanged(bool narrow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refit();
    void applyLayout(bool narrow);
    void applyPalette();
    void placeOverlays();
    void openBrand(const Brand& brand);
    void showOpenFailure(const QString& sentence);

    AppDatabase& database_;
    BrandhallPrefs& prefs_;
    BrandPageFactory brandPage_;
    std::optional<std::vector<Vehicle>> vehicles_;
    Subscription vehiclesWatch_;
    LayoutWatcher* layoutWatcher_ = nullptr;
    bool narrow_ = false;
    bool layoutApplied_ = false;

    QVBoxLayout* column_ = nullptr;
    QWidget* topBar_ = nullptr;
    QSpacerItem* topGap_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    OpenFailureNotice* openFailure_ = nullptr;
    QHBoxLayout* openFailureRow_ = nullptr;
    BrandhallStage* stage_ = nullptr;
    BrandCarousel* carousel_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QSpacerItem* bottomGap_ = nullptr;

    QWidget* shellButtons_ = nullptr;
    QWidget* statusStripSlot_ = nullptr;
    QWidget* syncButtonSlot_ = nullptr;
    QWidget* backupMenuSlot_ = nullptr;
    QWidget* updateNoticeSlot_ = nullptr;
    QWidget* quickAddSlot_ = nullptr;
};

} // namespace ulvek
