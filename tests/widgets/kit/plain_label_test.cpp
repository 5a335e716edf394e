/*
 * Compares the heights PlainLabel gives for a width with those of a QLabel in the same state. The
 * expected heights are not fixed numbers: qlabelHeight builds a new QLabel from the label's
 * present text, font, margins, indent and alignment on each call. The tests repeat widths, change
 * inputs between questions and sweep many widths, so a kept height that no longer fits shows up as
 * a difference.
 */
#include "fonts.h"
#include "widgets/kit/plain_label.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// A QLabel set up as the plain label is, to tell what its heights must be.
int qlabelHeight(const PlainLabel& plain, int width)
{
    QLabel reference;
    // QLabel's default format guesses rich text from the content, which would lay markup out
    // instead of measuring its characters.
    reference.setTextFormat(Qt::PlainText);
    reference.setText(plain.text());
    reference.setFont(plain.font());
    reference.setWordWrap(plain.wordWrap());
    reference.setContentsMargins(plain.contentsMargins());
    reference.setMargin(plain.margin());
    reference.setIndent(plain.indent());
    reference.setAlignment(plain.alignment());
    return reference.heightForWidth(width);
}

const QString longText = QStringLiteral("Start with a common schedule (oil, tires, brakes, filters, inspection) and "
                                        "adjust each item to match your owner's manual.");

} // namespace

TEST(PlainLabel, HeightsForWidthsAreQLabels)
{
    const QString texts[] = {QString(), QStringLiteral("Oil change"), longText,
                             QStringLiteral("Two\nlines and then some more words"),
                             QStringLiteral("Señor Müller's Autohaus · Straße 12 · Überführung")};
    const int widths[] = {1, 40, 120, 300, 1000};
    for (const QString& text : texts) {
        PlainLabel label(text);
        label.setFont(pixelFont(14));
        label.setWordWrap(true);
        // Asked twice at each width, in two rounds: the kept heights must be the right ones.
        for (int round = 0; round < 2; ++round)
            for (const int width : widths)
                EXPECT_EQ(label.heightForWidth(width), qlabelHeight(label, width))
                    << text.toStdString() << " " << width;
    }
}

TEST(PlainLabel, ForgetsHeightsWhenWhatTheyDependOnChanges)
{
    PlainLabel label(QStringLiteral("Short"));
    label.setFont(pixelFont(14));
    label.setWordWrap(true);
    const int oneLine = label.heightForWidth(200);

    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"text", [&] { label.setText(longText); }},
        {"font", [&] { label.setFont(pixelFont(22)); }},
        {"contents margins", [&] { label.setContentsMargins(0, 9, 0, 9); }},
        {"margin", [&] { label.setMargin(6); }},
        {"indent", [&] { label.setIndent(40); }},
    };
    // The changes pile up on one label, and each must make it taller. The long text comes first
    // because the indent needs it: 40 pixels off a width of 200 force more lines there, but would
    // leave "Short" on one line.
    for (const auto& c : changes) {
        // This question also gives the label a height to keep for 200, which the change must make
        // it drop.
        const int before = label.heightForWidth(200);
        c.apply();
        EXPECT_EQ(label.heightForWidth(200), qlabelHeight(label, 200)) << c.change;
        EXPECT_GT(label.heightForWidth(200), before) << c.change;
    }
    EXPECT_GT(label.heightForWidth(200), oneLine);
}

TEST(PlainLabel, KeepsRightThroughManyWidths)
{
    PlainLabel label(longText);
    label.setFont(pixelFont(14));
    label.setWordWrap(true);
    // Each round asks 28 widths, so a width returns after 27 others.
    for (int round = 0; round < 3; ++round)
        for (int width = 60; width <= 600; width += 20)
            ASSERT_EQ(label.heightForWidth(width), qlabelHeight(label, width)) << width;
}

TEST(PlainLabel, ShowsMarkupAsItIs)
{
    const PlainLabel label(QStringLiteral("<b>Brake</b> &amp; pads"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<b>Brake</b> &amp; pads"));
}
