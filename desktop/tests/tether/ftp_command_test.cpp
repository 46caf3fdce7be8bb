#include "tether/ftp_command.hpp"

#include <gtest/gtest.h>

TEST(FtpCommandReader, Placeholder) {}
