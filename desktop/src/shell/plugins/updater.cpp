/*
 * Checks an endpoint for a newer release, downloads its package, verifies it and renames it over
 * the running executable. A check stores the release as a numbered resource, and download and
 * install find it by that number. Requests run as jobs that answer through a copied responder,
 * while the mutex in each release record lets one job at a time work on it. attach() must fill in
 * the options before the first command, because the jobs read them without a lock.
 */
#include "shell/plugins/updater.hpp"

#include "net/http_client.hpp"
#include "net/url.hpp"
#include "platform/temp_file.hpp"
#include "shell/args.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <mutex>

namespace fl::shell::plugins {
namespace {

using namespace std::chrono_literals;

#if defined(__APPLE__)
constexpr std::string_view kTarget = "darwin";
#else
constexpr std::string_view kTarget = "linux";
#endif
#if defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "x86_64";
#endif

// An update a check found; the page holds it by number.
struct Update {
    std::string version;
    std::string url;
    std::string signature;  // the minisign signature text
    // Guards `verified`. A download job holds it from start to end, so it also shows that work is
    // under way.
    std::mutex mutex;
    std::optional<std::filesystem::path> verified;  // the downloaded, verified package
    // Deletes a package that was downloaded but not installed. Jobs share ownership of the record,
    // so this cannot happen while one is still using the file.
    ~Update() {
        if (verified) {
            std::error_code ignored;
            std::filesystem::remove(*verified, ignored);
        }
    }
};

// "v1.2.3" gives {1, 2, 3}. Empty text, an empty part as in "1..2", a part with other characters
// as in "1.2-beta", or a number too large for the type gives nullopt.
std::optional<std::vector<unsigned long long>> version_parts(std::string_view text) {
    text = net::trim(text);
    if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
    std::vector<unsigned long long> parts;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        unsigned long long value = 0;
        // from_chars stops at the first character that is no digit and still reports success, so
        // `end` must be compared as well: "3rc1" would otherwise pass as 3.
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Serves both the short check and the long package download, hence the wide total limit beside a
// short one for connecting.
std::expected<net::HttpClient, std::string> client() {
    net::HttpClientOptions options;
    options.total_limit = 30min;
    options.connect_limit = 30s;
    auto made = net::HttpClient::create(std::move(options));
    if (!made) return std::unexpected(fmt::format("Could not start the HTTP client: {}", made.error()));
    return made;
}

// The check's answer: null, or the update record for the page.
std::expected<Json, std::string> read_release(const std::string& text, const std::string& current, Shell& shell) {
    auto json = Json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string() || !json.contains("url") ||
        !json["url"].is_string() || !json.contains("signature") || !json["signature"].is_string())
        return std::unexpected(std::string{"Could not check for updates: the update endpoint sent no valid release"});
    auto update = std::make_shared<Update>();
    update->version = json["version"].get<std::string>();
    // Null is the answer for "no update": an equal or older version, and also one that cannot be
    // parsed.
    if (!is_newer_version(update->version, current)) return Json(nullptr);
    update->url = json["url"].get<std::string>();
    // The field is base64 around the whole signature text, whose own lines hold base64 again; this
    // removes the outer layer only.
    auto signature = decode_base64(json["signature"].get<std::string>());
    if (!signature) return std::unexpected(std::string{"Could not check for updates: the release signature is not base64"});
    update->signature = std::move(*signature);
    const auto notes = json.value("notes", Json());
    const auto date = json.value("pub_date", Json());
    // The record gets its number only here, after all checks, so a refused release leaves no
    // resource behind.
    return Json{{"rid", shell.resources().add(update)},
                {"currentVersion", current},
                {"version", update->version},
                {"date", date.is_string() ? date : Json(nullptr)},
                {"body", notes.is_string() ? notes : Json(nullptr)},
                {"rawJson", json}};
}

// The window label is a copy, because the job sends progress after the call that started it has
// returned.
struct Progress {
    Shell& shell;
    std::string window;
    void operator()(std::string_view event, Json data = nullptr) const {
        Json payload{{"event", event}};
        // An event without data has no "data" key, rather than a null one.
        if (!data.is_null()) payload["data"] = std::move(data);
        shell.emit_to(window, "updater:progress", payload);
    }
};

// The version the trusted comment names ("version:X.Y.Z" among its words).
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    // From "timestamp:5 version:1.4.0 file:x" this returns "1.4.0". The key must start a word, so
    // "subversion:2" does not match, and the first match wins. The result points into the comment
    // text.
    constexpr std::string_view kKey = "version:";
    while (!trusted_comment.empty()) {
        const auto space = trusted_comment.find_first_of(" \t");
        const auto word = trusted_comment.substr(0, space);
        if (word.starts_with(kKey)) return word.substr(kKey.size());
        if (space == std::string_view::npos) break;
        trusted_comment.remove_prefix(space + 1);
    }
    return std::nullopt;
}

// The endpoint's version text is not signed, so only the signed one decides: it must be the
// advertised version and newer than the running one, or an old signed package could be
// offered as new.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, std::string_view advertised,
                                                      std::string_view current) {
    const auto version = signed_version(trusted_comment);
    if (!version) return std::unexpected(std::string{"the signature names no version"});
    // Equal means that neither is newer, so "1.2" matches "1.2.0". Both must also parse:
    // is_newer_version() is false for unreadable text, and two unreadable versions would otherwise
    // pass as the same.
    const bool same = version_parts(*version) && !is_newer_version(*version, advertised) &&
                      !is_newer_version(advertised, *version) && version_parts(advertised);
    if (!same)
        return std::unexpected(fmt::format("the signed version {} is not the offered version {}", *version, advertised));
    if (!is_newer_version(*version, current))
        return std::unexpected(fmt::format("the signed version {} is not newer than {}", *version, current));
    return {};
}

// Downloads the package beside the executable and verifies it; the verified file.
std::expected<std::filesystem::path, std::string> fetch_package(const Update& update, const UpdaterOptions& options,
                                                                const net::CancelToken& stop, const Progress& progress) {
    // URL and key are checked before any request, so a bad configuration costs no download and
    // leaves no file.
    auto url = net::parse_url(update.url);
    if (!url || url->scheme != "https" || url->has_user || url->has_password)
        return std::unexpected(std::string{"Could not download the update: the package URL must be https without credentials"});
    auto key_text = decode_base64(options.public_key);
    if (!key_text) return std::unexpected(std::string{"Could not verify the update: no update key is configured"});
    auto key = parse_minisign_key(*key_text);
    if (!key) return std::unexpected(fmt::format("Could not verify the update: {}", key.error()));
    auto http = client();
    if (!http) return std::unexpected(http.error());
    auto reply = http->send(net::HttpRequest{"GET", url->text, {}, {}}, stop);
    if (!reply) return std::unexpected(fmt::format("Could not download the update: {}", reply.error().message));
    if (reply->status() != 200)
        return std::unexpected(fmt::format("Could not download the update: the server answered {}", reply->status()));
    // The file is made in the executable's own folder because swap_in() renames it, and a rename
    // cannot cross file systems.
    auto file = platform::create_temp_file(options.executable.parent_path(), "." + options.executable.filename().string() + ".update-");
    if (!file) return std::unexpected(fmt::format("Could not download the update: {}", file.error()));
    // The steps run in a lambda called at once, so each failure inside comes out at one place,
    // where the partial or refused file is removed.
    const auto written = [&]() -> std::expected<void, std::string> {
        // The length is null when the server names none, so the page must be ready for an unknown
        // total.
        progress("Started", {{"contentLength", reply->head().content_length() ? Json(*reply->head().content_length()) : Json()}});
        const auto write = net::write_to_fd(file->fd.get());
        auto copied = reply->read_into([&](std::span<const char> chunk) {
            progress("Progress", {{"chunkLength", chunk.size()}});
            return write(chunk);
        });
        if (!copied) return std::unexpected(fmt::format("Could not download the update: {}", copied.error().message));
        // Puts the bytes on disk before the file can take the executable's place; a crash after
        // the rename could otherwise leave a damaged program.
        if (::fsync(file->fd.get()) != 0) return std::unexpected(std::string{"Could not download the update: the file could not be saved"});
        // Checks the file as it was written, not the chunks as they came in. The comment it
        // returns is covered by the signature, so the version in it can be relied on in the next
        // step.
        auto verified = verify_minisign_file(*key, update.signature, file->path);
        if (!verified) return std::unexpected(fmt::format("Could not verify the update: {}", verified.error()));
        if (auto signed_version = check_signed_version(*verified, update.version, options.current_version); !signed_version)
            return std::unexpected(fmt::format("Could not verify the update: {}", signed_version.error()));
        // Sent after verification, so a page that sees it knows that the package was accepted and
        // not merely received.
        progress("Finished");
        return {};
    }();
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(file->path, ignored);
        return std::unexpected(written.error());
    }
    return file->path;
}

// Puts the verified package in the executable's place in one rename.
std::expected<void, std::string> swap_in(const std::filesystem::path& package, const std::filesystem::path& executable) {
    struct stat old {};
    // The new file takes over the old permissions, or 0755 when there is no old file to ask. The
    // owner can read and run it in any case: 0644 becomes 0744.
    const mode_t mode = ::stat(executable.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    if (::chmod(package.c_str(), mode | S_IRUSR | S_IXUSR) != 0)
        return std::unexpected(std::string{"Could not install the update: the package cannot be made executable"});
    std::error_code error;
    // The mode is set before this, so the path holds either the old program or a complete,
    // runnable new one. The running process keeps its old file open.
    std::filesystem::rename(package, executable, error);
    if (error) return std::unexpected(fmt::format("Could not install the update: {}", error.message()));
    return {};
}

}  // namespace

// Parts compare as numbers from the left, and missing ones count as 0: 1.10 is newer than 1.9, and
// 1.2 is not newer than 1.2.0. When either text cannot be parsed the answer is false, so nothing
// is offered or installed on a guess.
bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto a = version_parts(candidate);
    auto b = version_parts(current);
    if (!a || !b) return false;
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        const auto x = i < a->size() ? (*a)[i] : 0;
        const auto y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

UpdaterPlugin::~UpdaterPlugin() {
    // Cancelling comes first, or the join could wait for a whole download. The jobs use this
    // object's members and must be done before those are destroyed.
    stopping_.cancel();
    jobs_.join_all();
}

// Values given to the constructor win; the configuration fills only the empty ones. Of several
// configured endpoints just the first is used.
void UpdaterPlugin::attach(Shell& shell) {
    const auto& config = shell.config();
    const auto entry = config.plugins.value("updater", Json::object());
    if (options_.endpoint.empty()) {
        const auto endpoints = entry.value("endpoints", Json::array());
        if (!endpoints.empty() && endpoints[0].is_string()) options_.endpoint = endpoints[0].get<std::string>();
    }
    if (options_.public_key.empty()) options_.public_key = entry.value("pubkey", std::string{});
    if (options_.current_version.empty()) options_.current_version = std::string(config.version);
    if (options_.executable.empty()) {
        std::error_code ignored;
        // The link names the file this process was started from; that path is what swap_in()
        // replaces and where the package is downloaded to.
        options_.executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    }
}

void UpdaterPlugin::check(Invocation& call, Shell& shell) {
    // The endpoint may carry placeholders: "/{{target}}/{{arch}}" becomes "/linux/x86_64" on such
    // a build. A URL without them is used unchanged.
    std::string url = replace_all(options_.endpoint, "{{target}}", kTarget);
    url = replace_all(std::move(url), "{{arch}}", kArch);
    url = replace_all(std::move(url), "{{current_version}}", options_.current_version);
    // The URL and the responder are copied, since the call itself may be gone when the job
    // answers.
    jobs_.run([this, &shell, url, responder = call.responder] {
        auto http = client();
        if (!http) return responder.fail(http.error());
        net::HttpRequest request{"GET", url, {{"Accept", "application/json"}}, {}};
        auto reply = http->send(std::move(request), stopping_);
        if (!reply) return responder.fail(fmt::format("Could not check for updates: {}", reply.error().message));
        // Status 204 is the endpoint's way to say there is no update. It has no body, so it is
        // answered before one is read.
        if (reply->status() == 204) return responder.ok(nullptr);
        auto text = reply->read_all(1U << 20U);
        if (reply->status() != 200 || !text)
            return responder.fail(fmt::format("Could not check for updates: the update endpoint answered {}", reply->status()));
        responder.answer(read_release(*text, options_.current_version, shell));
    });
}

// Serves download, install and both together. The package is fetched only if the record has none
// yet, so a repeated call reuses the verified file.
void UpdaterPlugin::download(Invocation& call, Shell& shell, bool then_install) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto update = shell.resources().get<Update>(*rid);
    if (!update) return call.responder.fail("the update is not loaded");
    Progress progress{shell, call.caller.window_label};
    jobs_.run([this, &shell, update, progress, then_install, responder = call.responder] {
        // A second job for the same update waits here and then finds the package ready, instead of
        // fetching it twice.
        std::lock_guard lock(update->mutex);
        if (!update->verified) {
            auto fetched = fetch_package(*update, options_, stopping_, progress);
            if (!fetched) {
                std::cerr << "[updater] " << fetched.error() << "\n";
                // `verified` stays empty, so the page can try the same update again.
                return responder.fail(fetched.error());
            }
            update->verified = std::move(*fetched);
        }
        if (!then_install) return responder.ok();
        auto swapped = swap_in(*update->verified, options_.executable);
        // The package is kept when the swap fails, and another install can go without a new
        // download.
        if (!swapped) return responder.fail(swapped.error());
        // The rename has taken the file away, so the record must no longer claim it: a later call
        // would try to install a path that is gone.
        update->verified.reset();
        responder.ok();
        // Posted after the answer, with copies of the function and the path, so the task does not
        // reach back into this object.
        if (options_.relaunch) shell.post([relaunch = options_.relaunch, executable = options_.executable] { relaunch(executable); });
    });
}

bool UpdaterPlugin::handle(Invocation& call, Shell& shell) {
    // Cuts the plug-in's name and the dot after it, leaving for example "download_and_install".
    const auto operation = std::string_view(call.command).substr(name().size() + 1);
    if (operation == "check") check(call, shell);
    else if (operation == "download") download(call, shell, false);
    else if (operation == "install") install(call, shell);
    else if (operation == "download_and_install") download(call, shell, true);
    else return false;
    return true;
}

void UpdaterPlugin::install(Invocation& call, Shell& shell) {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error());
    auto update = shell.resources().get<Update>(*rid);
    if (!update) return call.responder.fail("the update is not loaded");
    // A running download holds this mutex to its end, so waiting would block the caller for that
    // long. Failing to get it is reported as not downloaded yet.
    std::unique_lock lock(update->mutex, std::try_to_lock);
    if (!lock || !update->verified) return call.responder.fail("Could not install the update: it has not been downloaded");
    // Released before the job starts, because the job locks the same mutex itself. It also looks
    // at `verified` again, as that may change in between.
    lock.unlock();
    download(call, shell, true);
}

}  // namespace fl::shell::plugins
