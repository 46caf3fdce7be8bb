/*
 * Lists an error together with its underlying errors, up to a fixed depth, and asks whether one
 * link in that list carries a code meaning the wanted state already holds, so that add and removal
 * share one walk and one depth limit.
 */
#include "finder_error_chain.hpp"

#include <algorithm>

namespace fl::finder_domain {
namespace {

using fileprovider::CocoaErrorCode;
using fileprovider::Error;
using fileprovider::FileProviderErrorCode;
using fileprovider::PosixErrorCode;

template <typename Match>
bool chain_has(const Error& error, Match match) {
    const auto chain = finder_error_chain(error);
    return std::ranges::any_of(chain, [&](const Error* link) { return match(*link); });
}

}  // namespace

std::vector<const Error*> finder_error_chain(const Error& error) {
    std::vector<const Error*> chain;
    // The size is checked before each push, so with the limit of 5 a sixth error is never
    // examined, however long the chain is.
    for (const Error* link = &error; link != nullptr && chain.size() < max_error_chain; link = link->underlying.get()) {
        chain.push_back(link);
    }
    return chain;
}

bool finder_domain_already_present(const Error& error) {
    return chain_has(error, [](const Error& link) {
        return link.is(CocoaErrorCode::FileWriteFileExists) || link.is(PosixErrorCode::FileExists);
    });
}

bool finder_domain_already_gone(const Error& error) {
    return chain_has(error, [](const Error& link) {
        return link.is(CocoaErrorCode::FileNoSuchFile) || link.is(CocoaErrorCode::FileReadNoSuchFile) ||
               link.is(PosixErrorCode::NoSuchFile) || link.is(FileProviderErrorCode::NoSuchItem) ||
               link.is(FileProviderErrorCode::ProviderDomainNotFound);
    });
}

}  // namespace fl::finder_domain
