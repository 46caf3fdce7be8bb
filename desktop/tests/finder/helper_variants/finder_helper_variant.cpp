// A stand-in Finder domain library for the texts the real one cannot produce: built once without
// an add entry, and once whose entries fail with bare codes and no fl_finder_last_error.
#include <cstdint>

extern "C" {

#ifdef FL_VARIANT_ADD_RESULT
__attribute__((visibility("default"))) std::int32_t fl_finder_add_domain(void) { return FL_VARIANT_ADD_RESULT; }
#endif

__attribute__((visibility("default"))) std::int32_t fl_finder_remove_domain(void) { return FL_VARIANT_REMOVE_RESULT; }

__attribute__((visibility("default"))) std::int32_t fl_finder_signal_working_set(void) { return 0; }

}  // extern "C"
