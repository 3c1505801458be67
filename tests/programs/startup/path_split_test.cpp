// Splitting a path into drive, folder, base name and extension, and
// joining a folder and a name.
#include <gtest/gtest.h>

#include <string>

#include "installer/shell/path_split.h"
#include "platform/host/core/machine.h"

namespace {

// Checks the path helpers of the installer: splitting a path into four parts, joining a folder and
// a name, and dropping the separators that end a folder. The split tests gather the parts into one
// comparable value, through a helper that lets a test choose the folder capacity it reports. The
// tables hold ordinary paths beside the borderline ones, and results that exactly fit or just miss
// a buffer are tested separately.
struct Split {
    std::u16string drive, folder, baseName, extension;
    bool operator==(const Split& other) const {
        return drive == other.drive && folder == other.folder && baseName == other.baseName &&
               extension == other.extension;
    }
};


// The folder buffer has 300 places whatever capacity is passed on, so folderCapacity must not
// exceed 300. The drive's 3 places are the letter, the colon and the terminator.
BOOL SplitWithCapacities(const std::u16string& path, Split* out, SIZE_T folderCapacity = 256) {
    WCHAR drive[3], folder[300], baseName[260], extension[256];
    PathParts parts = {drive, 3, folder, folderCapacity, baseName, 260, extension, 256};
    // The buffers are copied out even when the split fails, so SplitPath has to leave each of them
    // terminated in that case too.
    BOOL fits = SplitPath(path.c_str(), parts);
    *out = {drive, folder, baseName, extension};
    return fits;
}

TEST(SplitPath, PartsAsTheWidePathSplitterGivesThem) {
    const struct {
        std::u16string path;
        Split expected;
    } cases[] = {
        {u"C:\\Program Files (x86)\\POS Printer Driver for Windows\\qelremove.exe",
         {u"C:", u"\\Program Files (x86)\\POS Printer Driver for Windows\\", u"qelremove", u".exe"}},
        {u"C:\\Users\\User\\AppData\\Local\\Temp\\qelA1B2.TMP",
         {u"C:", u"\\Users\\User\\AppData\\Local\\Temp\\", u"qelA1B2", u".TMP"}},
        {u"C:\\pkg\\amd64\\qellang.dll", {u"C:", u"\\pkg\\amd64\\", u"qellang", u".dll"}},
        {u"C:\\a.b\\archive.tar.gz", {u"C:", u"\\a.b\\", u"archive.tar", u".gz"}},
        {u"C:\\a.b\\README", {u"C:", u"\\a.b\\", u"README", u""}},
        {u"C:/tools/setup.exe", {u"C:", u"/tools/", u"setup", u".exe"}},
        {u"C:\\folder\\", {u"C:", u"\\folder\\", u"", u""}},
        {u"C:\\folder\\.hidden", {u"C:", u"\\folder\\", u"", u".hidden"}},
        {u"C:file.txt", {u"C:", u"", u"file", u".txt"}},
        {u"qelrend6.dll", {u"", u"", u"qelrend6", u".dll"}},
        {u"\\\\server\\share\\x.inf", {u"", u"\\\\server\\share\\", u"x", u".inf"}},
        {u"", {u"", u"", u"", u""}},
    };
    for (const auto& c : cases) {
        Split got;
        EXPECT_TRUE(SplitWithCapacities(c.path, &got)) << sim::Utf8(c.path);
        EXPECT_TRUE(got == c.expected) << sim::Utf8(c.path) << " gave [" << sim::Utf8(got.drive) << "][" << sim::Utf8(got.folder)
                                       << "][" << sim::Utf8(got.baseName) << "][" << sim::Utf8(got.extension) << "]";
    }
}

TEST(SplitPath, APartBeyondItsCapacityEmptiesEveryPart) {
    // One backslash, 253 letters and one backslash make 255 characters, which with the terminator
    // fill the capacity of 256 exactly.
    std::u16string folder255 = u"\\" + std::u16string(253, u'f') + u"\\";
    Split got;
    EXPECT_TRUE(SplitWithCapacities(u"C:" + folder255 + u"qelremove.exe", &got));
    EXPECT_EQ(got.folder, folder255);

    // One letter more makes 256 characters, and the terminator no longer fits.
    std::u16string folder256 = u"\\" + std::u16string(254, u'f') + u"\\";
    EXPECT_FALSE(SplitWithCapacities(u"C:" + folder256 + u"qelremove.exe", &got));
    // The drive, base name and extension would have fitted, but they are emptied as well, so a
    // caller cannot go on with half a path.
    EXPECT_TRUE(got == (Split{u"", u"", u"", u""}));
}

// A null buffer with capacity 0 means the part is not wanted; it must not count as a part that
// does not fit.
TEST(SplitPath, PartsNotAskedForAreSkipped) {
    WCHAR baseName[256], extension[256];
    PathParts parts = {NULL, 0, NULL, 0, baseName, 256, extension, 256};
    EXPECT_TRUE(SplitPath(u"C:\\pkg\\arm64\\qellang.dll", parts));
    EXPECT_EQ(std::u16string(baseName), u"qellang");
    EXPECT_EQ(std::u16string(extension), u".dll");
}

// One backslash between folder and name, however each ends or begins.
TEST(JoinPath, PutsOneBackslashBetweenFolderAndName) {
    // A root's own backslash is not doubled, and an empty folder still gets one, which makes the
    // result start at the root.
    const struct {
        std::u16string folder, name, path;
    } cases[] = {
        {u"C:\\Program Files (x86)\\POS", u"qelpack.inf", u"C:\\Program Files (x86)\\POS\\qelpack.inf"},
        {u"C:\\POS", u"amd64\\qelrend6.dll", u"C:\\POS\\amd64\\qelrend6.dll"},
        {u"C:\\POS", u"\\amd64", u"C:\\POS\\amd64"},
        {u"C:\\", u"qelpack.inf", u"C:\\qelpack.inf"},
        {u"", u"qelpack.inf", u"\\qelpack.inf"},
    };
    for (const auto& c : cases) {
        WCHAR path[260] = {};
        EXPECT_TRUE(JoinPath(path, 260, c.folder.c_str(), c.name.c_str())) << sim::Utf8(c.folder);
        EXPECT_EQ(sim::Utf8(path), sim::Utf8(c.path));
    }
    // A path that does not fit is cut, and said to be.
    WCHAR path[8] = {};
    // Eight places hold seven characters and the terminator, so the result stops right after the
    // separator and the call returns false.
    EXPECT_FALSE(JoinPath(path, 8, u"C:\\POS", u"qelpack.inf"));
    EXPECT_EQ(sim::Utf8(path), "C:\\POS\\");
}

// A folder keeps the form GetInstallLocation gives it; a root stays a root.
TEST(DropTrailingSeparators, LeavesTheFolderWithoutTheSeparatorsThatEndIt) {
    const struct {
        std::u16string given, kept;
    } cases[] = {
        {u"C:\\Program Files (x86)\\POS\\", u"C:\\Program Files (x86)\\POS"},
        {u"c:/program files (x86)/pos/", u"c:/program files (x86)/pos"},
        {u"C:\\POS\\\\", u"C:\\POS"},
        {u"C:\\POS", u"C:\\POS"},
        {u"C:\\", u"C:\\"},
        {u"\\", u"\\"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        // The copy below brings no terminator along; the zeroed buffer supplies it.
        WCHAR folder[260] = {};
        std::copy(c.given.begin(), c.given.end(), folder);
        DropTrailingSeparators(folder);
        EXPECT_EQ(sim::Utf8(folder), sim::Utf8(c.kept)) << sim::Utf8(c.given);
    }
}

}  // namespace
