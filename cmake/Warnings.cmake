# fl_warnings(target): the project's warning set, fatal when FL_WERROR is on (CI).
add_library(fl_warnings INTERFACE)
target_compile_options(fl_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<BOOL:${FL_WERROR}>:-Werror>
  # GCC 12 reports std::string concatenation at -O3 as an overlapping memcpy (its bug 105651),
  # and the class-specific delete of a coroutine frame as mismatched with its new, depending on
  # what it inlines; both are false alarms fixed in later releases.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict -Wno-mismatched-new-delete>)

