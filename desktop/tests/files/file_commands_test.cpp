/*
 * Runs the local file commands on real temporary folders and checks both the answers and what is
 * left on disk. The commands take paths as strings and answer a value or a ready-made error text,
 * so failures are compared word for word. Where a real disk cannot easily produce a condition, a
 * test passes in its own identity lookup, name check or move steps. Kills, races and full or
 * read-only volumes are produced for real, with child processes, threads and private mounts.
 */
#include "files/file_commands.hpp"

#include "files/file_names.hpp"
#include "files_fixture.hpp"
#include "shell/plugins/base64.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace fl::files {
namespace {

using namespace fl::files::testing;
using fl::testing::TempFolder;
namespace fs = std::filesystem;

// The other arguments are harmless, so the expected text can only come from the path check. For
// the move it is the destination that is bad, and its text must win whether or not /tmp/x exists.
TEST(LocalPathRule, EveryCommandRefusesBadPathsFirst) {
    struct Case {
        std::string path;
        std::string text;
    };
    // The last path would normalise to /b.jpg, yet it is refused: a parent component is rejected
    // as written, not resolved.
    const std::vector<Case> cases{{"", "Invalid download path"},
                                  {"relative/a.jpg", "Download path must be absolute"},
                                  {"/a/../b.jpg", "Invalid download path"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ensure_directory(c.path).error(), c.text);
        EXPECT_EQ(write_downloaded_file(c.path, "").error(), c.text);
        EXPECT_EQ(read_local_file_base64(c.path).error(), c.text);
        EXPECT_EQ(local_file_size(c.path).error(), c.text);
        EXPECT_EQ(remove_local_file(c.path).error(), c.text);
        EXPECT_EQ(rename_local_file_to(c.path, "x").error(), c.text);
        EXPECT_EQ(copy_local_file(c.path, "/tmp").error(), c.text);
        EXPECT_EQ(move_local_file("/tmp/x", c.path).error(), c.text);
    }
}

TEST(LocalPathRule, DotComponentsAndDoubledSlashesAreAccepted) {
    TempFolder folder;
    write_file(folder / "a.jpg", "abc");
    // The joined text is "<folder>/.//a.jpg", holding both a dot component and a doubled slash; 3
    // is the length of "abc".
    EXPECT_EQ(local_file_size(folder.path().string() + "/./" + "/a.jpg").value(), 3U);
}

TEST(WriteAndRead, RoundTripsExactBytesAndEmptyPayloads) {
    TempFolder folder;
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once: three escaped bytes plus the five of "photo" make 8.
    const std::string bytes{"\x00\xff\x10photo", 8};
    // Neither "deep" nor "er" exists yet, so the write has to create the parent folders too.
    const auto target = folder / "deep" / "er" / "a.bin";
    ASSERT_TRUE(write_downloaded_file(target.string(), shell::plugins::encode_base64(bytes)).has_value());
    EXPECT_EQ(read_file(target), bytes);
    EXPECT_EQ(read_local_file_base64(target.string()).value(), shell::plugins::encode_base64(bytes));

    // An empty payload is valid and means an empty file. It replaces the 8 bytes written above and
    // is not skipped or refused.
    ASSERT_TRUE(write_downloaded_file(target.string(), "").has_value());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0U);
}

TEST(WriteAndRead, InvalidPayloadsChangeNothing) {
    TempFolder folder;
    const auto target = folder / "a.txt";
    write_file(target, "old");
    // The payloads fail by missing padding, text after the padding, a blank, stray bits, a lone
    // character or a trailing newline. In "YWJ=" the J is 9, binary 001001, whose last two bits
    // belong to no byte and must be zero; the accepted spelling of "ab" is "YWI=".
    for (const std::string payload : {"YWI", "YWI=x", "YW I=", "YWJ=", "YQ", "Y===", "YWJj\n"}) {
        SCOPED_TRACE(payload);
        auto written = write_downloaded_file(target.string(), payload);
        ASSERT_FALSE(written.has_value());
        EXPECT_TRUE(written.error().starts_with("Invalid file data: ")) << written.error();
        // Checking the old contents after each refusal shows that the payload is judged before the
        // target is touched.
        EXPECT_EQ(read_file(target), "old");
    }
}

TEST(WriteAndRead, KeepsTheModeOfTheFileItReplaces) {
    TempFolder folder;
    const auto target = folder / "a.txt";
    write_file(target, "old");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(write_downloaded_file(target.string(), "bmV3").has_value());
    EXPECT_EQ(read_file(target), "new");
    struct stat info {};
    ::stat(target.c_str(), &info);
    // The mask drops the file type bits that st_mode also carries and keeps the permission and
    // special bits.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    // The target must be the folder's single entry, so a write may not leave a helper file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator{folder.path()}, fs::directory_iterator{}), 1);
}

// A writer killed at any moment leaves the old or the new contents, never a cut file.
TEST(WriteAndRead, AKilledWriterLeavesOldOrNewBytes) {
    TempFolder folder;
    const auto target = folder / "photo.jpg";
    const std::string old_bytes(1 << 20, 'o');
    // Old and new contents differ in both letter and length, 1 MiB against 4 MiB, so a cut or
    // mixed file equals neither.
    const std::string new_bytes(4 << 20, 'n');
    write_file(target, old_bytes);
    const auto payload = shell::plugins::encode_base64(new_bytes);
    // The delays spread the kill over different moments, from possibly before the first write to
    // well into the loop. Once a write has completed, later rounds start from the new bytes, which
    // the check also accepts.
    for (int delay_us : {0, 200, 1000, 3000, 10000}) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The child writes until it is killed, so it never returns into the test framework and
            // runs the remaining tests a second time.
            for (;;) (void)write_downloaded_file(target.string(), payload);
        }
        ::usleep(static_cast<useconds_t>(delay_us));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto now = read_file(target);
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << "size " << now.size() << " after " << delay_us;
    }
}

TEST(ReadAndSize, FoldersAndMissingFiles) {
    TempFolder folder;
    EXPECT_EQ(read_local_file_base64(folder.path().string()).error(), "Could not read file: Is a directory (os error 21)");
    // The size command gives a folder its own text, whereas reading one passes on the system's
    // error.
    EXPECT_EQ(local_file_size(folder.path().string()).error(), "Choose a file");
    EXPECT_EQ(local_file_size((folder / "none").string()).error(),
              "Could not read file: No such file or directory (os error 2)");
    // Removing works on files only: a folder gets the same answer as a source that has vanished,
    // and is not deleted.
    EXPECT_EQ(remove_local_file(folder.path().string()).error(), "Source file is no longer on disk");
}

TEST(Remove, UnlinksALinkNotItsTarget) {
    TempFolder folder;
    write_file(folder / "real.jpg", "x");
    fs::create_symlink(folder / "real.jpg", folder / "link.jpg");
    ASSERT_TRUE(remove_local_file((folder / "link.jpg").string()).has_value());
    // is_symlink looks at the link itself. exists would follow it to real.jpg and say nothing
    // about whether the link is gone.
    EXPECT_FALSE(fs::is_symlink(folder / "link.jpg"));
    EXPECT_TRUE(fs::exists(folder / "real.jpg"));
}

TEST(Rename, NamesAndTheirAnswers) {
    TempFolder folder;
    const auto source = (folder / "a.jpg").string();
    fs::create_directory(folder / "sub");
    struct Case {
        std::string name;
        std::string answer;  // the new file name, or the error
        bool ok;
    };
    // Surrounding blanks are trimmed before the name is judged, Unicode ones included: the
    // ideographic space and tab leave an empty name, which is invalid, while "b.jpg" emerges from
    // its no-break and em spaces. The folder "sub" counts as a taken name, but a file's own name
    // does not block it.
    const std::vector<Case> cases{
        {"a/b.jpg", "Rename produced an invalid file name", false},
        {"..", "Rename produced an invalid file name", false},
        {"", "Rename produced an invalid file name", false},
        {" \u3000\t", "Rename produced an invalid file name", false},
        {"sub", "A file with that name is already in the folder", false},
        {"a.jpg", "a.jpg", true},
        {"\u00a0 b.jpg \u2003", "b.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(source, "x");
        auto renamed = rename_local_file_to(source, c.name);
        if (c.ok) EXPECT_EQ(renamed.value(), (folder / c.answer).string());
        else EXPECT_EQ(renamed.error(), c.answer);
        // Moving the file back frees the new name and restores the source, so one case cannot
        // affect the next.
        if (renamed) fs::rename(*renamed, source);
    }
    EXPECT_EQ(rename_local_file_to((folder / "gone.jpg").string(), "x.jpg").error(), "Source file is no longer on disk");
}

// On a case-insensitive volume "IMG.jpg" already exists when renaming "img.jpg" to it: it is
// the same file, so the rename goes ahead.
TEST(Rename, CaseOnlyRenameOfTheSameFileIsAllowed) {
    TempFolder folder;
    write_file(folder / "img.jpg", "x");
    // The identity is taken before the rename, while "img.jpg" still exists to be looked up.
    const auto real = system_identity(folder / "img.jpg");
    // Answering one identity for both spellings imitates a case-insensitive volume on a
    // case-sensitive one.
    const IdentityOf insensitive = [&](const fs::path& p) -> std::optional<FileIdentity> {
        if (p.filename() == "IMG.jpg" || p.filename() == "img.jpg") return real;
        return system_identity(p);
    };
    EXPECT_EQ(rename_local_file_to((folder / "img.jpg").string(), "IMG.jpg", insensitive).value(),
              (folder / "IMG.jpg").string());
    EXPECT_TRUE(fs::exists(folder / "IMG.jpg"));
    // A different file has another identity, so the same target name is now a real clash and is
    // refused.
    write_file(folder / "other.jpg", "y");
    EXPECT_EQ(rename_local_file_to((folder / "other.jpg").string(), "IMG.jpg", insensitive).error(),
              "A file with that name is already in the folder");
}

TEST(FreeNames, FollowTheNumberingRule) {
    TempFolder folder;
    const auto f = folder.path();
    write_file(f / "a.jpg", "");
    write_file(f / "a (1).jpg", "");
    write_file(f / ".hidden", "");
    write_file(f / "noext", "");
    // Both "a.jpg" and "a (1).jpg" are taken, so counting goes on to 2.
    EXPECT_EQ(unique_destination_path(f, "a.jpg"), f / "a (2).jpg");
    EXPECT_EQ(unique_destination_path(f, "b.jpg"), f / "b.jpg");
    // The leading dot does not start an extension, so the number goes at the end and not in front
    // of ".hidden".
    EXPECT_EQ(unique_destination_path(f, ".hidden"), f / ".hidden (1)");
    EXPECT_EQ(unique_destination_path(f, "noext"), f / "noext (1)");
    // With every name reported as taken, numbering cannot succeed and the given number is used as
    // a suffix. Only the last extension is split off: "a.tar.gz" becomes "a.tar", "-1700000000"
    // and ".gz". A name that is not valid UTF-8 falls back to the stem "file".
    const PathTaken all = [](const fs::path&) { return true; };
    EXPECT_EQ(unique_destination_path(f, "a.tar.gz", all, 1700000000), f / "a.tar-1700000000.gz");
    EXPECT_EQ(unique_destination_path(f, std::string{"\xff.jpg"}, all, 5), f / "file-5.jpg");
}

TEST(UniqueDestination, CreatesTheFolderAndNothingElse) {
    TempFolder folder;
    const auto dest = folder / "new" / "deeper";
    EXPECT_EQ(unique_local_destination(dest.string(), "  a.jpg ").value(), (dest / "a.jpg").string());
    EXPECT_TRUE(fs::is_directory(dest));
    // The answer is only a path. No placeholder is created, so the name is not reserved for the
    // caller.
    EXPECT_FALSE(fs::exists(dest / "a.jpg"));
    EXPECT_EQ(unique_local_destination(dest.string(), "a/b").error(), "Invalid file name");
}

TEST(Copy, IntoItsOwnFolderTakesTheNextNameAndKeepsMode) {
    TempFolder folder;
    write_file(folder / "a.jpg", "pixels");
    ::chmod((folder / "a.jpg").c_str(), 0604);
    // The source itself occupies "a.jpg" in the destination, so the first free name is "a
    // (1).jpg".
    const auto copy = copy_local_file((folder / "a.jpg").string(), folder.path().string());
    ASSERT_EQ(copy.value(), (folder / "a (1).jpg").string());
    EXPECT_EQ(read_file(*copy), "pixels");
    struct stat info {};
    ::stat(copy->c_str(), &info);
    // 0604 lets others read but not the group, a mode that a newly created file is unlikely to get
    // by default.
    EXPECT_EQ(info.st_mode & 07777, 0604U);
    EXPECT_EQ(copy_local_file((folder / "none.jpg").string(), folder.path().string()).error(),
              "Source file is no longer on disk");
}

// A dangling link at the free name must not carry the copy out of the folder.
TEST(Copy, NeverWritesThroughALinkAtTheTarget) {
    TempFolder folder;
    TempFolder elsewhere;
    write_file(folder / "src" / "a.jpg", "pixels");
    fs::create_directory(folder / "dest");
    // Following this link finds nothing, so a plain existence test would call the name free, and
    // an ordinary create would then make the file in the other folder. The link itself has to
    // count as taken.
    fs::create_symlink(elsewhere / "escaped.jpg", folder / "dest" / "a.jpg");
    const auto copy = copy_local_file((folder / "src" / "a.jpg").string(), (folder / "dest").string());
    ASSERT_EQ(copy.value(), (folder / "dest" / "a (1).jpg").string());
    EXPECT_FALSE(fs::exists(elsewhere / "escaped.jpg"));
}

TEST(Copy, RacingCopiesGiveTwoFiles) {
    TempFolder folder;
    write_file(folder / "src" / "a.jpg", std::string(1 << 20, 'p'));
    for (int round = 0; round < 20; ++round) {
        // The destination does not exist yet, so the two threads also race to create the folder.
        const auto dest = folder / ("dest" + std::to_string(round));
        // Each thread fills its own answer, and both are read only after the joins, so no lock is
        // needed.
        Answer<std::string> first, second;
        std::thread a{[&] { first = copy_local_file((folder / "src" / "a.jpg").string(), dest.string()); }};
        std::thread b{[&] { second = copy_local_file((folder / "src" / "a.jpg").string(), dest.string()); }};
        a.join();
        b.join();
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);
        // The full size, 1048576 bytes, shows that neither copy was cut short or overwritten by
        // the other.
        EXPECT_EQ(fs::file_size(*first), 1U << 20);
        EXPECT_EQ(fs::file_size(*second), 1U << 20);
    }
}

TEST(Move, RenamesWithinAVolumeWithoutReplacing) {
    TempFolder folder;
    write_file(folder / "a.jpg", "new");
    write_file(folder / "dest" / "a.jpg", "old");
    const auto moved = move_local_file((folder / "a.jpg").string(), (folder / "dest").string());
    EXPECT_EQ(moved.value(), (folder / "dest" / "a (1).jpg").string());
    // A plain POSIX rename replaces an existing target silently, so the old contents are checked
    // as well as the new name.
    EXPECT_EQ(read_file(folder / "dest" / "a.jpg"), "old");
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
}

TEST(Move, FallsBackToCopyAndUnlinkAfterAnyRenameFailure) {
    TempFolder folder;
    auto steps = system_move_steps();
    // EPERM is not the error of a move between volumes (that is EXDEV), so this proves that the
    // fallback does not depend on one particular code.
    steps.rename = [](const fs::path&, const fs::path&) -> std::expected<void, int> { return std::unexpected(EPERM); };
    write_file(folder / "a.jpg", "x");
    EXPECT_EQ(move_local_file((folder / "a.jpg").string(), (folder / "d").string(), steps).value(),
              (folder / "d" / "a.jpg").string());
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));

    write_file(folder / "b.jpg", "x");
    auto failing = steps;
    // When both steps fail, the text carries both causes, the rename's first. The source must
    // survive, as the next case moves it again.
    failing.copy = [](const fs::path&, const fs::path&) -> std::expected<void, int> { return std::unexpected(ENOSPC); };
    EXPECT_EQ(move_local_file((folder / "b.jpg").string(), (folder / "d").string(), failing).error(),
              "Could not move file (Operation not permitted (os error 1)); copy also failed: No space left on device "
              "(os error 28)");

    // This starts from steps, not from failing, so the rename still fails but the copy is the real
    // one again.
    auto stuck = steps;
    stuck.unlink = [](const fs::path&) -> std::expected<void, int> { return std::unexpected(EROFS); };
    EXPECT_EQ(move_local_file((folder / "b.jpg").string(), (folder / "d").string(), stuck).error(),
              "Copied file but could not remove the original: Read-only file system (os error 30)");
    EXPECT_TRUE(fs::exists(folder / "b.jpg"));
    // The finished copy is kept when the original cannot be removed; it is not rolled back.
    EXPECT_TRUE(fs::exists(folder / "d" / "b.jpg"));
}

// /dev/shm is a volume of its own here, so the rename fails with EXDEV and the move copies.
TEST(Move, AcrossVolumes) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // The prefix places this folder on the other volume, while the default one below stays on the
    // usual temporary volume.
    TempFolder other{"/dev/shm/fl-move-"};
    write_file(other / "a.jpg", "pixels");
    TempFolder folder;
    EXPECT_EQ(move_local_file((other / "a.jpg").string(), folder.path().string()).value(), (folder / "a.jpg").string());
    EXPECT_EQ(read_file(folder / "a.jpg"), "pixels");
    EXPECT_FALSE(fs::exists(other / "a.jpg"));
}

// Runs body in a child of our own with a private mount namespace, after mount(folder) has set
// up a mount there (root only, as on CI). The child's exit status is body's answer; 77 means
// the namespace could not be made.
int in_private_mounts(const fs::path& folder, const std::function<int(const char*)>& mount_at,
                      const std::function<bool()>& body) {
    // The namespace belongs to the child alone, so its mounts vanish when it exits and the test
    // needs no unmounting.
    const pid_t child = ::fork();
    if (child == 0) {
        // Making the whole tree private comes before mount_at: where the root is shared, the new
        // mount would otherwise spread back to the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount_at(folder.c_str()) != 0)
            ::_exit(77);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as 1, a failed body.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The source on a read-only volume: the copy lands, the original stays, the text says so.
TEST(Move, FromAReadOnlyVolumeKeepsBothFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    TempFolder source_volume;
    TempFolder folder;
    write_file(source_volume / "a.jpg", "pixels");
    // A new bind mount ignores the read-only flag, so a second call has to remount it with that
    // flag.
    const auto read_only = [](const char* at) {
        if (::mount(at, at, nullptr, MS_BIND, nullptr) != 0) return -1;
        return ::mount(nullptr, at, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    };
    // Expectations that fail in the child would not reach the parent's result, so the body folds
    // its checks into one bool.
    const int status = in_private_mounts(source_volume.path(), read_only, [&] {
        const auto moved = move_local_file((source_volume / "a.jpg").string(), folder.path().string());
        return !moved &&
               moved.error() == "Copied file but could not remove the original: Read-only file system (os error 30)";
    });
    ASSERT_NE(status, 77) << "no private mount namespace, though running as root";
    EXPECT_EQ(status, 0);
    // The destination folder is not covered by the mount, so the child's copy is visible here.
    EXPECT_EQ(read_file(folder / "a.jpg"), "pixels");
    EXPECT_TRUE(fs::exists(source_volume / "a.jpg"));
}

// A copy that fills the destination volume leaves no cut file behind.
TEST(Copy, AFailedCopyRemovesItsPartialTarget) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    TempFolder folder;
    TempFolder small_volume;
    write_file(folder / "big.jpg", std::string(4 << 20, 'p'));
    // The volume holds 256 KiB and the source is 4 MiB, so the copy runs out of space partway,
    // after its target has been created.
    const auto tiny = [](const char* at) { return ::mount("tmpfs", at, "tmpfs", 0, "size=256k"); };
    // The emptiness check has to run in the child: the parent sees the folder beneath the mount,
    // which would be empty in any case.
    const int status = in_private_mounts(small_volume.path(), tiny, [&] {
        const auto copied = copy_local_file((folder / "big.jpg").string(), small_volume.path().string());
        return !copied && copied.error() == "Could not copy file: No space left on device (os error 28)" &&
               fs::is_empty(small_volume.path());
    });
    ASSERT_NE(status, 77) << "no private mount namespace, though running as root";
    EXPECT_EQ(status, 0);
}

TEST(EnsureDirectory, ExistingFolderIsFineAFileInTheWayIsNot) {
    TempFolder folder;
    EXPECT_TRUE(ensure_directory((folder / "a" / "b").string()).has_value());
    // The repeated call finds the folder already there, and that counts as success.
    EXPECT_TRUE(ensure_directory((folder / "a" / "b").string()).has_value());
    write_file(folder / "file", "");
    auto made = ensure_directory((folder / "file" / "c").string());
    ASSERT_FALSE(made.has_value());
    // Only the shape of the text is checked, so the test does not depend on which system error a
    // file in the way produces.
    EXPECT_TRUE(made.error().ends_with(")")) << made.error();
    EXPECT_NE(made.error().find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace fl::files
