/*
 * Checks which shots the watcher asks a camera for, under which file name, and what it writes when
 * a download lands or fails. Shots reach it in two ways with different rules: through the
 * catalogue, where date and existing copies count, or as items added later, where they do not. A
 * request stays in the camera's pending() list until the test settles it with succeed_next() or
 * fail_next(), so tests can read the names and options from there.
 */
#include "camlink_fixture.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace fl::camlink::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ShotDownload : public CamlinkFixture {
protected:
    // Each test begins with a running watcher that does not delete from the card; one that needs
    // the other setting calls start() again.
    void SetUp() override {
        CamlinkFixture::SetUp();
        start();
    }
    // The save-as names of the pending downloads, in order.
    static std::vector<std::string> requested(im::scripted::ScriptedCamera& camera) {
        std::vector<std::string> names;
        for (const auto& download : camera.pending()) names.push_back(download.options.save_as_filename);
        return names;
    }
    // ordered_json keeps the keys in the order given, which matters because the lines are compared
    // as text.
    std::string file_line(const std::string& name, std::int64_t size) const {
        return nlohmann::ordered_json{{"event", "file"}, {"name", name}, {"path", (folder / name).string()}, {"size", size}}
            .dump();
    }
};

TEST_F(ShotDownload, CatalogueShotsCountFromFiveSecondsBeforeTheStart) {
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> created;  // from the session start; empty: no date
        bool downloaded;
    };
    // The limit itself is outside: a shot at -5000 ms is left alone and one at -4999 ms is
    // fetched. Without a date a catalogue shot cannot be placed after the limit and is left alone
    // too.
    const std::vector<Case> cases{
        {"yesterday", -24h, false},       {"exactly 5 s before", -5000ms, false}, {"just inside", -4999ms, true},
        {"3 s before", -3000ms, true},    {"after the start", 20s, true},         {"no creation date", {}, false},
    };
    std::vector<im::ItemInfo> catalogue;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto info = shot(std::string(c.what) + ".JPG");
        info.creation_date = c.created ? std::optional(start_time + *c.created) : std::nullopt;
        catalogue.push_back(info);
        if (c.downloaded) expected.push_back(*info.name);
    }
    auto camera = ready_camera("Canon", catalogue);
    // Compared as lists, so the requests must also follow the order of the catalogue.
    EXPECT_EQ(requested(*camera), expected);
}

TEST_F(ShotDownload, ShotsAddedAfterTheCatalogueAreAlwaysNew) {
    auto camera = ready_camera("Canon");
    auto undated = shot("UNDATED.JPG");
    undated.creation_date.reset();
    add_shot(*camera, undated);
    // Two days old, far outside the catalogue's five seconds, and still fetched: an added item is
    // new whatever its date says.
    add_shot(*camera, shot("OLD.JPG", -48h));
    EXPECT_EQ(requested(*camera), (std::vector<std::string>{"UNDATED.JPG", "OLD.JPG"}));
}

TEST_F(ShotDownload, VideosFoldersAndRepeatsAreNotDownloaded) {
    // Matches IMG_0003.JPG below in name and size. That shot is only 2 s older than the start, so
    // the copy is what keeps it out.
    put_file("IMG_0003.JPG", 4);
    // A shot the catalogue passed over (old, or copied by an earlier session) stays passed
    // over when the camera reports it again as added.
    auto camera = ready_camera("Canon", {shot("IMG_0001.JPG"), shot("IMG_0002.JPG", -48h), shot("IMG_0003.JPG", -2s, 4)});
    add_shot(*camera, shot("CLIP_0001.MOV"));
    add_shot(*camera, shot("clip.m2ts"));
    camera->report_added_items({camera->make_folder("101TEST")});
    // These repeats carry the start time as their date, while IMG_0002.JPG was first listed as 48
    // hours old. It must still be recognised, so a changed date does not make an item new.
    // IMG_0001.JPG is still pending and must not be requested twice.
    for (const char* again : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) add_shot(*camera, shot(again));
    EXPECT_EQ(requested(*camera), (std::vector<std::string>{"IMG_0001.JPG"}));
}

TEST_F(ShotDownload, CatalogueShotsAlreadyInTheFolderAreSkipped) {
    struct Case {
        std::string in_folder;
        std::size_t size_there;
        bool copied;
    };
    const std::vector<Case> cases{
        {"IMG_0001.JPG", 4, true},       {"IMG_0001-2.jpg", 4, true},      {"IMG_0001-17.JPG", 4, true},
        {"IMG_0001-\u0663.JPG", 4, true}, {"IMG_0001-edit.JPG", 4, false},  {"IMG_0001-.JPG", 4, false},
        {"IMG_0001.JPG", 5, false},      {"IMG_0001-2.PNG", 4, false},     {"img_0001-2.JPG", 4, false},
    };
    int card_folder = 100;
    for (const auto& c : cases) {
        // Emptied for each case, so that only the file under test can count as a copy.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        put_file(c.in_folder, c.size_there);
        // Each case on a card folder of its own, so that no item key repeats.
        auto camera = ready_camera("Canon", {shot("IMG_0001.JPG", -2s, 4, std::to_string(card_folder++))});
        EXPECT_EQ(camera->pending().size(), c.copied ? 0u : 1u) << c.in_folder << " of " << c.size_there;
    }
}

TEST_F(ShotDownload, TetheredShotsIgnoreCopiesAndTakeTheNextFreeName) {
    put_file("IMG_0001.JPG", 4);
    put_file("IMG_0001-2.JPG", 4);
    auto camera = ready_camera("Canon");
    add_shot(*camera, shot("IMG_0001.JPG"));
    // Both files have the shot's size of 4, yet an added shot is fetched all the same. The plain
    // name and -2 are taken, so it gets -3.
    EXPECT_EQ(requested(*camera), (std::vector<std::string>{"IMG_0001-3.JPG"}));
}

TEST_F(ShotDownload, OutstandingDownloadsNeverShareAName) {
    auto camera = ready_camera("Canon", {shot("IMG_0001.JPG", 0ms, 4, "100A"), shot("IMG_0001.JPG", 0ms, 4, "100B")});
    // Nothing has been written to the folder yet, so the second name can only come from knowing
    // the first request. The two shots differ in their card folder alone, which is enough to make
    // them separate items.
    EXPECT_EQ(requested(*camera), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001-2.JPG"}));
}

TEST_F(ShotDownload, CameraNamesAreMadeSafeBeforeTheyNameAFile) {
    auto camera = ready_camera("Canon");
    auto nameless = shot("");
    nameless.name.reset();
    add_shot(*camera, nameless);
    add_shot(*camera, shot("../../etc/passwd", 0ms, 4, "A"));
    add_shot(*camera, shot("..", 0ms, 4, "B"));
    // Slashes become underscores, so the name cannot leave the folder. An absent name and ".."
    // both turn into photo.jpg; the first is still pending, so the other is numbered.
    EXPECT_EQ(requested(*camera), (std::vector<std::string>{"photo.jpg", ".._.._etc_passwd", "photo-2.jpg"}));
}

TEST_F(ShotDownload, DownloadOptionsCarryTheFolderSidecarsAndTheDeleteFlag) {
    for (const auto flag : {DeleteFromCard::No, DeleteFromCard::Yes}) {
        start(flag);
        auto camera = ready_camera("Canon");
        add_shot(*camera, shot(flag == DeleteFromCard::Yes ? "DEL.JPG" : "KEEP.JPG"));
        ASSERT_EQ(camera->pending().size(), 1u);
        const auto& options = camera->pending().front().options;
        EXPECT_EQ(options.downloads_directory, folder);
        EXPECT_TRUE(options.download_sidecar_files);
        EXPECT_EQ(options.delete_after_successful_download, flag == DeleteFromCard::Yes);
    }
}

TEST_F(ShotDownload, ALandedShotIsReportedOnceWithItsNamePathAndSize) {
    auto camera = ready_camera("Canon");
    take_lines();
    add_shot(*camera, shot("A.JPG"));
    // Writes 7 bytes although the camera announced 4: the reported size is that of the file on
    // disk.
    camera->succeed_next("A.JPG", im::scripted::ScriptedCamera::Write::Yes, 7);
    add_shot(*camera, shot("B.JPG", 0ms, 4, "X"));
    camera->succeed_next(std::nullopt, im::scripted::ScriptedCamera::Write::Yes, 3);  // no name reported
    add_shot(*camera, shot("C.JPG", 0ms, 4, "X"));
    // The shot is still reported, under the name it was requested with and with size 0.
    camera->succeed_next(std::nullopt, im::scripted::ScriptedCamera::Write::No);  // nothing to read the size of
    add_shot(*camera, shot("A.JPG"));  // downloaded already in this process
    EXPECT_THAT(take_lines(), ElementsAre(file_line("A.JPG", 7), file_line("B.JPG", 3), file_line("C.JPG", 0)));
    EXPECT_THAT(camera->pending(), IsEmpty());
}

TEST_F(ShotDownload, AFailedDownloadIsTriedThreeTimesInARowWhileTheCameraIsReady) {
    auto camera = ready_camera("Canon");
    take_lines();
    add_shot(*camera, shot("IMG_0009.JPG"));
    // The first request and two retries make three; each failure writes its own error line.
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_EQ(camera->pending().size(), 1u) << "request " << failure;
        camera->fail_next("The card could not be read.");
    }
    EXPECT_THAT(camera->pending(), IsEmpty());
    const std::string error = R"({"event":"error","message":"The card could not be read."})";
    EXPECT_THAT(take_lines(), ElementsAre(error, error, error));

    // Reported again, the item is decided afresh, but a failure now has no retry.
    add_shot(*camera, shot("IMG_0009.JPG"));
    ASSERT_EQ(camera->pending().size(), 1u);
    // The earlier failures still count, so this single request is the last.
    camera->fail_next("The card could not be read.");
    EXPECT_THAT(camera->pending(), IsEmpty());
}

TEST_F(ShotDownload, NoRetryBeforeTheReadyReportOrAfterTheSessionClosed) {
    auto opening = browser.make_camera("Opening");
    browser.plug(opening);
    deliver_catalogue(*opening, {shot("EARLY.JPG")});
    // The catalogue's shot is requested at once, before the ready delay has passed, so this
    // failure falls in the time without retries.
    opening->fail_next("Busy.");
    EXPECT_THAT(opening->pending(), IsEmpty());

    auto closing = ready_camera("Closing");
    add_shot(*closing, shot("LATE.JPG"));
    // Closed while the download is still pending, so the failure arrives after the session has
    // ended.
    closing->report_session_closed(std::nullopt);
    closing->fail_next("Gone.");
    EXPECT_THAT(closing->pending(), IsEmpty());
}

}  // namespace
}  // namespace fl::camlink::testing
