// The parsers of system-tool output (port list, interface list, ifconfig, networksetup -getinfo)
// and the USB tool's line decoder over arbitrary bytes: no crash, no hang, and the invariants
// callers rely on.
#include "tether/direct_ethernet.hpp"
#include "tether/interfaces.hpp"
#include "tether/usb_helper_event.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    for (const auto& [name, device] : fl::tether::parse_hardware_ports(text)) {
        if (name.find('\n') != std::string::npos || device.find('\n') != std::string::npos) std::abort();
        (void)fl::tether::classify_port(name, device);
        (void)fl::tether::is_filtered_device(device);
    }
    for (const auto& [name, device] : fl::tether::parse_interface_list(text))
        if (name != device || !name.starts_with("en")) std::abort();
    if (const auto address = fl::tether::parse_inet_address(text); address && (address->empty() || *address == "127.0.0.1"))
        std::abort();
    (void)fl::tether::parse_link_active(text);
    (void)fl::tether::parse_service_info(text);
    // A decoded line came from one JSON object, so it is at least "{}" plus the event key.
    if (fl::tether::decode_usb_helper_event(text) && size < 12) std::abort();
    return 0;
}
