/*
 * Pins down the text rules that shorten media paths for storage, expand them again and decide
 * whether a path stays inside the media folder. The tests run tables of literal strings and create
 * no files. Windows and POSIX forms are both expected to work on whichever platform runs them.
 */
#include "core/engine/media_paths.h"

#include <gtest/gtest.h>

namespace pellumo {
namespace {

TEST(MediaPaths, AbsolutePathsAreRecognised) {
    // One leading slash of either kind is enough, and so is a letter with a colon, even without a
    // slash after it. In the second list "1:/a" fails because a digit is no drive letter.
    for (const char* path : {"/a", "\\a", "C:x", "c:/x", "\\\\server\\share"}) {
        EXPECT_TRUE(isAbsolutePath(path)) << path;
    }
    for (const char* path : {"", "C", "1:/a", "a/b", ":x", "files/a.jpg"}) {
        EXPECT_FALSE(isAbsolutePath(path)) << path;
    }
}

TEST(MediaPaths, RelativeMediaPathStripsTheBaseOnlyWhenThePathLiesInside) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // Extra slashes at the join disappear, but "filesX" only shares its first letters with the
    // folder and stays whole. The comparison is case-sensitive, even for the drive letter. A path
    // naming just the folder is returned unchanged instead of becoming empty, and a base that is
    // empty or only slashes strips nothing.
    const Case cases[] = {
        {"C:/data/files/", "C:/data/files//img/a.png", "img/a.png"},
        {"C:\\data\\files\\", "C:\\data\\files\\\\a.png", "a.png"},
        {"D:/data/u1/files", "D:/data/u1/files/img/a.jpg", "img/a.jpg"},
        {"C:/data/files", "C:/data/filesX/a.png", "C:/data/filesX/a.png"},
        {"C:/data/files", "c:/data/files/a.png", "c:/data/files/a.png"},
        {"C:/data/files", "img/a.png", "img/a.png"},
        {"C:/data/files", "C:/data/files/", "C:/data/files/"},
        {"C:/data/files", "C:/data/files//", "C:/data/files//"},
        {"C:/data/files", "C:/Users/x/b.png", "C:/Users/x/b.png"},
        {"C:/data/files", "", ""},
        {"///", "/abs/a.png", "/abs/a.png"},
        {"", "C:/data/files/a.png", "C:/data/files/a.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeMediaPath(c.base, c.path), c.expected) << c.base << " | " << c.path;
    }
}

TEST(MediaPaths, ResolveMediaPathJoinsRelativePathsToTheBase) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    };
    // An empty path stays empty rather than turning into the base. Absolute paths pass through
    // even when they lie elsewhere, so resolving is no containment check; liesInsideMediaDir does
    // that.
    const Case cases[] = {
        {"C:/data", "img/a.png", "C:/data/img/a.png"},
        {"C:/data//", "img/a.png", "C:/data/img/a.png"},
        {"", "img/a.png", "img/a.png"},
        {"C:/data", "", ""},
        {"", "", ""},
        {"C:/data", "D:/x.png", "D:/x.png"},
        {"/home/u/files", "/etc/passwd", "/etc/passwd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveMediaPath(c.base, c.path), c.expected) << c.base << " | " << c.path;
    }
}

TEST(MediaPaths, RelativeAndResolveRoundTripInsideTheFolder) {
    const std::string base = "/home/u/files";
    for (const char* path : {"/home/u/files/a.png", "/home/u/files/x/y/z.mp4"}) {
        // Holds for paths with a single slash after the base; a doubled one would come back as
        // one.
        EXPECT_EQ(resolveMediaPath(base, relativeMediaPath(base, path)), path);
    }
}

TEST(MediaPaths, LiesInsideMediaDirRefusesEscapes) {
    const std::string base = "/home/u/files/";
    // Only a whole component of two dots climbs, so "..a" and "..x" are ordinary names.
    for (const char* path : {"a.jpg", "x/y.png", "/home/u/files/a.jpg", "x/..a/b", "..x"}) {
        EXPECT_TRUE(liesInsideMediaDir(base, path)) << path;
    }
    // "x/../../y" goes down one level and up two, ending beside the folder. Backslashes separate
    // components too, and the folder itself does not count as inside.
    for (const char* path : {"", "/etc/passwd", "../pellumo.db", "x/../../y", "x\\..\\..\\y", "..",
                             "/home/u/files/../secret", "/home/u/filesX/a", "C:/Windows/win.ini", "/home/u/files",
                             "/home/u/files/"}) {
        EXPECT_FALSE(liesInsideMediaDir(base, path)) << path;
    }
    // With no base there is no folder to be inside, even for a harmless relative path.
    EXPECT_FALSE(liesInsideMediaDir("", "a.jpg"));
}

}  // namespace
}  // namespace pellumo
