#pragma once
// The Mac's converter program: sips makes the JPEG, and a second sips run turns it upright when
// the JPEG still carries an EXIF orientation, whose tag is then set to 1. Built everywhere so it
// is tested against the stand-in in testkit/fakebin.
#include "files/image_converter.hpp"
#include "files/photo_programs.hpp"

#include <memory>

namespace fl::files {

std::unique_ptr<ImageConverter> make_sips_converter(PhotoPrograms& programs);

}  // namespace fl::files
