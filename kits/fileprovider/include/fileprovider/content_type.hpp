#pragma once
// Uniform type identifiers as far as items need them: the folder type, the generic data type,
// and the type the system assigns to a file name extension.
#include <string>
#include <string_view>

namespace fl::fileprovider {

struct ContentType {
    std::string identifier;

    bool operator==(const ContentType&) const = default;

    static ContentType folder() { return {"public.folder"}; }
    static ContentType data() { return {"public.data"}; }
    // The system's type for extension (any case) that conforms to the generic data type; none
    // gives an empty identifier.
    static ContentType from_extension(std::string_view extension);
    // Whether the type is the folder type or one of its kinds; packages are not.
    bool conforms_to_folder() const;
};

}  // namespace fl::fileprovider
