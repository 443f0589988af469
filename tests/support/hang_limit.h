#pragma once
#include <chrono>

namespace testing_support {

// How long a test waits on real work (worker threads, the dev server, a child process, the window)
// before it calls the wait a hang. It exists only so that a hang ends: it is far above what any run
// needs, a loaded 2-core machine under the sanitizers included, so that no verdict depends on how fast
// the machine is. A wait for something that must not happen takes a short period of its own instead.
inline constexpr std::chrono::seconds kHangLimit{180};

}  // namespace testing_support
