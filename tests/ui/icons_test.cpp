/*
 * Checks the application's SVG icons through Qt. Each name in kAppIconNames must render at 16 and
 * 32 pixels, and at 16 with device ratio 2, with enough painted pixels and no Qt warnings. The
 * icon resource folder must hold exactly the listed icons plus the placeholder and the banner. The
 * window icon must fill more than half its square at desktop sizes, and the placeholder must be an
 * opaque 120 by 94 picture, bluish near the top and greenish near the bottom. A WarningCollector
 * installs a message handler for its lifetime, and that handler fills a global list which the
 * parameterised test reads at its end.
 */
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>
#include <QPixmap>

#include "ui/app_icons.h"

namespace {

// Qt's SVG reader reports what it cannot draw as warnings and draws the rest.
std::vector<std::string> g_warnings;

// Debug and info messages are dropped, so only warnings, criticals and fatals reach g_warnings.
// Nothing is forwarded to the previous handler, so these messages are not printed while a
// collector is live.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.push_back(text.toStdString());
}

// Collects Qt's warnings while it lives.
class WarningCollector {
public:
    // qInstallMessageHandler returns the handler it replaces, which is kept for the destructor.
    // The list is cleared so that warnings left by earlier tests don't count against this one.
    WarningCollector() : previous_(qInstallMessageHandler(CollectWarnings)) { g_warnings.clear(); }
    ~WarningCollector() { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_;
};

int PaintedPixels(const QImage& image)
{
    // The image is converted to ARGB32 so that qAlpha reads a real alpha channel whatever format
    // the pixmap had. A format without alpha comes out fully opaque, and then every pixel counts
    // as painted.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            painted += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return painted;
}

class IconRenders : public ::testing::TestWithParam<const char*> {};

TEST_P(IconRenders, DrawsAtSmallAndLargeSizesAndTwiceThat)
{
    const char* name = GetParam();
    const WarningCollector collector;
    const QIcon icon = AppIcon(name);
    ASSERT_FALSE(icon.isNull());
    struct Size {
        int size;
        qreal ratio;
    };
    for (const Size s : {Size{16, 1}, Size{32, 1}, Size{16, 2}}) {
        const QPixmap pixmap = icon.pixmap(QSize(s.size, s.size), s.ratio);
        // This is the pixmap's side in device pixels. For 16 at ratio 2 it is 32: the same size as
        // the 32 at ratio 1 case, but reached through the high-DPI path.
        const int side = int(s.size * s.ratio);
        ASSERT_FALSE(pixmap.isNull()) << s.size << "@" << s.ratio;
        EXPECT_EQ(pixmap.size(), QSize(side, side)) << s.size << "@" << s.ratio;
        // Even the thinnest glyph covers a tenth of its square.
        EXPECT_GT(PaintedPixels(pixmap.toImage()), side * side / 10) << s.size << "@" << s.ratio;
    }
    // The streamed front() is only evaluated when the expectation fails, which is when the list is
    // not empty. Only the first warning is reported.
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

// Each icon name becomes its own test, named after the parameter string. Gtest accepts only
// letters, digits and underscores in these names, so every entry of kAppIconNames must fit that.
INSTANTIATE_TEST_SUITE_P(AppIcons, IconRenders, ::testing::ValuesIn(kAppIconNames),
                         [](const auto& info) { return std::string(info.param); });

TEST(AppIcons, ResourceHoldsTheListedIconsThePlaceholderAndTheBanner)
{
    std::set<QString> expected{QStringLiteral("placeholder.svg"),
                               QStringLiteral("about_banner.svg")};
    for (const char* name : kAppIconNames)
        expected.insert(QString::fromLatin1(name) + QStringLiteral(".svg"));
    const QStringList found = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    // Comparing sets catches a listed icon with no file as well as a file that nothing lists. The
    // order from entryList does not matter.
    EXPECT_EQ(std::set<QString>(found.begin(), found.end()), expected);
}

TEST(AppIcons, WindowIconDrawsAtTheSizesOfTheDesktop)
{
    const QIcon icon = AppIcon("app");
    for (int side : {48, 256}) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        ASSERT_EQ(pixmap.size(), QSize(side, side));
        // More than half must be painted: over 1152 of 2304 pixels at 48, over 32768 of 65536 at
        // 256.
        EXPECT_GT(PaintedPixels(pixmap.toImage()), side * side / 2) << side;
    }
}

TEST(AppIcons, PlaceholderIsAnOpaqueLandscapeOfThumbnailSize)
{
    const QImage image = PlaceholderImage().toImage().convertToFormat(QImage::Format_ARGB32);
    // The picture must have this fixed size. Every pixel must be fully opaque, and ASSERT stops at
    // the first one that isn't instead of reporting thousands.
    ASSERT_EQ(image.size(), QSize(120, 94));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
    // Sky above, hills below.
    const QColor sky = image.pixelColor(5, 5);
    EXPECT_GT(sky.blue(), sky.red());
    EXPECT_GT(sky.blue(), sky.green());
    // (60, 90) lies four rows above the bottom edge of the 94-row picture.
    const QColor hill = image.pixelColor(60, 90);
    EXPECT_GT(hill.green(), hill.red());
    EXPECT_GT(hill.green(), hill.blue());
}

} // namespace
