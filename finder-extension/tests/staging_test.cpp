// Handing a file over through the staging folder: a hard link when the file shares the
// container's device, else a copy; only regular files; and who removes a staged file after a
// failed enqueue (the provider after a refusal the app answered, nobody after a lost reply).
#include "test_waits.hpp"
#include "platform/paths.hpp"
#include "provider_fixture.hpp"
#include "upper_case_uuid.hpp"

#include <sys/stat.h>

#include <fstream>

namespace fl::finder_extension {
namespace {

using testing::entries;
using testing::eventually;
namespace fs = std::filesystem;

// Drives the provider's staging step against real folders and a scripted server, and tells by
// inode, size and entry count whether a file was linked, copied, refused or removed. The fixture
// keeps the container inside the test's own temporary folder, so a source written beside it shares
// its device, while one under /dev/shm may not. The upload tests script the server's reply first,
// then call the provider, then count what is left behind. Inode 0 stands for a path that cannot be
// examined.
ino_t inode(const fs::path& file) {
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class StagingTest : public testing::ScriptedProvider {
protected:
    // Members initialise in declaration order: staging is built from container, and container from
    // the base fixture's folder.
    fs::path container = folder.path() / "group";
    fs::path staging = container / "finder-uploads";
    std::shared_ptr<Provider> provider;
    void SetUp() override {
        ScriptedProvider::SetUp();
        // The lookup knows one group name and answers nullopt for others, so a provider asking
        // under a different name would get no container.
        provider = without_poll_loop([this](std::string_view group) {
            return group == finderAppGroup ? std::optional{container} : std::nullopt;
        });
    }
    // The stream is a temporary, closed at the end of its statement, so the bytes are on file
    // before the path is returned. The default text gives the size of 5 checked below.
    fs::path source(const fs::path& where, const std::string& bytes = "12345") const {
        std::ofstream{where, std::ios::binary} << bytes;
        return where;
    }
};

TEST_F(StagingTest, AFileOnTheSameDeviceIsHardLinkedUnderAnUpperCaseUuid) {
    const auto photo = source(folder.path() / "photo.jpg");
    const auto staged = provider->stageFinderUpload(photo);
    ASSERT_TRUE(staged) << staged.error().description;
    EXPECT_EQ(staged->url.parent_path(), staging);
    EXPECT_EQ(staged->size, 5);
    // A copy would have an inode of its own; an equal one means both names lead to the same file.
    EXPECT_EQ(inode(staged->url), inode(photo));
    const std::string name = staged->url.filename();
    // A UUID in text form is 32 hexadecimal digits and 4 dashes, hence 36 characters and no room
    // for the source's name or extension.
    ASSERT_EQ(name.size(), 36u);
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) { return c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F'); }))
        << name;
}

TEST_F(StagingTest, AFileOnAnotherDeviceIsCopied) {
    struct stat shm{}, here{};
    // On a single device the hard link would succeed and the copy would never be tried, so the
    // test has nothing to show there.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second device";
    fl::testing::TempFolder elsewhere{"/dev/shm/fl-staging-"};
    const auto photo = source(elsewhere.path() / "photo.jpg", "copied");
    const auto staged = provider->stageFinderUpload(photo);
    ASSERT_TRUE(staged) << staged.error().description;
    EXPECT_NE(inode(staged->url), inode(photo));
    EXPECT_EQ(staged->size, 6);
}

TEST_F(StagingTest, OnlyRegularFilesAreStagedAndNoContainerRefusesWith257) {
    fs::create_directories(folder.path() / "bundle.pkg/Contents");
    EXPECT_FALSE(provider->stageFinderUpload(folder.path() / "bundle.pkg"));
    // The link's target is a regular file, so a check that followed links would accept it; the
    // refusal shows that the link itself is judged.
    fs::create_symlink(source(folder.path() / "target.jpg"), folder.path() / "link.jpg");
    EXPECT_FALSE(provider->stageFinderUpload(folder.path() / "link.jpg"));
    // entries() also gives 0 for a folder that does not exist, so this holds whether or not the
    // refusals created the staging folder.
    EXPECT_EQ(entries(staging), 0u);

    auto without = make([](std::string_view) { return std::optional<fs::path>{}; });
    without->invalidate();
    // target.jpg is a plain file, so the missing container is what gets it refused.
    const auto refused = without->stageFinderUpload(folder.path() / "target.jpg");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(fp::cocoa_error_domain, 257));
}

TEST_F(StagingTest, ARefusalTheAppAnsweredRemovesTheStagedFileALostReplyLeavesIt) {
    const auto photo = source(folder.path() / "photo.jpg");
    server.json("/v1/upload-enqueue", 413, R"({"error":"Your storage is full.","code":"quota"})");
    const auto full = provider->uploadFinderFile("/Storage/photo.jpg", photo);
    ASSERT_FALSE(full);
    EXPECT_EQ(finderCocoaError(full.error()).code, -1003);
    EXPECT_EQ(entries(staging), 0u);

    // The connection closes before any answer: the app may have queued the job already.
    server.script("/v1/upload-enqueue", "");
    const auto lost = provider->uploadFinderFile("/Storage/photo.jpg", photo);
    ASSERT_FALSE(lost);
    // The refused upload before left nothing, so the one entry belongs to this call. It stays
    // because the app might still read it.
    EXPECT_EQ(entries(staging), 1u);
    EXPECT_TRUE(fs::exists(photo));
}

TEST_F(StagingTest, ANewFileWithoutContentsUploadsAnEmptyBodyAndLeavesNoTemporaryFile) {
    server.json("/v1/upload", 200, testing::record("/Storage/empty.txt").dump());
    const auto temp = platform::private_temp_folder(kTempFolder);
    ASSERT_TRUE(temp);
    // The folder may hold entries from elsewhere, so the test compares counts before and after
    // instead of expecting none.
    const auto before = entries(*temp);
    std::optional<fp::Error> error;
    bool answered = false;
    provider->create_item({std::string{fp::root_container_item_identifier}, "empty.txt", fp::ContentType::data()}, {},
                          std::nullopt, [&](auto, fp::ChangedFields, bool, std::optional<fp::Error> e) {
                              error = e;
                              // Set apart from the error, since an empty error alone would look
                              // the same as a completion that never ran.
                              answered = true;
                          });
    tasks.run_pending();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(error) << error->description;
    EXPECT_EQ(server.targets().back(), "/v1/upload?path=%2FStorage%2Fempty.txt");
    EXPECT_EQ(server.bodies().back(), "");
    EXPECT_EQ(entries(*temp), before);
}

}  // namespace
}  // namespace fl::finder_extension
