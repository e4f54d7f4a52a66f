/*
 * Each picture in the compiled-in images folder must load, have the size listed for it and contain
 * at least one pixel with nonzero alpha. The names checked are then sorted and compared with the
 * folder's own listing, so an extra or a missing file fails the test.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QStringList>

namespace {

// The pictures the windows load from the compiled-in resources, at the size each is drawn for.
TEST(ResourceImages, EveryPictureLoadsAtItsSize) {
    struct Picture {
        const char* name;
        QSize size;
    };
    const Picture pictures[] = {
        {"state-database-off.svg", {48, 48}},
        {"state-database-on.svg", {48, 48}},
        {"state-transceiver-off.svg", {48, 48}},
        {"state-transceiver-on.svg", {48, 48}},
        {"glyph-insert.svg", {24, 24}},
        {"glyph-delete.svg", {24, 24}},
        {"glyph-edit.svg", {24, 24}},
        {"glyph-refresh.svg", {24, 24}},
        {"glyph-prior.svg", {24, 24}},
        {"glyph-next.svg", {24, 24}},
        {"logo.svg", {52, 52}},
        {"banner.svg", {52, 360}},
        {"app-icon.svg", {64, 64}},
        {"menu-file.svg", {20, 20}},
        {"menu-reports.svg", {20, 20}},
        {"menu-tools.svg", {20, 20}},
        {"menu-definitions.svg", {20, 20}},
        {"menu-help.svg", {20, 20}},
    };
    QStringList expected;
    for (const Picture& picture : pictures) {
        const QString path = QString(":/images/") + picture.name;
        SCOPED_TRACE(path.toStdString());
        expected << picture.name;
        const QPixmap pixmap(path);
        // An ASSERT returns from the whole test, so a picture that fails to load hides the checks
        // on every later picture and on the folder listing.
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), picture.size);
        // Something was drawn: not every pixel is transparent.
        const QImage image = pixmap.toImage();
        bool drawn = false;
        // Both loops stop at the first pixel with nonzero alpha; a fully transparent image is
        // scanned to its end.
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        }
        EXPECT_TRUE(drawn);
    }
    // No picture is shipped that nothing here checks.
    expected.sort();
    EXPECT_EQ(QDir(":/images").entryList(QDir::Files, QDir::Name), expected);
}

}  // namespace
