/*
 * Shapes random hex digits into an upper-case UUID, or passes on the error text.
 */
#include "upper_case_uuid.hpp"

#include "platform/temp_file.hpp"

#include <cctype>

namespace fl::finder_extension {

std::expected<std::string, std::string> upper_case_uuid() {
    auto hex = platform::random_hex(16);
    if (!hex) return std::unexpected(hex.error());
    std::string digits = *hex;
    digits[12] = '4';
    // Keeps the digit's low two bits: f is 15, 15 & 3 is 3, and that picks b.
    digits[16] = "89ab"[std::stoi(digits.substr(16, 1), nullptr, 16) & 3];
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

}  // namespace fl::finder_extension
