/*
 * Pins what a bridge error looks like to its client: the exact JSON text of the body and the HTTP
 * status each factory picks.
 */
#include "bridge/bridge_error.hpp"

#include <gtest/gtest.h>

namespace fl::bridge {
namespace {

TEST(BridgeError, WireBodyCarriesCodeAndMessage) {
    EXPECT_EQ(finder_error_body(BridgeError::bad_request("Invalid path")).dump(),
              R"({"code":"bad_request","error":"Invalid path"})");
    EXPECT_EQ(finder_error_body(BridgeError::quota("full")).dump(), R"({"code":"quota","error":"full"})");
}

TEST(BridgeError, FactoriesSetTheirStatus) {
    EXPECT_EQ(BridgeError::bad_request("x").status, 400);
    // The status defaults to 400, but a caller may give another.
    EXPECT_EQ(BridgeError::bad_request("x", 413).status, 413);
    EXPECT_EQ(BridgeError::unauthenticated("x").status, 401);
    EXPECT_EQ(BridgeError::not_found("x").status, 404);
    // The same 413 as the oversized request above; only the code in the body tells the two apart.
    EXPECT_EQ(BridgeError::quota("x").status, 413);
    EXPECT_EQ(BridgeError::storage("x", 502).status, 502);
    EXPECT_EQ(BridgeError::unreachable("x").status, 503);
    EXPECT_EQ(BridgeError::network("x").status, 500);
}

}  // namespace
}  // namespace fl::bridge
