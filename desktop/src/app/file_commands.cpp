/*
 * Decodes the arguments of the file, listing and metadata commands, calls the matching function in
 * the files subsystem and turns its result into one answer. Commands that take only text go
 * through with_texts, and those that take a path with metadata fields go through
 * with_path_and_fields. Both finish in answer, which picks the JSON form from the result type. A
 * bad argument is answered before the files function is called, so such a call changes nothing on
 * disk.
 */
#include "app/file_commands.hpp"

#include "files/file_commands.hpp"
#include "files/local_listing.hpp"
#include "files/local_places.hpp"
#include "files/metadata_commands.hpp"
#include "shell/args.hpp"

#include <cstdlib>

namespace fl::app {

namespace {

using shell::required_arg;
using Json = nlohmann::json;

// Used for results that nlohmann::json can convert directly, such as text or numbers.
template <typename T>
Json result_json(const T& value) {
    return Json(value);
}
// Overload resolution prefers this more specialised template for a vector, so each record goes
// through files::to_json. An empty vector gives an empty array, not null.
template <typename T>
Json result_json(const std::vector<T>& records) {
    auto array = Json::array();
    for (const auto& record : records) array.push_back(Json(files::to_json(record)));
    return array;
}

template <typename T>
void answer(shell::Invocation& call, const files::Answer<T>& result) {
    if (!result) return call.responder.fail(result.error());
    // Success without a value is answered with JSON null. The test has to be if constexpr, because
    // for void there is no value to pass to result_json and the other branch would not compile.
    if constexpr (std::is_void_v<T>) call.responder.ok(nullptr);
    else call.responder.ok(result_json(*result));
}

// Reads the named text arguments in order and runs fn with them; the first missing or mistyped
// one is the answer.
template <std::size_t N, typename Fn>
void with_texts(shell::Invocation& call, const std::array<std::string_view, N>& keys, Fn fn) {
    // The keys' order is the order of fn's parameters: with "path" and "dataBase64", values[0]
    // becomes p and values[1] becomes data. Swapping two keys still compiles, since both are
    // strings, and would hand each text to the wrong parameter.
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = required_arg<std::string>(call, keys[i]);
        if (!value) return call.responder.fail(value.error());
        values[i] = std::move(*value);
    }
    // std::apply spreads the array into N separate arguments, so a lambda with a different number
    // of parameters does not compile.
    answer(call, std::apply(fn, values));
}

template <typename Fn>
void with_path_and_fields(shell::Invocation& call, Fn fn) {
    // The path is checked first, so when both arguments are bad the answer is about the path.
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto fields = required_arg<std::map<std::string, std::string>>(call, "fields");
    if (!fields) return call.responder.fail(fields.error());
    answer(call, fn(*path, *fields));
}

using Keys1 = std::array<std::string_view, 1>;
using Keys2 = std::array<std::string_view, 2>;

}  // namespace

void ensure_directory(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"}, [](const std::string& p) { return files::ensure_directory(p); });
}

void write_downloaded_file(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys2{"path", "dataBase64"},
               [](const std::string& p, const std::string& data) { return files::write_downloaded_file(p, data); });
}

void read_local_file_base64(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"}, [](const std::string& p) { return files::read_local_file_base64(p); });
}

void rename_local_file_to(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys2{"sourcePath", "fileName"},
               [](const std::string& source, const std::string& name) { return files::rename_local_file_to(source, name); });
}

void unique_local_destination(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys2{"destFolder", "fileName"}, [](const std::string& folder, const std::string& name) {
        return files::unique_local_destination(folder, name);
    });
}

void copy_local_file(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys2{"sourcePath", "destFolder"},
               [](const std::string& source, const std::string& folder) { return files::copy_local_file(source, folder); });
}

void remove_local_file(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"}, [](const std::string& p) { return files::remove_local_file(p); });
}

void move_local_file(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys2{"sourcePath", "destFolder"},
               [](const std::string& source, const std::string& folder) { return files::move_local_file(source, folder); });
}

void local_file_size(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"}, [](const std::string& p) { return files::local_file_size(p); });
}

void list_local_files(AppContext&, shell::Invocation& call) {
    auto recursive = shell::optional_arg<bool>(call, "recursive");
    // Two layers are tested here: a mistyped flag is an error, while an absent one is an empty
    // optional that value_or turns into a listing without recursion. This happens before the path
    // is read, so a bad flag is reported ahead of a missing path.
    if (!recursive) return call.responder.fail(recursive.error());
    const auto mode = recursive->value_or(false) ? files::Recursive::Yes : files::Recursive::No;
    with_texts(call, Keys1{"path"}, [mode](const std::string& p) { return files::list_local_files(p, mode); });
}

void list_local_places(AppContext&, shell::Invocation& call) { answer(call, files::list_local_places()); }

void list_local_child_dirs(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"}, [](const std::string& p) { return files::list_local_child_dirs(p); });
}

void viewer_cache_dir(AppContext&, shell::Invocation& call) { answer(call, files::viewer_cache_dir()); }

// This result is answered directly instead of through answer, because the call returns its value
// without an error case.
void materialized_storage_files(AppContext&, shell::Invocation& call) {
    auto paths = required_arg<std::vector<std::string>>(call, "paths");
    if (!paths) return call.responder.fail(paths.error());
    std::optional<std::filesystem::path> home;
    // getenv returns null when HOME is not set, and building a path from null would be undefined;
    // home then stays empty.
    if (const char* value = std::getenv("HOME")) home = value;
    call.responder.ok(Json(files::materialized_storage_files(*paths, home)));
}

void apply_local_image_metadata(AppContext&, shell::Invocation& call) {
    with_path_and_fields(call, [](const std::string& p, const files::FieldMap& fields) {
        // The dispatcher runs all four metadata commands on the blocking pool, so calls that use
        // shared_exiftool can overlap on different threads.
        return files::apply_local_image_metadata(files::shared_exiftool(), p, fields);
    });
}

void write_xmp_file(AppContext&, shell::Invocation& call) {
    with_path_and_fields(call, [](const std::string& p, const files::FieldMap& fields) {
        return files::write_xmp_file(files::shared_exiftool(), p, fields);
    });
}

void read_local_rename_metadata(AppContext&, shell::Invocation& call) {
    with_texts(call, Keys1{"path"},
               [](const std::string& p) { return files::read_local_rename_metadata(files::shared_exiftool(), p); });
}

void read_local_photo_info(AppContext&, shell::Invocation& call) {
    // A list of paths does not fit with_texts, which reads single strings, so it is decoded here.
    auto paths = required_arg<std::vector<std::string>>(call, "paths");
    if (!paths) return call.responder.fail(paths.error());
    answer(call, files::read_local_photo_info(files::shared_exiftool(), *paths));
}

}  // namespace fl::app
