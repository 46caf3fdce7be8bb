// The paths a drag of files offers as a text/uri-list.
#include "shell/gtk/uri_list.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fl::shell::gtk {
namespace {

// The paths are expected in the order of the text; an empty list means that no line was accepted.
struct UriListCase {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
};

TEST(UriList, LocalPathsOfAnOffer) {
    // Asked for at run time, so that a URI naming this machine can be built on whichever computer
    // runs the test.
    const std::string here = g_get_host_name();
    const std::vector<UriListCase> cases = {
        {"CR LF lines, escaped blanks", "file:///home/me/Shoot%20one/a%20b.jpg\r\nfile:///tmp/c.heic\r\n",
         {"/home/me/Shoot one/a b.jpg", "/tmp/c.heic"}},
        {"LF only, no final line end", "file:///tmp/a.jpg\nfile:///tmp/b.jpg", {"/tmp/a.jpg", "/tmp/b.jpg"}},
        {"UTF-8 escapes and a literal plus", "file:///tmp/Caf%C3%A9%20%E2%80%99n+1.jpg", {"/tmp/Café ’n+1.jpg"}},
        {"empty lines and comments", "\r\n# from the file manager\r\n\r\nfile:///tmp/a.jpg\r\n\r\n", {"/tmp/a.jpg"}},
        {"other schemes left out", "https://example.test/a.jpg\r\nsmb://nas/share/b.jpg\r\nfile:///tmp/c.jpg", {"/tmp/c.jpg"}},
        {"this machine by name", "file://localhost/tmp/a.jpg\r\nfile://" + here + "/tmp/b.jpg", {"/tmp/a.jpg", "/tmp/b.jpg"}},
        {"another machine", "file://nas.example.test/tmp/a.jpg", {}},
        {"escaped slash or NUL would change the path", "file:///tmp/a%2Fb.jpg\nfile:///tmp/a%00b.jpg", {}},
        {"a bare path is no URI", "/tmp/a.jpg", {}},
        {"nothing at all", "", {}},
    };
    // Comparing whole lists also checks order and count. A refused line is dropped alone: after
    // the https and smb lines, /tmp/c.jpg still comes through.
    for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.text), c.paths) << c.name;
}

}  // namespace
}  // namespace fl::shell::gtk
