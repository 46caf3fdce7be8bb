#pragma once
// Which errors of the system count as success: the system reports an add of a domain it already
// has, or a removal of one it no longer has, as an error somewhere in the error's chain.
#include <cstddef>
#include <vector>

#include "fileprovider/error.hpp"

namespace fl::finder_domain {

// How many errors of a chain are looked at: the error and its first four underlying errors.
inline constexpr std::size_t max_error_chain = 5;

// error, then its underlying errors in order, at most max_error_chain in all. The pointers
// point into error.
std::vector<const fileprovider::Error*> finder_error_chain(const fileprovider::Error& error);

// A file-exists error (NSCocoaErrorDomain 516, NSPOSIXErrorDomain 17) in the chain.
bool finder_domain_already_present(const fileprovider::Error& error);

// A no-such-file or no-such-domain error in the chain: NSCocoaErrorDomain 4 or 260,
// NSPOSIXErrorDomain 2, NSFileProviderErrorDomain -1005 or -2013.
bool finder_domain_already_gone(const fileprovider::Error& error);

}  // namespace fl::finder_domain
