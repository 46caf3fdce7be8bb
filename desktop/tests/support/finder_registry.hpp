#pragma once
// What the Finder domain library's local registry holds under a home folder: the registered
// domains and the log of calls the system received. The library settles on its registry at its
// first call, so a test binary that loads it keeps one home for the registry for its whole run.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fl::testing {

inline std::filesystem::path finder_registry(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "FileProvider";
}

// The identifiers in domains.json, in the order they were added.
inline std::vector<std::string> registered_domains(const std::filesystem::path& home) {
    std::ifstream in(finder_registry(home) / "domains.json");
    const auto domains = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> identifiers;
    if (!domains.is_array()) return identifiers;
    for (const auto& domain : domains) identifiers.push_back(domain.value("identifier", ""));
    return identifiers;
}

// The "call" names of calls.jsonl, oldest first.
inline std::vector<std::string> registry_calls(const std::filesystem::path& home) {
    std::vector<std::string> calls;
    std::ifstream in(finder_registry(home) / "calls.jsonl");
    for (std::string line; std::getline(in, line);) {
        const auto call = nlohmann::json::parse(line, nullptr, false);
        if (call.is_object()) calls.push_back(call.value("call", ""));
    }
    return calls;
}

}  // namespace fl::testing
