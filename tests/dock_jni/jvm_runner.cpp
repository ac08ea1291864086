#include "jvm_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace docktest {

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ":") + part;
    return text;
}

// What the JVM preloads: the simulated dock's one-caller lock
// (demo/dock/umockdev_one_caller.cpp) ahead of umockdev's own preload, which
// is already in ours.
std::string jvmPreload() {
    std::string preload = ZILODEC_UMOCKDEV_ONE_CALLER;
    const char* current = getenv("LD_PRELOAD");
    if (current != nullptr && *current != '\0') preload += std::string(":") + current;
    return preload;
}

// Under the sanitizers, the library's runtime goes first into the JVM.
void prepareSanitizedJvm() {
    std::string preload = ZILODEC_SANITIZER_PRELOAD;
    if (preload.empty()) return;
    const char* current = getenv("LD_PRELOAD");
    if (current != nullptr) preload += std::string(":") + current;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", ZILODEC_JVM_ASAN_OPTIONS, 1);
}

// Waits for the child until the deadline, then kills it; always reaps it.
int waitWithDeadline(pid_t child) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The JVM's command line up to its own options. A cross-compiled build runs
// the target's JVM under the emulator, which hands it the umockdev preload
// (-E): the emulator is a host program and cannot load the target's library.
std::vector<std::string> javaCommand() {
    std::vector<std::string> words;
#ifdef ZILODEC_JAVA_EMULATOR
    std::istringstream emulator(ZILODEC_JAVA_EMULATOR);
    std::string word;
    while (std::getline(emulator, word, ';')) words.push_back(word);
    words.insert(words.end(), {"-E", "LD_PRELOAD=" + jvmPreload()});
#endif
    words.push_back(ZILODEC_JAVA);
    return words;
}

// In the child: the preload is the JVM's alone (see javaCommand).
void keepPreloadFromEmulator() {
#ifdef ZILODEC_JAVA_EMULATOR
    unsetenv("LD_PRELOAD");
#endif
}

}  // namespace

JvmRun runProbe(const std::vector<std::string>& classPath,
                const std::vector<std::string>& actions) {
    testcommon::TempDir dir;
    std::string outPath = dir.path() + "/out";
    std::string errPath = dir.path() + "/err";

    std::vector<std::string> args = javaCommand();
    args.insert(args.end(), {"-Xcheck:jni", "-cp", joined(classPath), "probe.DockProbe",
                             ZILODEC_JNI_LIBRARY, ZILODEC_BINDER_LIBRARY});
    args.insert(args.end(), actions.begin(), actions.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("LD_PRELOAD", jvmPreload().c_str(), 1);
        prepareSanitizedJvm();
        keepPreloadFromEmulator();
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) return {-1, "", "fork failed"};
    int status = waitWithDeadline(child);
    return {status, contents(outPath), contents(errPath)};
}

}  // namespace docktest
