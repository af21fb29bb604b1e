#include "host/app_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

using namespace tallivo;

// The window icon is built into the program: every theme size is there, drawn at its own size
// (not scaled from another), with the tile's rounded corners see-through and its middle opaque.
TEST(AppIcon, CarriesEveryRenderedSize) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const int px : {16, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(px);
        EXPECT_TRUE(sizes.contains(QSize(px, px)));
        const QImage img = icon.pixmap(QSize(px, px), 1.0).toImage();
        ASSERT_EQ(img.size(), QSize(px, px));
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(px / 2, px / 2)), 255);
    }
}
