// fileprovider-host: the system side of this platform for one extension module. It loads the
// module for the domain registered in the local registry (and drops it when the domain is
// removed), runs System over it, follows the signals other processes leave in the registry's
// call log, fetches the files the extension asks to have downloaded (keeping them as the replica's
// materialised contents), and answers one JSON line per command read from standard input:
//   {"command": "list"|"stat"|"fetch"|"create"|"move"|"delete"|"action"|"signal"|"materialised",
//    "item": id, ...}
// Usage: fileprovider-host MODULE
#include "fileprovider/local_registry.hpp"
#include "fileprovider/system.hpp"

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace fp = fl::fileprovider;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Drives one extension module from standard input and writes JSON lines to standard output. main()
// loads the module and builds a Host, which creates the provider for the first registered domain
// and runs System over it. Before and after each command, answer_calls() turns new entries of the
// registry's call log into event lines, while run() gives the command's own reply. Provider,
// System and domain change together in follow_registry(), and the position in the log is kept
// between looks.
ordered_json failure(const fp::Error& error) {
    return {{"ok", false}, {"domain", error.domain}, {"code", error.code}, {"message", error.description}};
}

ordered_json item_json(const fp::ReplicaItem& item) {
    ordered_json out{{"identifier", item.identifier}, {"parent", item.parent}, {"filename", item.filename},
                     {"folder", item.folder}};
    // A missing size means unknown, so the key is left out; writing 0 would claim an empty file.
    if (item.size) out["size"] = *item.size;
    return out;
}

// Ties the loaded module to the registry. follow_registry() has to run before the log is read for
// events, because new_calls() filters by the domain it sets; without a System, commands are
// refused and log entries wait.
class Host {
public:
    Host(void* module, std::shared_ptr<fp::LocalRegistryBackend> registry)
        : factory_(reinterpret_cast<fp::ExtensionFactory>(::dlsym(module, fp::kExtensionFactorySymbol))),
          registry_(std::move(registry)) {}

    // Check this before follow_registry(), which calls the factory without testing it. dlsym()
    // gives null when the module lacks the symbol.
    bool has_factory() const { return factory_ != nullptr; }

    // Loads the provider for the registered domain, or drops it when there is none any more.
    void follow_registry() {
        const auto domains = registry_->domains();
        if (domains.empty()) {
            // The provider is told to stop while it still exists; then System goes before the
            // provider it was built over.
            if (provider_) (*provider_)->invalidate();
            system_.reset();
            provider_.reset();
            return;
        }
        // Only the first registered domain is served. An unchanged one keeps its provider, and
        // with it the replica that System has built up.
        if (provider_ && domain_ == domains.front()) return;
        domain_ = domains.front();
        // The factory takes the address of a pointer to the base type, so the registry needs a
        // converted copy with an address of its own.
        const std::shared_ptr<fp::ManagerBackend> backend = registry_;
        // The factory returns a shared pointer on the heap, which this side owns from here on. A
        // null result leaves provider_ empty, and the next call asks again.
        provider_.reset(factory_(&domain_, &backend));
        if (provider_) system_ = std::make_unique<fp::System>(*provider_);
    }

    // The domain's calls that reached the call log since the last look.
    std::vector<json> new_calls() {
        std::vector<json> calls;
        auto folder = fp::LocalRegistryBackend::default_folder();
        if (!folder) return calls;
        std::ifstream in(*folder / "calls.jsonl");
        std::string line;
        std::size_t number = 0;
        while (std::getline(in, line)) {
            // The log is read from the start each time and the lines already seen are passed over.
            // With seen_ at 3 and five lines in the file, the fourth and fifth are parsed and
            // seen_ becomes 5.
            if (number++ < seen_) continue;
            // A line that is not JSON gives a discarded value, fails the object test and is
            // skipped. It still counts as seen, as do other domains' entries.
            const auto entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("domain", "") == domain_.identifier) calls.push_back(entry);
        }
        seen_ = number;
        return calls;
    }

    ordered_json run(const json& command) {
        // A domain may have been added or removed since the last command, so the registry is
        // looked at before each one.
        follow_registry();
        if (!system_) return failure(fp::Error::make(fp::FileProviderErrorCode::ProviderDomainNotFound));
        const std::string name = command.value("command", "");
        // A command without an item means the root container.
        const std::string item = command.value("item", std::string{fp::root_container_item_identifier});
        const auto items = [](const std::vector<fp::ReplicaItem>& list) {
            ordered_json out = ordered_json::array();
            for (const auto& i : list) out.push_back(item_json(i));
            return out;
        };
        if (name == "list") {
            auto listed = system_->list(item);
            if (!listed) return failure(listed.error());
            return {{"ok", true}, {"items", items(*listed)}};
        }
        if (name == "signal") {
            if (auto done = system_->signal(item); !done) return failure(done.error());
            // Signalling returns no items itself, so the reply shows the container as the replica
            // holds it after the changes.
            return {{"ok", true}, {"items", items(system_->children(item))}};
        }
        if (name == "stat") {
            auto found = system_->stat(item);
            if (!found) return failure(found.error());
            return {{"ok", true}, {"item", item_json(*found)}};
        }
        if (name == "fetch") {
            // The caller gets the path and nothing is recorded: materialised_ covers only files
            // fetched for the extension's own requests.
            auto file = system_->fetch(item);
            if (!file) return failure(file.error());
            return {{"ok", true}, {"file", file->string()}};
        }
        if (name == "materialised") {
            ordered_json files = ordered_json::object();
            for (const auto& [identifier, file] : materialised_) files[identifier] = file.string();
            return {{"ok", true}, {"files", files}};
        }
        if (name == "create") {
            // Stays empty when the command names no contents, which is different from naming an
            // empty file.
            std::optional<std::filesystem::path> contents;
            if (command.contains("contents")) contents = command["contents"].get<std::string>();
            auto made = system_->create(item, command.value("name", ""), command.value("folder", false), contents);
            if (!made) return failure(made.error());
            return {{"ok", true}, {"item", item_json(*made)}};
        }
        if (name == "move") {
            std::optional<std::filesystem::path> contents;
            if (command.contains("contents")) contents = command["contents"].get<std::string>();
            // A parent or name missing from the command is passed on as an empty string.
            auto moved = system_->modify(item, command.value("parent", ""), command.value("name", ""), contents);
            if (!moved) return failure(moved.error());
            return {{"ok", true}, {"item", item_json(*moved)}};
        }
        if (name == "delete") {
            if (auto done = system_->remove(item, command.value("recursive", false)); !done) return failure(done.error());
            return {{"ok", true}};
        }
        if (name == "action") {
            // The selection: "items" when given, else the one item.
            std::vector<fp::ItemIdentifier> selection{item};
            if (command.contains("items")) selection = command["items"].get<std::vector<std::string>>();
            auto done = system_->action(command.value("action", ""), std::move(selection));
            if (!done) return failure(done.error());
            return {{"ok", true}};
        }
        return {{"ok", false}, {"message", "Unknown command."}};
    }

    // Signals re-enumerate their container; download requests fetch the item into the replica,
    // replacing the contents it had.
    void answer_calls() {
        // Returns before the log is read, so entries written while no provider is loaded are not
        // counted as seen and can be answered later.
        if (!system_) return;
        for (const auto& call : new_calls()) {
            const std::string kind = call.value("call", "");
            ordered_json event;
            if (kind == "signalEnumerator") {
                const std::string container = call.value("container", "");
                event = {{"event", "signalled"}, {"container", container}, {"ok", system_->signal(container).has_value()}};
            } else if (kind == "requestDownloadForItemWithIdentifier") {
                const std::string item = call.value("item", "");
                auto file = system_->fetch(item);
                event = {{"event", "fetched"}, {"item", item}, {"ok", file.has_value()}};
                // A failed fetch leaves the earlier file and its entry in place, so the replica
                // keeps its old contents.
                if (!file) {
                    event["code"] = file.error().code;
                } else {
                    if (const auto old = materialised_.find(item); old != materialised_.end()) {
                        std::error_code ignored;
                        // The old file goes only once the new one has been fetched. An error in
                        // removing it is ignored, since the new contents are valid either way.
                        std::filesystem::remove(old->second, ignored);
                    }
                    materialised_[item] = *file;
                }
            } else {
                // Other kinds of call need nothing from the system side and produce no event line.
                continue;
            }
            // endl flushes, which a reader at the other end of a pipe depends on to see each line
            // at once.
            std::cout << event.dump() << std::endl;
        }
    }

private:
    fp::ExtensionFactory factory_;
    std::shared_ptr<fp::LocalRegistryBackend> registry_;
    fp::Domain domain_;
    std::unique_ptr<std::shared_ptr<fp::ReplicatedExtension>> provider_;
    // Declared after provider_ and so destroyed before it, the same order follow_registry() keeps.
    std::unique_ptr<fp::System> system_;
    // How many lines of the call log have been consumed, whichever domain they belonged to.
    std::size_t seen_ = 0;
    std::map<std::string, std::filesystem::path> materialised_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fileprovider-host MODULE\n";
        return 2;
    }
    // RTLD_NOW resolves the module's functions at load, so an unresolved one is reported here and
    // not in the middle of a command. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::cerr << "[fileprovider-host] " << ::dlerror() << '\n';
        return 1;
    }
    auto registry = std::make_shared<fp::LocalRegistryBackend>(fp::LocalRegistryBackend::default_folder());
    // The process-wide manager and the provider's factory get the same registry object, so both
    // work on the same domains and calls.
    fp::set_manager_backend(registry);
    Host host{module, registry};
    if (!host.has_factory()) {
        std::cerr << "[fileprovider-host] the module exports no provider factory\n";
        return 1;
    }
    host.follow_registry();
    (void)host.new_calls();  // what happened before the host started is not replayed
    std::string line;
    while (std::getline(std::cin, line)) {
        // Reading input blocks, so events that arrived meanwhile are written when the next command
        // comes in, ahead of its reply. The second look, after the reply, picks up calls the
        // command itself caused.
        host.answer_calls();
        const auto command = json::parse(line, nullptr, false);
        // Valid JSON that is not an object, such as a bare number, is also answered as unreadable.
        // Every input line gets a reply, so a caller can match them up by skipping lines that
        // carry "event".
        const auto reply = command.is_object() ? host.run(command) : ordered_json{{"ok", false}, {"message", "Unreadable command."}};
        std::cout << reply.dump() << std::endl;
        host.answer_calls();
    }
    return 0;  // the module stays loaded: its pool may still run a probe's last attempt
}
