/*
 * Builds the sips converter on the first call; later calls reuse it.
 */
#include "files/sips_converter.hpp"

namespace fl::files {

ImageConverter& system_image_converter() {
    static const auto converter = make_sips_converter(system_photo_programs());
    return *converter;
}

}  // namespace fl::files
