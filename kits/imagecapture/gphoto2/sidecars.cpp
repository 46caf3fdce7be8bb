#include "imagecapture/gphoto2/session.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

namespace fl::imagecapture::gphoto2 {

namespace {

std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_sidecar_extension(std::string_view extension) {
    static constexpr std::array<std::string_view, 3> sidecars{"xmp", "wav", "thm"};
    return std::any_of(sidecars.begin(), sidecars.end(), [&](std::string_view sidecar) {
        return extension.size() == sidecar.size() &&
               std::equal(extension.begin(), extension.end(), sidecar.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    });
}

bool is_sidecar(const CardEntry& entry) {
    return entry.kind == ItemKind::File && is_sidecar_extension(stem_and_extension(entry.name).second);
}

}  // namespace

std::vector<CardEntry> attach_sidecars(std::vector<CardEntry> entries) {
    // Most cards hold no sidecar at all; their listing passes through as it is.
    if (std::none_of(entries.begin(), entries.end(), is_sidecar)) return entries;
    // The first plain file of each folder and base name owns the sidecars of that name. The
    // keys view the entries' own texts, which stay where they are while the map is in use.
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> owners;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.kind == ItemKind::File && !is_sidecar(entry)) {
            owners.try_emplace({entry.folder, stem_and_extension(entry.name).first}, i);
        }
    }
    std::vector<bool> attached(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (!is_sidecar(entry)) continue;
        const auto owner = owners.find({entry.folder, stem_and_extension(entry.name).first});
        if (owner == owners.end()) continue;
        entries[owner->second].sidecars.push_back(entry.name);
        attached[i] = true;
    }
    std::vector<CardEntry> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!attached[i]) kept.push_back(std::move(entries[i]));
    }
    return kept;
}

}  // namespace fl::imagecapture::gphoto2
