// Paths and the fixed-size path fields.

#include "files/paths.h"
#include "tests/files/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvanex {
namespace {

TEST(Paths, JoinSplitAndBaseName) {
    struct Case {
        const char *dir, *name, *joined;
    };
    for (const Case c :
         {Case{"/", "orvanex.ini", "/orvanex.ini"}, Case{"/home/lab", "a.orx", "/home/lab/a.orx"},
          Case{"/home/lab/", "a.orx", "/home/lab/a.orx"},
          Case{"/home/lab", "/a.orx", "/home/lab/a.orx"}, Case{"", "a.orx", "a.orx"}})
        EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;

    EXPECT_EQ(BaseName("/home/lab/a.orx"), "a.orx");
    EXPECT_EQ(BaseName("a.orx"), "a.orx");
    EXPECT_EQ(DirectoryOf("/home/lab/a.orx"), "/home/lab");
    EXPECT_EQ(DirectoryOf("/a.orx"), "/");
    EXPECT_EQ(DirectoryOf("a.orx"), ".");
}

TEST(Paths, SamePathSeesOneFileUnderTwoNames) {
    testing::ScratchDir dir;
    std::ofstream(dir / "a.orx") << "x";
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "a.orx", dir / "link.orx");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "alias");
    struct Case {
        std::string a, b;
        bool same;
    };
    for (const Case& c :
         {Case{dir / "a.orx", dir / "sub/../a.orx", true},
          Case{dir / "a.orx", dir / "link.orx", true},
          Case{dir / "new.txt", dir / "./sub/../new.txt", true}, // neither exists yet
          Case{dir / "sub/new.txt", dir / "alias/new.txt", true},
          Case{dir / "sub/new.txt", dir / "new.txt", false},
          Case{dir / "a.orx", dir / "b.orx", false}, Case{dir / "a.orx", "", false}})
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Paths, DataDirectoryIsStoredWholeOrNotAtAll) {
    // The field holds 67 bytes of Windows-1252 text.
    const std::string fits = "/" + std::string(66, 'd');
    const std::string tooLong = fits + "x";
    const std::string accented = "/" + std::string(65, 'd') + "\xC3\xA9"; // é: one byte on file
    const std::string foreign = "/data/\xE6\x95\xB0";                     // not in the code page

    Settings s;
    EXPECT_TRUE(StoreDataDirectory(s, fits));
    EXPECT_EQ(StoredDataDirectory(s), fits);
    EXPECT_TRUE(StoreDataDirectory(s, accented));
    EXPECT_EQ(s.DataDirectory.str().size(), 67u);
    EXPECT_EQ(StoredDataDirectory(s), accented);

    // A directory that does not fit is never kept cut short (that would be a
    // different directory): the field is emptied instead.
    for (const std::string& bad : {tooLong, foreign}) {
        ASSERT_TRUE(StoreDataDirectory(s, fits));
        EXPECT_FALSE(StoreDataDirectory(s, bad)) << bad;
        EXPECT_EQ(StoredDataDirectory(s), "") << bad;
    }
}

} // namespace
} // namespace orvanex
