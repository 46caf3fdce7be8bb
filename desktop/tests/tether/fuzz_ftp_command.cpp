// Feeds arbitrary control-connection bytes, in arbitrary pieces, to the FTP command reader and
// every argument to the PORT parser. The reader must never buffer past its line limit and every
// command it hands out must be well-formed.
#include "platform/utf8.hpp"
#include "tether/ftp_command.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    fl::tether::FtpCommandReader reader;
    std::size_t offset = 0;
    std::size_t piece = 1;
    bool done = false;
    while (!done) {
        const bool last = offset >= bytes.size();
        if (!last) {
            reader.feed(bytes.substr(offset, piece));
            offset += piece;
            piece = piece * 3 % 97 + 1;  // varying piece sizes, so lines split everywhere
        }
        for (int round = 0; round < 1000; ++round) {
            fl::tether::FtpReadResult result = last ? reader.finish() : reader.next();
            if (auto* command = std::get_if<fl::tether::FtpCommand>(&result)) {
                if (command->verb.find(' ') != std::string::npos) std::abort();
                if (!fl::platform::is_valid_utf8(command->argument)) std::abort();
                if (command->argument.find('\0') != std::string::npos) std::abort();
                (void)fl::tether::parse_port_argument(command->argument);
                continue;
            }
            if (std::holds_alternative<fl::tether::FtpLineError>(result)) {
                const auto error = std::get<fl::tether::FtpLineError>(result);
                done = error != fl::tether::FtpLineError::NulByte;
                if (!done) continue;
            }
            break;
        }
        if (reader.buffered() > fl::tether::kFtpMaxLineBytes + 97) std::abort();
        if (last) done = true;
    }
    (void)fl::tether::parse_port_argument(bytes);
    (void)fl::tether::trim_unicode_space(bytes);
    return 0;
}
