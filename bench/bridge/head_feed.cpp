// Feeds a request head of the given size to the reader one byte at a time, the way a peer that
// trickles its head is read. With "rescan" it instead searches the whole buffer again after
// every byte, as a reader that does not resume would: the quadratic peer of the figure.
#include "bridge/request_head.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::stoul(argv[1]) : 65'536;
    const bool rescan = argc > 2 && std::string_view{argv[2]} == "rescan";
    std::string head = "GET /v1/anchor HTTP/1.1\r\nX-Fill: ";
    head.append(size - head.size() - 4, 'a');
    head += "\r\n\r\n";

    std::size_t found = 0;
    if (rescan) {
        std::string buffer;
        for (char byte : head) {
            buffer += byte;
            if (buffer.find("\r\n\r\n") != std::string::npos) {
                found = buffer.size();
                break;
            }
        }
    } else {
        fl::bridge::RequestHeadReader reader;
        for (char byte : head)
            if (reader.feed(std::string_view{&byte, 1}) == fl::bridge::RequestHeadReader::Status::Complete) {
                found = reader.head().size();
                break;
            }
    }
    std::printf("%zu\n", found);
    return found == head.size() ? 0 : 1;
}
