/*
 * Produces base64 JPEG previews of local photos and keeps the JPEG bytes in a cache on disk.
 * tether_image_preview drives it: the wanted edge is rounded up to a fixed bucket, the cache is
 * tried, and on a miss a preview is made and stored. Raw files go through their embedded JPEG
 * first, other photos through the converter's thumbnail, and both fall back to a full conversion.
 * Cache names depend on path, modification time and size, so an edited photo no longer meets its
 * old preview.
 */
#include "files/photo_preview.hpp"

#include "files/file_basics.hpp"
#include "files/file_platform.hpp"
#include "files/photo_kinds.hpp"
#include "files/photo_temp.hpp"
#include "files/text_forms.hpp"
#include "shell/plugins/base64.hpp"
#include "storage/transfer_checks.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace fl::files {

namespace {

// Guards the cache look-up and the cache write only; previews are made outside it.
std::mutex preview_cache_lock;

std::string sha1_hex(std::string_view text) {
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    std::string hex;
    for (const auto byte : digest) hex += fmt::format("{:02x}", byte);
    return hex;
}

// A photo that cannot be examined, an unreadable cache file and an empty one all count as a miss,
// so the preview is made afresh.
std::optional<std::string> read_cached(std::string_view path, unsigned bucket) {
    std::lock_guard lock{preview_cache_lock};
    const auto cache = preview_cache_path(path, bucket);
    if (!cache) return std::nullopt;
    auto bytes = read_whole_file(*cache);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

// Failing to store is silent, as the caller already has its preview.
void store_cached(std::string_view path, unsigned bucket, std::string_view bytes) {
    std::lock_guard lock{preview_cache_lock};
    const auto cache = preview_cache_path(path, bucket);
    if (!cache) return;
    // The bytes are written beside the target, as "…-1280.jpg.part", and then renamed over it, so
    // a half-written JPEG never appears under the cache name. The staging name is fixed per entry;
    // the lock keeps two threads from using it at once.
    auto staging = *cache;
    staging.replace_extension("jpg.part");
    ::unlink(staging.c_str());
    if (!write_new_file(staging, bytes) || ::rename(staging.c_str(), cache->c_str()) != 0) ::unlink(staging.c_str());
}

Answer<std::string> converter_preview(ImageConverter& converter, const std::filesystem::path& path, unsigned bucket) {
    auto made = converter.jpeg_preview(path, bucket, 90);
    if (!made) return failure(made.error().text);
    return std::move(*made);
}

Answer<std::string> raw_preview(PreviewTools tools, const std::filesystem::path& path, unsigned bucket) {
    // Buckets 320 and 560 ask for the smaller preview first, 1280 and up for the large one.
    const auto embedded = embedded_jpeg_preview(tools.exiftool, path, bucket > 640);
    if (!embedded) return converter_preview(tools.converter, path, bucket);
    // The converter takes a path, not bytes, so the embedded JPEG has to go through a file to be
    // resized.
    auto staged = unique_temp_path("jpg");
    if (!staged) return failure(fmt::format("Could not stage the preview: {}", staged.error()));
    const TempFileGuard guard{*staged};
    if (auto written = write_new_file(*staged, *embedded); !written)
        return failure(fmt::format("Could not stage the preview: {}", written.error()));
    auto resized = tools.converter.jpeg_preview(*staged, bucket, 90);
    // If resizing fails, the embedded JPEG is returned as it is, and may then be larger than the
    // bucket.
    return resized ? std::move(*resized) : *embedded;
}

Answer<std::string> make_preview(PreviewTools tools, const std::filesystem::path& path, unsigned bucket) {
    if (is_raw_photo_path(path.native())) return raw_preview(tools, path, bucket);
    if (auto quick = tools.converter.thumbnail(path, bucket)) return std::move(*quick);
    return converter_preview(tools.converter, path, bucket);
}

}  // namespace

// Rounds up so that nearby sizes share a cache file: 600 gives 1280, and anything above 2560 gives
// 3200. A bucket maps to itself, which preview_cache_path needs because it rounds again.
unsigned preview_bucket(std::uint64_t max_edge) {
    constexpr std::array<unsigned, 5> kBuckets{320, 560, 1280, 1920, 2560};
    for (const auto bucket : kBuckets)
        if (max_edge <= bucket) return bucket;
    return 3200;
}

// Creates the cache folder as a side effect. There is no path when the file cannot be examined,
// its time is before 1970, or the folder is unavailable; callers then work without the cache.
std::optional<std::filesystem::path> preview_cache_path(std::string_view path, std::uint64_t edge) {
    struct stat info {};
    if (::stat(std::string{path}.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
    const auto folder = user_temp_folder();
    if (!folder) return std::nullopt;
    const auto cache = *folder / "ferrylane-preview";
    if (!create_folders(cache)) return std::nullopt;
    const long long millis = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    // Changing the "v3" prefix changes each hash, so previews stored earlier are no longer found.
    const auto key = fmt::format("v3|{}|{}|{}", lossy_utf8(path), millis, static_cast<long long>(info.st_size));
    return cache / fmt::format("{}-{}.jpg", sha1_hex(key), preview_bucket(edge));
}

std::optional<std::string> embedded_jpeg_preview(ExifTool& exiftool, const std::filesystem::path& path, bool large) {
    const std::array<std::string_view, 2> tags = large ? std::array<std::string_view, 2>{"JpgFromRaw", "PreviewImage"}
                                                       : std::array<std::string_view, 2>{"PreviewImage", "JpgFromRaw"};
    for (const auto tag : tags) {
        auto run = exiftool.run({"-b", fmt::format("-{}", tag), path.string()});
        // If ExifTool could not be run at all, the second tag is not tried.
        if (!run) return std::nullopt;
        const auto& bytes = run->output;
        // Output must start with the JPEG marker FF D8 and be longer than 32 bytes; otherwise the
        // next tag gets its turn.
        if (run->status == 0 && bytes.size() > 32 && bytes.starts_with("\xFF\xD8")) return std::move(run->output);
    }
    return std::nullopt;
}

Answer<std::string> tether_image_preview(PreviewTools tools, std::string_view path, std::uint64_t max_edge,
                                         CachedOnly cached_only) {
    if (auto checked = storage::check_local_path(path); !checked) return failure(checked.error());
    if (!is_file(std::filesystem::path{path})) return failure("Local image was not found");
    const unsigned bucket = preview_bucket(max_edge);
    if (auto cached = read_cached(path, bucket)) return shell::plugins::encode_base64(*cached);
    // An empty string, as a success, tells the caller that nothing is cached yet.
    if (cached_only == CachedOnly::Yes) return std::string{};
    auto preview = make_preview(tools, std::filesystem::path{path}, bucket);
    if (!preview) return preview;
    if (!preview->empty()) store_cached(path, bucket, *preview);
    return shell::plugins::encode_base64(*preview);
}

}  // namespace fl::files
