#pragma once
// Holds the system awake and the process out of app napping while the back end serves watch
// folders. On macOS this is a user-initiated process activity; on Linux a logind sleep and
// idle inhibitor where the system bus offers one, and nothing otherwise.
#include <memory>
#include <string_view>

namespace fl::platform {

// One held activity; ending it is releasing it.
class HeldActivity {
public:
    virtual ~HeldActivity() = default;
};

class ActivityKeeper {
public:
    virtual ~ActivityKeeper() = default;
    // The held activity, or none when the system refuses one.
    virtual std::unique_ptr<HeldActivity> begin_activity(std::string_view reason) = 0;
};

// The platform's keeper (the build picks the implementation).
std::unique_ptr<ActivityKeeper> make_system_activity_keeper();

}  // namespace fl::platform
