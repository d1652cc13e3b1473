// The program icon's file: the PNG layout the application metadata and the tray are given.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <map>
#include <string>

#include "tabs_world.hpp"
#include "ui/theme.hpp"

namespace zorvelin::testing {
namespace {

std::uint32_t bigEndian(const QByteArray& bytes, qsizetype at) {
    auto b = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<uchar>(bytes[i])); };
    return b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
}

TEST(ThemeIcon, IsThe64PixelIndexedPngWithItsChunks) {
    EnsureQtApp();
    const QByteArray png = ui::IconPng();
    ASSERT_EQ(png.size(), 1663);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));

    // Chunk type -> data, in file order.
    std::vector<std::pair<std::string, QByteArray>> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        qsizetype length = bigEndian(png, at);
        chunks.emplace_back(png.mid(at + 4, 4).toStdString(), png.mid(at + 8, length));
        at += 12 + length;
    }
    std::map<std::string, QByteArray> byType(chunks.begin(), chunks.end());
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().first, "IHDR");
    EXPECT_EQ(chunks.back().first, "IEND");

    const QByteArray header = byType["IHDR"];
    ASSERT_EQ(header.size(), 13);
    EXPECT_EQ(bigEndian(header, 0), 64u);
    EXPECT_EQ(bigEndian(header, 4), 64u);
    EXPECT_EQ(header[8], 8);   // bits per entry
    EXPECT_EQ(header[9], 3);   // indexed colour
    EXPECT_EQ(header[12], 0);  // not interlaced
    EXPECT_EQ(byType["PLTE"].size(), 188 * 3);
    EXPECT_EQ(byType["tRNS"].size(), 188);  // a transparency entry for every colour
    EXPECT_EQ(byType.count("sRGB"), 1u);
    const QByteArray phys = byType["pHYs"];
    ASSERT_EQ(phys.size(), 9);
    EXPECT_EQ(bigEndian(phys, 0), 2835u);
    EXPECT_EQ(bigEndian(phys, 4), 2835u);
    EXPECT_EQ(phys[8], 1);  // per metre

    // The rounded square: transparent corners, a partly transparent rim, opaque accent inside.
    QImage icon = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    for (QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
        EXPECT_EQ(icon.pixelColor(corner).alpha(), 0);
    for (int i = 0; i < 64; ++i) {
        for (QPoint rim : {QPoint(i, 0), QPoint(i, 63), QPoint(0, i), QPoint(63, i)})
            EXPECT_LT(icon.pixelColor(rim).alpha(), 255) << rim.x() << "," << rim.y();
    }
    EXPECT_EQ(icon.pixelColor(32, 6), ui::AccentColor());
    EXPECT_EQ(icon.pixelColor(32, 32), QColor(Qt::white));
}

}  // namespace
}  // namespace zorvelin::testing
