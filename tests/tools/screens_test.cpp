// The screen tool run as a person runs it, its pictures read back.
#include "themes.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// A generous cap for a program that starts a whole application; nothing is measured against it.
constexpr int toolLimitMs = 180000;

// Runs the tool on the named screens in the given platform setting; true when it wrote them.
bool render(const QTemporaryDir& out, const QString& platform, const QStringList& screens,
            const QStringList& options = {}, int expectedExit = 0)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(ULVEK_SCREEN_TOOL),
               QStringList{QStringLiteral("--out"), out.path(), QStringLiteral("--size"), QStringLiteral("wide")} +
                   options + screens);
    if (!tool.waitForFinished(toolLimitMs)) {
        const QString why = tool.errorString();
        tool.kill();
        tool.waitForFinished();
        ADD_FAILURE() << "the screen tool did not finish: " << why.toStdString();
        return false;
    }
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), expectedExit);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == expectedExit;
}

int pixelsOf(const QImage& image, const QColor& color, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).rgb() == color.rgb();
    return count;
}

} // namespace

TEST(ScreenTool, APopupStandsByItsButtonWhateverScreenTheEnvironmentGives)
{
    // The offscreen platform's own screen is 800 x 600, narrower than the wide picture.
    for (const char* platform : {"offscreen", "offscreen:configfile=/nonexistent/screen.json"}) {
        QTemporaryDir out;
        ASSERT_TRUE(render(out, QString::fromLatin1(platform), {QStringLiteral("theme-menu")})) << platform;
        const QImage image(out.filePath(QStringLiteral("theme-menu-wide-Dark.png")));
        ASSERT_EQ(image.size(), QSize(1280, 720)) << platform;
        // The theme button is in the top right corner; its menu opens right under it, so the menu's
        // raised panel fills most of the corner below it.
        const QRect underTheButton(1120, 100, 150, 300);
        EXPECT_GT(pixelsOf(image, darkPalette().raised, underTheButton),
                  underTheButton.width() * underTheButton.height() / 2)
            << platform;
    }
}

TEST(ScreenTool, RendersTheOpenDropDownTheDatePickerAndTheVinDifferences)
{
    QTemporaryDir out;
    const QStringList screens{QStringLiteral("car-form"), QStringLiteral("car-form-dropdown"),
                              QStringLiteral("date-picker"), QStringLiteral("vin-differences")};
    ASSERT_TRUE(render(out, QStringLiteral("offscreen"), screens));
    const QImage form(out.filePath(QStringLiteral("car-form-wide-Dark.png")));
    ASSERT_EQ(form.size(), QSize(1280, 720));
    for (const QString& screen : screens.mid(1)) {
        const QImage image(out.filePath(screen + QStringLiteral("-wide-Dark.png")));
        EXPECT_EQ(image.size(), QSize(1280, 720)) << screen.toStdString();
        // Something opened over the plain form.
        EXPECT_NE(image, form) << screen.toStdString();
    }
}

TEST(ScreenTool, TheStartScreenMidTurnAtADevicePixelRatioOfTwo)
{
    QTemporaryDir out;
    ASSERT_TRUE(render(out, QStringLiteral("offscreen"), {QStringLiteral("start-turning")},
                       {QStringLiteral("--dpr"), QStringLiteral("2")}));
    const QImage picture(out.filePath(QStringLiteral("start-turning-wide-Dark@2x.png")));
    EXPECT_EQ(picture.size(), QSize(2560, 1440));
    // No ratio the tool cannot take, and nothing written for it.
    QTemporaryDir refused;
    EXPECT_TRUE(render(refused, QStringLiteral("offscreen"), {QStringLiteral("start")},
                       {QStringLiteral("--dpr"), QStringLiteral("0")}, 2));
    EXPECT_TRUE(QDir(refused.path()).isEmpty());
}
