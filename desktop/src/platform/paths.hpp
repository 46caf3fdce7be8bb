#pragma once
// Where the application keeps its files. All folders hang off the user's home folder, which is
// read from HOME as the macOS application does; nothing here creates a folder except
// private_temp_folder().
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl::platform {

// HOME, or "HOME is not set".
std::expected<std::filesystem::path, std::string> home_folder();

// HOME, or else the home folder of the user database entry of the running user. Used where the
// application must go on without HOME (the Finder bridge) rather than fall back to a folder
// that every user of the machine shares.
std::expected<std::filesystem::path, std::string> home_folder_or_user_database();

// "Library/Application Support/{name}" under the home folder.
std::expected<std::filesystem::path, std::string> application_support_folder(std::string_view name);

// "Library/Application Support/Ferry Lane/companion.lock".
std::expected<std::filesystem::path, std::string> companion_lock_path();

// "Library/Application Support/Ferry Lane Desktop": the caption cache lives here.
std::expected<std::filesystem::path, std::string> desktop_support_folder();

// "Library/Application Support/com.ferrylane.desktop/file-provider": bridge state and
// connection.json.
std::expected<std::filesystem::path, std::string> bridge_support_folder();

// A folder "{name}-{uid}" in the system temporary folder (TMPDIR, else /tmp), created 0700 when
// missing. An existing one is used only when it is a real folder (not a link) owned by this
// user; its mode is then tightened to 0700. Any other state is refused, so another user cannot
// prepare the folder and read what we put in it.
std::expected<std::filesystem::path, std::string> private_temp_folder(std::string_view name);

}  // namespace fl::platform
