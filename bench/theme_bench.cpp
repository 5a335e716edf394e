// One step of the theme animation applied to a window of about 300 widgets: the palette put into
// effect (current palette, role colours, the application's QPalette) and the whole window painted.
// A 200 ms animation holds its frames while a step stays well under 16 ms.

#include "themes.h"
#include "widgets/style/app_style.h"
#include "widgets/style/palette_of.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace ulvek;

// Stands for the screens' own drawing: a gauge-like widget painted from paletteOf.
class Gauge : public QWidget {
public:
    Gauge()
    {
        setFixedSize(48, 24);
        connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.track, 4));
        painter.drawArc(rect().adjusted(4, 4, -4, 12), 0, 180 * 16);
        painter.setPen(QPen(palette.accent, 4));
        painter.drawArc(rect().adjusted(4, 4, -4, 12), 90 * 16, 90 * 16);
    }
};

// A card of ten widgets: the card, a title, three role labels, two buttons, a field, a gauge and an
// icon-less tool-sized button.
QWidget* card(int index)
{
    auto* frame = new QFrame;
    frame->setProperty("card", true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("Card %1").arg(index)));
    for (const char* role : {"soft", "muted", "accent"}) {
        auto* label = new QLabel(QString::fromLatin1(role));
        label->setProperty("role", QString::fromLatin1(role));
        layout->addWidget(label);
    }
    auto* filled = new QPushButton(QStringLiteral("Save"));
    filled->setProperty("look", QStringLiteral("filled"));
    layout->addWidget(filled);
    auto* text = new QPushButton(QStringLiteral("Cancel"));
    text->setProperty("look", QStringLiteral("text"));
    layout->addWidget(text);
    layout->addWidget(new QLineEdit(QStringLiteral("12,345")));
    layout->addWidget(new Gauge);
    auto* outlined = new QPushButton(QStringLiteral("More"));
    outlined->setProperty("look", QStringLiteral("outlined"));
    layout->addWidget(outlined);
    return frame;
}

struct ThemedWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    int widgets = 0;

    ThemedWindow()
    {
        applyDashboardTheme(darkPalette());
        auto* grid = new QGridLayout(window.get());
        constexpr int columns = 6;
        for (int i = 0; i < 30; ++i) {
            QWidget* body = card(i);
            // A third of the cards sit in sections, as on the car page.
            if (i % 3 == 0)
                body = new SectionTint(&Palette::serviceTint, body);
            grid->addWidget(body, i / columns, i % columns);
        }
        window->resize(1280, 720);
        window->show();
        QCoreApplication::processEvents();
        widgets = int(window->findChildren<QWidget*>().size()) + 1;
    }
    ~ThemedWindow() { applyDashboardTheme(darkPalette()); }
};

bool haveWidgets(benchmark::State& state)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    state.SkipWithError("widgets need a QApplication");
    return false;
}

// One animation step with the paint it causes, as a frame of the 200 ms animation costs.
void BM_ThemeStep(benchmark::State& state)
{
    if (!haveWidgets(state))
        return;
    ThemedWindow themed;
    const Palette& from = darkPalette();
    const Palette& to = *themeNamed(QStringLiteral("Plum"));
    int frame = 0;
    for (auto _ : state) {
        const double t = (frame++ % 12 + 1) / 13.0;
        applyDashboardTheme(from.lerp(to, t));
        themed.window->repaint();
    }
    state.counters["widgets"] = themed.widgets;
}
BENCHMARK(BM_ThemeStep)->Unit(benchmark::kMillisecond);

// The step without its paint: what putting the palette into effect costs.
void BM_ThemeStep_ApplyOnly(benchmark::State& state)
{
    if (!haveWidgets(state))
        return;
    ThemedWindow themed;
    const Palette& from = darkPalette();
    const Palette& to = *themeNamed(QStringLiteral("Plum"));
    int frame = 0;
    for (auto _ : state) {
        const double t = (frame++ % 12 + 1) / 13.0;
        applyDashboardTheme(from.lerp(to, t));
    }
    // Let the updates it asked for go before the window is destroyed.
    QCoreApplication::processEvents();
    state.counters["widgets"] = themed.widgets;
}
BENCHMARK(BM_ThemeStep_ApplyOnly)->Unit(benchmark::kMillisecond);

// The paint alone, with no change: the floor under a step.
void BM_ThemeStep_RepaintOnly(benchmark::State& state)
{
    if (!haveWidgets(state))
        return;
    ThemedWindow themed;
    for (auto _ : state)
        themed.window->repaint();
    state.counters["widgets"] = themed.widgets;
}
BENCHMARK(BM_ThemeStep_RepaintOnly)->Unit(benchmark::kMillisecond);

} // namespace
