// The system side's download requests as scripted, over a small extension whose fetch writes a
// file: answered or not, fetched at once, later or never, and the file taken over.
#include "fileprovider/scripted_manager.hpp"
#include "fileprovider/system_backend.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fl::fileprovider {
namespace {

namespace fs = std::filesystem;

// Fetches answer at once with a new file holding the item's identifier; a second completion
// follows when asked. Everything else is unsupported.
class FileExtension final : public ReplicatedExtension {
public:
    // The folder must exist before the first fetch, since fetches write straight into it; with
    // twice set, every fetch runs its completion two times.
    explicit FileExtension(fs::path folder, bool twice = false) : folder_(std::move(folder)), twice_(twice) {}
    void invalidate() override {}
    std::shared_ptr<Progress> item_for_identifier(const ItemIdentifier&, ItemCompletion done) override {
        done(nullptr, unsupported());
        return std::make_shared<Progress>(1);
    }
    std::shared_ptr<Progress> fetch_contents(const ItemIdentifier& id, std::optional<ItemVersion>,
                                             FetchCompletion done) override {
        // The counter rises before it is used, so the first fetch writes fetched-1 and the second
        // fetched-2. The test below relies on that first name.
        const auto file = folder_ / ("fetched-" + std::to_string(++count_));
        // The stream is a temporary that closes at the end of this statement, so the identifier is
        // on disk before the completion hands the file over.
        std::ofstream{file} << id;
        done(file, nullptr, std::nullopt);
        // By now the first completion may have moved the file, so this repeat passes a path that
        // need not exist any more.
        if (twice_) done(file, nullptr, std::nullopt);
        return std::make_shared<Progress>(1);
    }
    std::shared_ptr<Progress> create_item(ItemTemplate, ChangedFields, std::optional<fs::path>, ChangeCompletion done) override {
        done(nullptr, {}, false, unsupported());
        return std::make_shared<Progress>(1);
    }
    std::shared_ptr<Progress> modify_item(std::shared_ptr<const Item>, ItemVersion, ChangedFields, std::optional<fs::path>,
                                          ChangeCompletion done) override {
        done(nullptr, {}, false, unsupported());
        return std::make_shared<Progress>(1);
    }
    std::shared_ptr<Progress> delete_item(const ItemIdentifier&, ItemVersion, DeleteOptions, ErrorCompletion done) override {
        done(unsupported());
        return std::make_shared<Progress>(1);
    }
    std::expected<std::unique_ptr<Enumerator>, Error> enumerator_for_container(const ItemIdentifier&) override {
        return std::unexpected(unsupported());
    }
    std::shared_ptr<Progress> perform_action(const std::string&, std::vector<ItemIdentifier>, ErrorCompletion done) override {
        done(unsupported());
        return std::make_shared<Progress>(1);
    }

private:
    // The one error shared by the operations this extension refuses, whether it goes to a
    // completion or comes back as an unexpected value.
    static Error unsupported() { return Error::make(cocoa_error_domain, 3328); }
    fs::path folder_;
    bool twice_;
    int count_ = 0;
};

// Runs each script against its own folder, extension and backend, so the file counter starts
// afresh and no fetched file carries over from one row to the next.
TEST(SystemBackend, DownloadRequestsAsScripted) {
    struct Case {
        DownloadScript script;
        std::optional<std::int64_t> answer;  // none: never answered; 0: accepted
        bool fetched_at_once, fetched_later;
    };
    // The last two rows ask for a fetch at once and still expect none: how to fetch matters only
    // after the request is accepted.
    const Case cases[] = {
        {{DownloadAnswer::Accept, DownloadFetch::AtOnce}, 0, true, true},
        {{DownloadAnswer::Accept, DownloadFetch::Later}, 0, false, true},
        {{DownloadAnswer::Accept, DownloadFetch::Never}, 0, false, false},
        {{DownloadAnswer::Reject, DownloadFetch::AtOnce}, -1005, false, false},
        {{DownloadAnswer::Never, DownloadFetch::AtOnce}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        fl::testing::TempFolder folder{"fl-system-backend-"};
        auto system = std::make_shared<System>(std::make_shared<FileExtension>(folder.path()));
        SystemBackend backend{std::make_shared<ScriptedManagerBackend>(), system};
        backend.script_download(c.script);
        // Stays empty unless the completion runs, which keeps "never answered" apart from 0 for
        // "accepted".
        std::optional<std::int64_t> answer;
        backend.request_download({"d", "D"}, "/Storage/a.jpg",
                                 [&](std::optional<Error> error) { answer = error ? error->code : 0; });
        backend.wait();
        EXPECT_EQ(answer, c.answer);
        // Has to be checked before the later fetches run; afterwards the AtOnce and Later rows
        // would look the same.
        EXPECT_EQ(backend.fetched().contains("/Storage/a.jpg"), c.fetched_at_once);
        // Runs for every row, so it also shows that rejected, unanswered and Never requests leave
        // nothing behind to be fetched.
        backend.run_later_fetches();
        const auto fetched = backend.fetched();
        // A mismatch ends the whole test, not just this row, because at() below would throw on a
        // missing entry.
        ASSERT_EQ(fetched.contains("/Storage/a.jpg"), c.fetched_later);
        if (!c.fetched_later) continue;
        const auto& file = fetched.at("/Storage/a.jpg");
        ASSERT_TRUE(file);
        EXPECT_FALSE(fs::exists(folder.path() / "fetched-1"));  // taken over, not copied
        std::ifstream in(*file);
        std::string contents;
        std::getline(in, contents);
        EXPECT_EQ(contents, "/Storage/a.jpg");
        // The file has left the name the extension gave it, so the test deletes it by the path the
        // backend reports.
        fs::remove(*file);
    }
}

// Calls the system directly, without a backend. The fetch must still return a usable file although
// its completion ran twice.
TEST(SystemBackend, ACompletionTwiceIsCounted) {
    fl::testing::TempFolder folder{"fl-system-backend-"};
    System system{std::make_shared<FileExtension>(folder.path(), true)};
    const auto file = system.fetch("/Storage/a.jpg");
    ASSERT_TRUE(file);
    fs::remove(*file);
    // Two completions for one fetch count as one repeat: the first is the answer and only the
    // second is extra.
    EXPECT_EQ(system.repeated_completions(), 1);
}

}  // namespace
}  // namespace fl::fileprovider
