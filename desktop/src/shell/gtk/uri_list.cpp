#include "shell/gtk/uri_list.hpp"

#include <glib.h>

#include <memory>

namespace fl::shell::gtk {
namespace {

bool is_this_machine(const char* host) {
    if (host == nullptr || *host == '\0') return true;
    return g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view text) {
    const std::string owned(text);
    std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(g_uri_list_extract_uris(owned.c_str()), &g_strfreev);
    std::vector<std::string> paths;
    for (gchar** uri = uris.get(); uri && *uri; ++uri) {
        gchar* host = nullptr;
        // Refuses every scheme but file, and escapes of "/" or NUL that would change the path.
        gchar* path = g_filename_from_uri(*uri, &host, nullptr);
        if (path && is_this_machine(host)) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

}  // namespace fl::shell::gtk
