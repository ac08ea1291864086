// Runs the Java probe in a real JVM (with -Xcheck:jni) as a child of the
// test, which inherits the umockdev preload and sees the test's testbed.
#pragma once

#include <string>
#include <vector>

namespace docktest {

struct JvmRun {
    int exitStatus;  // -1 if the JVM did not end by itself in time
    std::string out;
    std::string err;
};

// classPath: the class folders; actions: DockProbe's actions.
JvmRun runProbe(const std::vector<std::string>& classPath,
                const std::vector<std::string>& actions);

}  // namespace docktest
