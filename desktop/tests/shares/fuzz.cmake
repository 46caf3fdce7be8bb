fl_fuzz_target(NAME share_reply ENTRY fuzz_share_reply.cpp SOURCES ../../src/shares/reply_text.cpp ../../src/platform/utf8.cpp)
