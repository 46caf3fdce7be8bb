/*
 * Checks the default text of an error made without a description, and how caused_by nests
 * underlying errors.
 */
#include "fileprovider/error.hpp"

#include <gtest/gtest.h>

namespace fl::fileprovider {
namespace {

TEST(Error, WithoutUserInfoDescribesItselfAsTheSystemDoes) {
    const auto error = Error::make(FileProviderErrorCode::NotAuthenticated);
    EXPECT_EQ(error.domain, "NSFileProviderErrorDomain");
    EXPECT_EQ(error.code, -1000);
    EXPECT_EQ(error.description, "The operation couldn\u2019t be completed. (NSFileProviderErrorDomain error -1000.)");
    EXPECT_EQ(error.underlying, nullptr);
}

TEST(Error, CausedByBuildsTheUnderlyingChainInOrder) {
    // The inner caused_by attaches Cocoa 4 to POSIX 17 first, and that pair then goes under Cocoa
    // 512. Walking down gives 512, 17, 4, then null.
    const auto error = Error::with_description(cocoa_error_domain, 512, "top")
                           .caused_by(Error::make(posix_error_domain, 17).caused_by(Error::make(cocoa_error_domain, 4)));
    ASSERT_NE(error.underlying, nullptr);
    EXPECT_TRUE(error.underlying->is(PosixErrorCode::FileExists));
    ASSERT_NE(error.underlying->underlying, nullptr);
    EXPECT_TRUE(error.underlying->underlying->is(CocoaErrorCode::FileNoSuchFile));
    EXPECT_EQ(error.underlying->underlying->underlying, nullptr);
    // is() looks at the error itself and doesn't search the chain, although code 4 sits two levels
    // below.
    EXPECT_FALSE(error.is(CocoaErrorCode::FileNoSuchFile));
}

}  // namespace
}  // namespace fl::fileprovider
