#pragma once
// The storage server's share request for the page: arguments decoded here, the request made by
// the shares subsystem on the blocking pool.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void sftpgo_json_request(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
