#pragma once
// Development builds: the web views reach the local test service the way the native client
// does (net/dev_service_route.hpp): through its forward proxy, trusting the certificate its
// hosts present for exactly the hosts of the build settings. Does nothing in release builds.
#include <webkit2/webkit2.h>

namespace fl::shell::gtk {

void route_web_views_to_dev_service(WebKitWebContext* context);

}  // namespace fl::shell::gtk
