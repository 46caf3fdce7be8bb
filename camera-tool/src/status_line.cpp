/*
 * Builds the JSON text of a status line and writes it to standard output.
 */
#include "status_line.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace fl::camlink {

std::string serialize(const UsbHelperEvent& event) {
    nlohmann::ordered_json line;
    line["event"] = event.event;
    if (event.state) line["state"] = *event.state;
    if (event.name) line["name"] = *event.name;
    if (event.path) line["path"] = *event.path;
    if (event.size) line["size"] = *event.size;
    if (event.message) line["message"] = *event.message;
    // An indent of -1 keeps everything on one line, and the replace handler avoids the exception
    // dump would otherwise throw on broken UTF-8.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void StdoutSink::write_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace fl::camlink
