// The libgphoto2 backend against its directory driver on a folder laid out like a card.
#include "imagecapture/gphoto2/browser.hpp"
#include "imagecapture/gphoto2/landing.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace fl::imagecapture::gphoto2 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Creates missing parent folders first. A modified value of 0 leaves the file with its time of
// writing.
void write_file(const fs::path& path, const std::string& data, std::time_t modified = 0) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the data is written out before
    // utime() sets the time; a later write would replace that time again.
    std::ofstream(path, std::ios::binary) << data;
    if (modified != 0) {
        const ::utimbuf times{modified, modified};
        ::utime(path.c_str(), &times);
    }
}

// Records what the backend reports, as the watcher would see it.
class Recorder final : public DeviceBrowserDelegate, public CameraDeviceDelegate {
public:
    void device_browser_did_add_device(DeviceBrowser&, const std::shared_ptr<Device>& device, MoreComing) override {
        cameras.push_back(std::static_pointer_cast<CameraDevice>(device));
        // The delegate is set before the session is requested, so that the answer finds this
        // recorder.
        device->set_delegate(this);
        device->request_open_session();
    }
    void device_browser_did_remove_device(DeviceBrowser&, const std::shared_ptr<Device>&, MoreComing) override {
        ++removed;
    }
    void device_did_open_session(Device&, const std::optional<Error>& error) override {
        // An empty string stands for a session that opened without error.
        open_error = error ? error->description : "";
        opened = true;
    }
    void device_did_close_session(Device&, const std::optional<Error>&) override {}
    void did_remove_device(Device&) override {}
    void device_did_become_ready_with_complete_content_catalog(CameraDevice& camera) override {
        for (const auto& file : *camera.media_files()) catalogue.push_back(file);
    }
    void camera_device_did_add_items(CameraDevice&, const std::vector<std::shared_ptr<CameraItem>>& items) override {
        // Kept apart from catalogue, so a test can tell a later arrival from a file of the first
        // listing.
        added.insert(added.end(), items.begin(), items.end());
    }
    void camera_device_did_remove_items(CameraDevice&, const std::vector<std::shared_ptr<CameraItem>>& items) override {
        // Counts items rather than calls, since one call may carry several.
        removed_items += items.size();
    }

    std::vector<std::shared_ptr<CameraDevice>> cameras;
    int removed = 0;
    bool opened = false;
    std::string open_error;
    std::vector<std::shared_ptr<CameraFile>> catalogue;
    std::vector<std::shared_ptr<CameraItem>> added;
    std::size_t removed_items = 0;
};

// Each test gets a fresh card folder and a fresh target folder, and calls start() itself, so it
// can arrange files before the browser sees them. The test thread doubles as the run loop thread
// and runs posted work only inside run_until().
class DirectoryCamera : public ::testing::Test {
protected:
    void SetUp() override {
        // The contents differ in length (5, 7, 3 and 6 bytes), so a size check also tells which
        // file landed.
        write_file(card / "DCIM/100TEST/IMG_0001.JPG", "first", 1'700'000'000);
        write_file(card / "DCIM/100TEST/IMG_0002.JPG", "second!", 1'700'000'100);
        write_file(card / "TOP.JPG", "top");
        // The directory driver lists media files only, so the sidecar here is a voice memo.
        write_file(card / "DCIM/100TEST/IMG_0001.WAV", "memo!!");
    }
    void TearDown() override {
        // Ends the browser while the loop, the recorder it reports to and the card folder still
        // exist.
        browser.reset();
    }

    void start() {
        BrowserOptions options;
        options.test_card = card;
        // Rounds of 50 ms leave room for many scans and listings within the 10 s that run_until()
        // allows.
        options.poll_interval = 50ms;
        options.relist_interval = 50ms;
        browser = std::make_unique<Gphoto2Browser>(loop, options);
        browser->set_delegate(&recorder);
        browser->start();
    }

    // Runs the loop until done() holds; false after 10 s.
    template <typename Done>
    bool run_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        // done() is tested before the time, so a condition that already holds passes without
        // running any work. run_due() does not block, and the short sleep gives the backend's
        // threads time to post.
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            loop.run_due();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    std::shared_ptr<CameraFile> catalogue_file(const std::string& name) {
        for (const auto& file : recorder.catalogue) {
            if (file->name() == name) return file;
        }
        return nullptr;
    }

    struct Result {
        bool done = false;
        std::optional<std::string> name;
        std::optional<Error> error;
    };
    Result download(const std::shared_ptr<CameraFile>& file, const std::string& save_as, bool delete_after = false) {
        Result result;
        file->request_download({.downloads_directory = target,
                                .save_as_filename = save_as,
                                .download_sidecar_files = true,
                                .delete_after_successful_download = delete_after},
                               [&](const std::optional<std::string>& name, const std::optional<Error>& error) {
                                   result = {true, name, error};
                               });
        // The completion runs as loop work inside this wait, on the test's own thread, so result
        // needs no lock.
        EXPECT_TRUE(run_until([&] { return result.done; }));
        return result;
    }

    fl::testing::TempFolder card_folder{"card-"};
    fs::path card = card_folder.path();
    fl::testing::TempFolder target_folder{"landed-"};
    fs::path target = target_folder.path();
    RunLoop loop{platform::system_clock()};
    Recorder recorder;
    std::unique_ptr<Gphoto2Browser> browser;
};

TEST_F(DirectoryCamera, ReportsTheCardAsACatalogueOfFilesWithDatesAndSizes) {
    start();
    // Three, although the card holds four files: IMG_0001.WAV is attached to IMG_0001.JPG as a
    // sidecar and is no catalogue entry of its own.
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    ASSERT_EQ(recorder.cameras.size(), 1u);
    EXPECT_EQ(recorder.cameras[0]->name(), "Directory Browse");
    EXPECT_EQ(recorder.open_error, "");
    const auto first = catalogue_file("IMG_0001.JPG");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent_folder(), "100TEST");
    EXPECT_EQ(first->file_size(), 5);
    // The directory driver has no capture time to offer here, so the date is the modification time
    // that SetUp() gave the file.
    EXPECT_EQ(first->creation_date(), std::chrono::system_clock::from_time_t(1'700'000'000));
    EXPECT_FALSE(first->was_added_after_content_catalog_completed());
    const auto top = catalogue_file("TOP.JPG");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->parent_folder()) << "the top of the card has no folder name";
    EXPECT_EQ(first->sidecar_names(), std::vector<std::string>{"IMG_0001.WAV"});
}

TEST_F(DirectoryCamera, SidecarsLandUnderTheShotsNameAndLeaveTheCardWithIt) {
    // Occupies the wanted name, so the shot has to land as IMG_0001-2.JPG and its memo has to
    // follow it to IMG_0001-2.WAV.
    write_file(target / "IMG_0001.JPG", "taken");
    start();
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    const auto landed = download(catalogue_file("IMG_0001.JPG"), "IMG_0001.JPG", true);
    ASSERT_FALSE(landed.error) << landed.error->description;
    EXPECT_EQ(landed.name, "IMG_0001-2.JPG");
    ASSERT_TRUE(fs::exists(target / "IMG_0001-2.WAV"));
    // Six bytes is the length of the memo, so this is not a second copy of the five-byte shot.
    EXPECT_EQ(fs::file_size(target / "IMG_0001-2.WAV"), 6u);
    EXPECT_FALSE(fs::exists(target / "IMG_0001.WAV"));
    EXPECT_FALSE(fs::exists(card / "DCIM/100TEST/IMG_0001.JPG"));
    EXPECT_FALSE(fs::exists(card / "DCIM/100TEST/IMG_0001.WAV"));
}

TEST(Sidecars, BelongToAPlainFileOfTheSameNameInTheSameFolder) {
    const auto file = [](std::string folder, std::string name) {
        CardEntry entry;
        entry.folder = std::move(folder);
        entry.name = std::move(name);
        return entry;
    };
    // IMG_1.JPG should collect the two sidecars of its own folder. The XMP in /B has no plain file
    // beside it, LONE.XMP has no partner at all, and IMG_10.THM only shares a prefix with IMG_1,
    // so these three stay entries of their own.
    const auto grouped = attach_sidecars({file("/A", "IMG_1.JPG"), file("/A", "IMG_1.xmp"), file("/A", "IMG_1.WAV"),
                                          file("/A", "IMG_1.CR3"), file("/B", "IMG_1.XMP"), file("/A", "LONE.XMP"),
                                          file("/A", "IMG_10.THM")});
    std::vector<std::string> names;
    for (const auto& entry : grouped) names.push_back(entry.folder + "/" + entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"/A/IMG_1.JPG", "/A/IMG_1.CR3", "/B/IMG_1.XMP", "/A/LONE.XMP",
                                               "/A/IMG_10.THM"}));
    // The sidecars keep their listed order and spelling, and the lower-case xmp is recognised as
    // well.
    EXPECT_EQ(grouped[0].sidecars, (std::vector<std::string>{"IMG_1.xmp", "IMG_1.WAV"}));
    // IMG_1.CR3 has the same stem, but the sidecars went to the plain file listed first.
    EXPECT_TRUE(grouped[1].sidecars.empty());
}

TEST_F(DirectoryCamera, DownloadsIntoNewFilesOnlyAndDeletesWhenAsked) {
    start();
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    auto landed = download(catalogue_file("IMG_0001.JPG"), "IMG_0001.JPG");
    ASSERT_FALSE(landed.error) << landed.error->description;
    EXPECT_EQ(landed.name, "IMG_0001.JPG");
    EXPECT_EQ(fs::file_size(target / "IMG_0001.JPG"), 5u);

    // The name is taken now: the second copy lands beside it, the first stays as it was.
    landed = download(catalogue_file("IMG_0002.JPG"), "IMG_0001.JPG", true);
    ASSERT_FALSE(landed.error) << landed.error->description;
    EXPECT_EQ(landed.name, "IMG_0001-2.JPG");
    EXPECT_EQ(fs::file_size(target / "IMG_0001.JPG"), 5u);
    // Seven bytes is the second shot and five the first, so the sizes prove that neither download
    // overwrote the other.
    EXPECT_EQ(fs::file_size(target / "IMG_0001-2.JPG"), 7u);
    EXPECT_FALSE(fs::exists(card / "DCIM/100TEST/IMG_0002.JPG"));
    EXPECT_TRUE(run_until([&] { return recorder.removed_items == 1; })) << "the next listing sees it gone";
}

TEST_F(DirectoryCamera, AFailedDownloadLeavesNothingBehind) {
    start();
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    // Removed after the catalogue was built. The recorder still holds the CameraFile, so the
    // request below is for a file that no longer exists.
    fs::remove(card / "TOP.JPG");
    const auto failed = download(catalogue_file("TOP.JPG"), "TOP.JPG", true);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->description.starts_with("Could not ")) << failed.error->description;
    // Rules out an empty or partial file too, which would occupy the name and push a later
    // download of it to TOP-2.JPG.
    EXPECT_TRUE(fs::is_empty(target));

    // This name leads out of the target folder to its parent, so the download has to end in an
    // error.
    const auto nowhere = download(catalogue_file("IMG_0001.JPG"), "../escape.jpg");
    EXPECT_TRUE(nowhere.error);
    EXPECT_TRUE(fs::exists(card / "DCIM/100TEST/IMG_0001.JPG"));
}

TEST_F(DirectoryCamera, FilesCopiedOntoTheCardLaterAreAdded) {
    start();
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    // Written only once the catalogue is complete, so a later listing has to find the new path and
    // report it as an addition.
    write_file(card / "DCIM/100TEST/IMG_0003.JPG", "third");
    ASSERT_TRUE(run_until([&] { return recorder.added.size() == 1; }));
    EXPECT_EQ(recorder.added[0]->name(), "IMG_0003.JPG");
    EXPECT_TRUE(recorder.added[0]->was_added_after_content_catalog_completed());
    ASSERT_NE(recorder.added[0]->as_file(), nullptr);
}

TEST_F(DirectoryCamera, TheCameraGoesAwayWithItsFolder) {
    start();
    ASSERT_TRUE(run_until([&] { return recorder.catalogue.size() == 3; }));
    fs::remove_all(card);
    // The whole folder is gone, so the camera itself has to be reported as removed, not just its
    // files.
    EXPECT_TRUE(run_until([&] { return recorder.removed == 1; }));
    EXPECT_TRUE(browser->devices().empty());
}

}  // namespace
}  // namespace fl::imagecapture::gphoto2
