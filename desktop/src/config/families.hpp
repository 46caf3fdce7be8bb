#pragma once
// The operation families of the shell and its plug-ins: every operation each defines and the
// family's default set. Which of them the windows get is decided in permissions.cpp.
#include <span>
#include <string_view>

namespace fl::config {

struct OperationFamily {
    std::string_view name;                    // "window", "store", …
    std::span<const std::string_view> operations;   // every operation, in declared order
    std::span<const std::string_view> default_set;  // operations of the default set, in order
};

// Shell families in the order of the umbrella default set, then the six plug-ins in their
// registration order.
std::span<const OperationFamily> operation_families();

// The shell families whose default sets make up the umbrella default set, in its order.
std::span<const std::string_view> umbrella_families();

}  // namespace fl::config
