#include "platform/controls.h"
#include "resources/resources.h"

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace platform;

namespace {

// Pixels that are not fully transparent.
int InkedPixels(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += qAlpha(image.pixel(x, y)) > 0;
        }
    }
    return inked;
}

} // namespace

// Without an icon theme every picture of the main window is the program's own drawing, at the
// tool bar's two sizes: each command has its own picture, and none is a labelled square.
TEST(Bitmaps, TheToolBarAndTreePicturesAreDrawnAtBothSizes) {
    std::map<int, int> commandsByPicture;
    for (const resources::ToolBarButtonEntry& button : resources::FindToolBar(10000)) {
        SCOPED_TRACE(button.command);
        for (const auto& [id, size] : {std::pair{button.command, 40}, {button.smallBitmap, 20}}) {
            const resources::BitmapEntry* entry = resources::FindBitmap(id);
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(entry->pictogram, resources::Pictogram::None) << id;
            const QImage image = DrawnBitmap(id, size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_GT(InkedPixels(image), size * size / 8) << id;
        }
        const QImage large = DrawnBitmap(button.command, 40).toImage();
        const auto key = static_cast<int>(qHash(
            QByteArrayView(reinterpret_cast<const char*>(large.constBits()), large.sizeInBytes())));
        EXPECT_TRUE(commandsByPicture.emplace(key, button.command).second)
            << "the same picture as " << commandsByPicture[key];
    }
    for (int id : {10080, 10081, 10082, 10389, 10390, 10392, 10393, 10394, 10395, 10396, 10397}) {
        SCOPED_TRACE(id);
        EXPECT_GT(InkedPixels(DrawnBitmap(id, 16).toImage()), 16 * 16 / 8);
    }
    EXPECT_TRUE(DrawnBitmap(1, 20).isNull()); // no such bitmap
}

// Without a desktop session the theme installed on the system gives the tool bar its icons;
// the tree's icons, which show what was read and what is open, stay the program's own.
TEST(Bitmaps, WithoutADesktopAnInstalledThemeStandsIn) {
    bool installed = false;
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        installed =
            installed || QFileInfo::exists(data + QStringLiteral("/icons/Adwaita/index.theme"));
    }
    if (!installed) {
        GTEST_SKIP() << "no icon theme installed";
    }
    const QImage save = LoadBitmap(10031, 40).toImage();
    EXPECT_FALSE(QIcon::themeName().isEmpty());
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("document-save")));
    EXPECT_NE(save, DrawnBitmap(10031, 40).toImage());
    EXPECT_EQ(LoadBitmap(10394, 16).toImage(), DrawnBitmap(10394, 16).toImage());
}

// A disabled button's picture differs visibly from the enabled one for every button of the tool
// bar, theme pictures included (the theme's Save and Print are grey to begin with): it holds no
// colour and at most half the enabled picture's ink.
TEST(Bitmaps, EveryToolBarPictureLooksDifferentWhenDisabled) {
    auto inkAndColour = [](const QImage& image, double& ink, int& colour) {
        ink = 0;
        colour = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = QColor::fromRgba(image.pixel(x, y));
                ink += pixel.alphaF();
                if (pixel.alpha() > 0) {
                    colour = std::max(colour, pixel.hsvSaturation());
                }
            }
        }
    };
    for (const resources::ToolBarButtonEntry& button : resources::FindToolBar(10000)) {
        for (const auto& [id, size] : {std::pair{button.command, 40}, {button.smallBitmap, 20}}) {
            SCOPED_TRACE(id);
            const QIcon icon = ToolBarIcon(id, size);
            const QImage enabled = icon.pixmap(size, size, QIcon::Normal).toImage();
            const QImage disabled = icon.pixmap(size, size, QIcon::Disabled).toImage();
            EXPECT_EQ(enabled, LoadBitmap(id, size).toImage());
            double enabledInk = 0, disabledInk = 0;
            int enabledColour = 0, disabledColour = 0;
            inkAndColour(enabled, enabledInk, enabledColour);
            inkAndColour(disabled, disabledInk, disabledColour);
            EXPECT_GT(enabledInk, 0);
            EXPECT_LE(disabledInk, enabledInk / 2);
            EXPECT_EQ(disabledColour, 0);
        }
    }
}
