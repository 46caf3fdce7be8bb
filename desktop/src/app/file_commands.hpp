#pragma once
// The local file, listing and photo metadata commands: arguments decoded here, the work done by
// the files subsystem, one answer each. The dispatcher decides on which thread each one runs.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void ensure_directory(AppContext& app, shell::Invocation& call);
void write_downloaded_file(AppContext& app, shell::Invocation& call);
void read_local_file_base64(AppContext& app, shell::Invocation& call);
void rename_local_file_to(AppContext& app, shell::Invocation& call);
void unique_local_destination(AppContext& app, shell::Invocation& call);
void copy_local_file(AppContext& app, shell::Invocation& call);
void remove_local_file(AppContext& app, shell::Invocation& call);
void move_local_file(AppContext& app, shell::Invocation& call);
void local_file_size(AppContext& app, shell::Invocation& call);
void list_local_files(AppContext& app, shell::Invocation& call);
void list_local_places(AppContext& app, shell::Invocation& call);
void list_local_child_dirs(AppContext& app, shell::Invocation& call);
void viewer_cache_dir(AppContext& app, shell::Invocation& call);
void materialized_storage_files(AppContext& app, shell::Invocation& call);
void apply_local_image_metadata(AppContext& app, shell::Invocation& call);
void write_xmp_file(AppContext& app, shell::Invocation& call);
void read_local_rename_metadata(AppContext& app, shell::Invocation& call);
void read_local_photo_info(AppContext& app, shell::Invocation& call);

}  // namespace fl::app
