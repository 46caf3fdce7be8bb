#include "files/jpeg_scaled.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

namespace fl::files {

namespace {

// Beyond this the general loader, which streams, is the better choice for memory.
constexpr unsigned long long kMostDecodedPixels = 4096ULL * 4096ULL;
constexpr long kMostWorkingBytes = 1L << 30;

// libjpeg reports errors through a callback that must not return: it jumps back here.
struct Failure {
    jpeg_error_mgr base{};
    std::jmp_buf back{};
    bool warned = false;
};

[[noreturn]] void jump_back(j_common_ptr info) { std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1); }

void note_warning(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<Failure*>(info->err)->warned = true;
}

bool has_colour_profile(const jpeg_decompress_struct& info) {
    for (auto* marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= 12 &&
            std::memcmp(marker->data, "ICC_PROFILE", 12) == 0)
            return true;
    return false;
}

bool plain_colours(const jpeg_decompress_struct& info) {
    return (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1) ||
           ((info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) && info.num_components == 3);
}

// Kept apart from any object with a destructor, so the jump out of libjpeg skips none. The
// rows land in `out`, sized here before the first row is read.
bool decode_into(jpeg_decompress_struct& info, Failure& failure, std::string_view jpeg, unsigned edge,
                 ScaledPixels& out) {
    if (setjmp(failure.back) != 0) return false;
    jpeg_create_decompress(&info);
    // A progressive file keeps every coefficient of the whole picture: a header that claims a
    // huge one fails here instead of taking the memory, and the general loader has its turn.
    info.mem->max_memory_to_use = kMostWorkingBytes;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || failure.warned) return false;
    if (!plain_colours(info) || has_colour_profile(info)) return false;
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = static_cast<unsigned>(jpeg_scale_eighths(std::max(info.image_width, info.image_height), edge));
    info.scale_denom = 8;
    // A preview is resized again after this: merged chroma upsampling costs no visible detail.
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&info);
    if (static_cast<unsigned long long>(info.output_width) * info.output_height > kMostDecodedPixels) return false;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.bands = info.output_components;
    const std::size_t stride = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.bands);
    out.pixels.resize(stride * static_cast<std::size_t>(out.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1 || failure.warned) return false;
    }
    jpeg_finish_decompress(&info);
    return !failure.warned;
}

}  // namespace

int jpeg_scale_eighths(long long longer, unsigned edge) {
    for (int eighths = 1; eighths < 8; ++eighths)
        if ((longer * eighths + 7) / 8 >= static_cast<long long>(edge)) return eighths;
    return 8;
}

std::optional<ScaledPixels> decode_jpeg_scaled(std::string_view jpeg, unsigned edge) {
    if (jpeg.size() < 4 || !jpeg.starts_with("\xFF\xD8")) return std::nullopt;
    jpeg_decompress_struct info{};
    Failure failure;
    info.err = jpeg_std_error(&failure.base);
    failure.base.error_exit = jump_back;
    failure.base.emit_message = note_warning;
    ScaledPixels out;
    const bool decoded = decode_into(info, failure, jpeg, edge, out);
    jpeg_destroy_decompress(&info);
    if (!decoded) return std::nullopt;
    return out;
}

}  // namespace fl::files
