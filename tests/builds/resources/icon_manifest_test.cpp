// The icon and the manifest of qelclick as compiled, and LoadIconW.
#include <gtest/gtest.h>

#include <regex>

#include "interface_tables.h"
#include "resource_support.h"
#include "tests/support/resource_names.h"

namespace restest {
namespace {

// Checks the compiled icon and manifest byte by byte, then checks that LoadIconW hands out the
// same image. The tests fetch a resource with Copy and read its header fields with Word and Dword,
// while At and MaskBit turn picture coordinates into offsets in the icon's colour rows and mask
// rows. Those two index without a bounds check, so the exact image size has to hold before they
// are used. Every test runs on the fresh machine that MachineTest sets up.
class IconAndManifest : public MachineTest {};

constexpr int kSize = 256;
constexpr size_t kHeaderSize = 40;
// The cast comes first so that the whole product is computed in size_t: 256 * 256 * 4 = 262144
// bytes.
constexpr size_t kColourBytes = size_t(kSize) * kSize * 4;
// One bit per pixel gives 32 bytes a row. That is already a multiple of four, so the mask rows
// need no padding.
constexpr size_t kMaskStride = kSize / 8;

struct Pixel {
    BYTE b, g, r, a;
};

// Rows of the DIB run bottom up; y counts from the top of the picture.
Pixel At(const std::vector<uint8_t>& image, int x, int y) {
    // The top left pixel (0, 0) lies in the last stored row: 40 + 255 * 256 * 4 = 261160.
    size_t at = kHeaderSize + (size_t(kSize - 1 - y) * kSize + x) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

bool MaskBit(const std::vector<uint8_t>& image, int x, int y) {
    // The mask follows the colour rows and runs bottom up as well, so y is flipped in the same
    // way.
    size_t at = kHeaderSize + kColourBytes + size_t(kSize - 1 - y) * kMaskStride + x / 8;
    // The leftmost pixel of a byte is its highest bit: x = 10 is in byte 1 of the row, at bit 7 -
    // 2 = 5.
    return (image[at] >> (7 - x % 8)) & 1;
}

TEST_F(IconAndManifest, IconGroupHoldsOne256PixelImage) {
    auto group = Copy(QelclickModule(), RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_PRINTER), kEnglishUs);
    ASSERT_TRUE(group);
    // A 6 byte directory header and one 14 byte entry. This is an ASSERT because the lines below
    // index the vector directly.
    ASSERT_EQ(group->size(), 6u + 14u);
    EXPECT_EQ(Word(*group, 0), 0);  // reserved
    EXPECT_EQ(Word(*group, 2), 1);  // icon
    EXPECT_EQ(Word(*group, 4), 1);  // one image
    // Width and height are single bytes in the entry, so 256 does not fit and is stored as 0.
    EXPECT_EQ((*group)[6], 0) << "width 256";
    EXPECT_EQ((*group)[7], 0) << "height 256";
    EXPECT_EQ((*group)[8], 0) << "no palette";
    EXPECT_EQ(Word(*group, 10), 1);  // planes
    EXPECT_EQ(Word(*group, 12), 32);
    // The entry's last word is the ordinal of the RT_ICON resource with the pixels, so the image
    // is found by following the group, and its real size is then compared with the size the entry
    // states.
    auto image = Copy(QelclickModule(), RT_ICON, MAKEINTRESOURCEW(Word(*group, 18)), kEnglishUs);
    ASSERT_TRUE(image);
    EXPECT_EQ(Dword(*group, 14), image->size());
}

TEST_F(IconAndManifest, IconImageIsA32BitDibWithAlpha) {
    auto image = Copy(QelclickModule(), RT_ICON, MAKEINTRESOURCEW(1), kEnglishUs);
    ASSERT_TRUE(image);
    // 40 + 262144 + 32 * 256 = 270376 bytes. The test stops here on any other size, which keeps At
    // and MaskBit inside the vector in the loop below.
    ASSERT_EQ(image->size(), kHeaderSize + kColourBytes + kMaskStride * kSize);
    EXPECT_EQ(Dword(*image, 0), kHeaderSize) << "BITMAPINFOHEADER, not PNG";
    EXPECT_EQ(Dword(*image, 4), DWORD(kSize));
    // An icon's header counts the colour rows and the mask rows together, hence 512 for a picture
    // 256 high.
    EXPECT_EQ(Dword(*image, 8), DWORD(2 * kSize)) << "colour bitmap and mask";
    EXPECT_EQ(Word(*image, 12), 1);
    EXPECT_EQ(Word(*image, 14), 32);
    EXPECT_EQ(Dword(*image, 16), 0u) << "BI_RGB";

    int transparent = 0, opaque = 0, partial = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Pixel p = At(*image, x, y);
            if (p.a == 0) {
                ++transparent;
            } else if (p.a == 255) {
                ++opaque;
            } else {
                ++partial;
            }
            if (p.a != 0) {
                // The BYTE values are promoted to int, so adding 100 or 50 cannot wrap around.
                // Fully transparent pixels are left out because their colour does not show.
                EXPECT_TRUE(p.b > p.r + 100 && p.b > p.g + 50) << "not blue at " << x << "," << y;
            }
            EXPECT_EQ(MaskBit(*image, x, y), p.a == 0) << "mask at " << x << "," << y;
            // Stops at the first bad pixel instead of reporting up to 65536 of them. HasFailure
            // also sees the header checks above, so a wrong header field ends the test after the
            // first pixel.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // An outline drawing: mostly background, smooth edges.
    EXPECT_GT(transparent, kSize * kSize / 2);
    EXPECT_GT(opaque, kSize * 8);
    EXPECT_GT(partial, 0);
}

// A printer standing upright: the paper slot above the body, the body wide,
// its lower part covered by the sheet coming out at the front.
TEST_F(IconAndManifest, IconShowsAnUprightPrinter) {
    auto image = *Copy(QelclickModule(), RT_ICON, MAKEINTRESOURCEW(1), kEnglishUs);
    // Smoothed edge pixels with an alpha of 128 or less count as empty, so the probes below should
    // sit well inside or outside a line.
    auto inked = [&](int x, int y) { return At(image, x, y).a > 128; };
    for (int corner : {0, kSize - 1}) {
        EXPECT_FALSE(inked(corner, 0));
        EXPECT_FALSE(inked(corner, kSize - 1));
    }
    EXPECT_TRUE(inked(128, 22)) << "top of the paper in the slot";
    EXPECT_FALSE(inked(26, 22)) << "nothing beside the slot";
    EXPECT_TRUE(inked(26, 140)) << "left side of the body";
    EXPECT_TRUE(inked(230, 140)) << "right side of the body";
    EXPECT_FALSE(inked(26, 70)) << "the body starts below the slot";
    EXPECT_TRUE(inked(128, 238)) << "bottom of the front sheet";
    EXPECT_FALSE(inked(128, 190)) << "the body's lower edge is hidden behind the sheet";
}

TEST_F(IconAndManifest, LoadIconWSharesOneIconPerName) {
    for (LANGID ui : {LANGID(0x0409), LANGID(0x0804)}) {
        // Switches to another fresh machine, so each language starts with an icon that has not
        // been loaded there yet.
        Use(ui);
        SetLastError(0xdeadbeef);
        HICON icon = LoadIconW(sim::resources::ProgramModule(), MAKEINTRESOURCEW(IDI_PRINTER));
        ASSERT_NE(icon, nullptr) << GetLastError();
        // A second load of the same name must give the same handle, not a second icon.
        EXPECT_EQ(LoadIconW(sim::resources::ProgramModule(), MAKEINTRESOURCEW(IDI_PRINTER)), icon);
        const sim::resources::ResourceEntry* image = sim::resources::IconImage(icon);
        ASSERT_NE(image, nullptr);
        // Type 3 is RT_ICON: the handle leads to the image itself and not to the RT_GROUP_ICON
        // directory that was named in the call.
        EXPECT_EQ(image->type.ordinal, 3);
        EXPECT_EQ(Dword(image->data, 4), DWORD(kSize));
    }
    // A marker value, so that the error read afterwards must have been set by the failing call.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadIconW(sim::resources::ProgramModule(), MAKEINTRESOURCEW(103)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(IconAndManifest, ManifestAsksForAdministratorAndNothingElse) {
    auto bytes = Copy(QelclickModule(), RT_MANIFEST, MAKEINTRESOURCEW(1), kEnglishUs);
    ASSERT_TRUE(bytes);
    std::string manifest(bytes->begin(), bytes->end());
    // Only white space may stand between these elements, so a second privilege or another
    // attribute on the execution level breaks the match.
    std::regex elevation(R"(<trustInfo[^>]*>\s*<security>\s*<requestedPrivileges>\s*)"
                         R"(<requestedExecutionLevel\s+level="requireAdministrator"\s+uiAccess="false"\s*/>\s*)"
                         R"(</requestedPrivileges>\s*</security>\s*</trustInfo>)");
    EXPECT_TRUE(std::regex_search(manifest, elevation)) << manifest;
    // A plain substring search over the whole manifest, so even an XML comment that mentions one
    // of these words fails the test.
    for (const char* absent :
         {"dependency", "Common-Controls", "dpiAware", "dpiAwareness", "compatibility", "supportedOS", "<file"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

}  // namespace
}  // namespace restest
