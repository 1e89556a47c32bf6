/*
 * Checks two things about a picture's path: whether its name has a suffix, and which file it leads
 * to. The first needs only strings. For the second, the fixture makes a fresh folder for each
 * test, and make() puts empty files or FIFOs there and records them for removal.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_tile/paths.hpp"

using image_tile::has_suffix;

TEST(HasSuffix, LooksAfterTheFirstDotOfTheLastSegment) {
    EXPECT_TRUE(has_suffix("/res/a.png"));
    EXPECT_TRUE(has_suffix("a.tar.gz"));
    // A leading dot counts, unlike in std::filesystem::path::extension, which finds no extension
    // in ".hidden".
    EXPECT_TRUE(has_suffix("/res/.hidden"));
    EXPECT_TRUE(has_suffix("/res/.."));  // the suffix "."
    // The dot belongs to a folder, not to the last segment.
    EXPECT_FALSE(has_suffix("/res.d/photo"));
    EXPECT_FALSE(has_suffix("/res/photo."));
    EXPECT_FALSE(has_suffix("/res/"));
    EXPECT_FALSE(has_suffix(""));
}

namespace {

using image_tile::find_picture_file;
using image_tile::PictureFile;
using Kind = PictureFile::Kind;

// A folder of its own under the system's temporary directory, removed with its files.
class PictureFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/image_tile_paths_XXXXXX";
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        // The files go first, since rmdir removes only an empty folder.
        for (const std::string& made : made_) ::remove(made.c_str());
        ::rmdir(folder_.c_str());
    }
    std::string make(const std::string& name, Kind kind) {
        const std::string path = folder_ + '/' + name;
        if (kind == Kind::regular) {
            std::FILE* file = std::fopen(path.c_str(), "w");
            std::fclose(file);
        } else {
            // mkfifo creates the pipe without opening it; opening one for writing would wait for a
            // reader.
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        made_.insert(made_.begin(), path);
        return path;
    }
    std::string folder_;
    std::vector<std::string> made_;
};

}  // namespace

TEST_F(PictureFolder, APlainFileIsFoundByItsName) {
    const std::string path = make("a.png", Kind::regular);
    const PictureFile file = find_picture_file(path, {"png"});
    EXPECT_EQ(file.kind, Kind::regular);
    EXPECT_EQ(file.path, path);
}

TEST_F(PictureFolder, AFifoOrADirectoryOrADeviceIsNoPlainFile) {
    EXPECT_EQ(find_picture_file(make("pipe.png", Kind::other), {}).kind, Kind::other);
    // The folder's name has no suffix, yet the answer is about the folder itself, not about a name
    // with ".png" added.
    EXPECT_EQ(find_picture_file(folder_, {"png"}).kind, Kind::other);
    EXPECT_EQ(find_picture_file(folder_ + '/', {"png"}).kind, Kind::other);
    EXPECT_EQ(find_picture_file("/dev/null", {"png"}).kind, Kind::other);
}

TEST_F(PictureFolder, ANameWithoutSuffixIsLookedForUnderEachSuffixInOrder) {
    make("photo.jpg", Kind::regular);
    make("photo.png", Kind::regular);
    // No photo.bmp exists, so the search moves on, and jpg wins because it is listed before png.
    const PictureFile file = find_picture_file(folder_ + "/photo", {"bmp", "jpg", "png"});
    EXPECT_EQ(file.kind, Kind::regular);
    EXPECT_EQ(file.path, folder_ + "/photo.jpg");
    // The first name that exists decides, a FIFO too.
    make("pipe.bmp", Kind::other);
    make("pipe.png", Kind::regular);
    EXPECT_EQ(find_picture_file(folder_ + "/pipe", {"bmp", "png"}).kind, Kind::other);
}

TEST_F(PictureFolder, MissingNamesAndNamesNoFileCanHave) {
    make("a.png", Kind::regular);
    EXPECT_EQ(find_picture_file(folder_ + "/b.png", {"png"}).kind, Kind::missing);
    // a.png exists, but only gif is offered.
    EXPECT_EQ(find_picture_file(folder_ + "/a", {"gif"}).kind, Kind::missing);
    EXPECT_EQ(find_picture_file("", {"png"}).kind, Kind::missing);
    // C file calls stop at the NUL and would open the existing a.png, so the whole string has to
    // be considered. The NUL is built as a std::string because appending it as a literal would add
    // nothing.
    EXPECT_EQ(find_picture_file(folder_ + "/a.png" + std::string(1, '\0') + "x", {"png"}).kind,
              Kind::missing);
    EXPECT_EQ(find_picture_file(folder_ + "/a" + std::string(1, '\0'), {"png"}).kind,
              Kind::missing);
}
