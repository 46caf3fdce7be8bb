#pragma once
// The page's own transfers and storage-server requests: arguments decoded here, the work done
// by the storage subsystem on the blocking pool, one answer each.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void upload_local_file(AppContext& app, shell::Invocation& call);
void download_remote_file(AppContext& app, shell::Invocation& call);
void sftpgo_user_request(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
