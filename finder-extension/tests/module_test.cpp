// The built module, loaded as a host loads it: one exported symbol, and a provider whose
// signals reach the host's manager backend rather than a copy of the module's own.
#include "../../finder-domain/tests/host/elf_symbols.hpp"
#include "fileprovider/scripted_manager.hpp"
#include "fileprovider/replicated_extension.hpp"
#include "support/scoped_home.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fp = fl::fileprovider;

TEST(ProviderModule, ExportsOneFactoryThatUsesTheHostsManager) {
    const auto symbols = fl::finder_host::exported_symbols(FL_PROVIDER_MODULE);
    ASSERT_TRUE(symbols) << symbols.error();
    EXPECT_EQ(*symbols, std::vector<std::string>{fp::kExtensionFactorySymbol});

    fl::testing::ScopedHome home;  // no connection.json: the probe fails quietly
    void* module = ::dlopen(FL_PROVIDER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    const auto factory = reinterpret_cast<fp::ExtensionFactory>(::dlsym(module, fp::kExtensionFactorySymbol));
    ASSERT_NE(factory, nullptr);
    auto scripted = std::make_shared<fp::ScriptedManagerBackend>();
    const std::shared_ptr<fp::ManagerBackend> backend = scripted;
    const fp::Domain domain{"com.ferrylane.desktop.storage", "Ferry Lane"};
    std::unique_ptr<std::shared_ptr<fp::ReplicatedExtension>> provider{factory(&domain, &backend)};
    ASSERT_TRUE(provider && *provider);
    const auto resolved = scripted->calls_of(fp::ManagerOperation::SignalErrorResolved);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].error->code, -1000);
    EXPECT_EQ(resolved[1].error->code, -1004);
    const auto trash = (*provider)->enumerator_for_container(std::string{fp::trash_container_item_identifier});
    ASSERT_FALSE(trash);
    EXPECT_EQ(trash.error().code, 3328);
    (*provider)->invalidate();
    provider.reset();
    // The module stays loaded: its pool may still finish the probe's last attempt.
}

}  // namespace
