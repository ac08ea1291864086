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
// is already in ours. By its name, found on jvmLibraryPath: the loader
// splits a preload list at blanks, and the build's folder may have some.
std::string jvmPreload() {
    std::string preload = ZILODEC_UMOCKDEV_ONE_CALLER_NAME;
    const char* current = getenv("LD_PRELOAD");
    if (current != nullptr && *current != '\0') preload += std::string(":") + current;
    return preload;
}

std::string jvmLibraryPath() {
    std::string path = ZILODEC_UMOCKDEV_ONE_CALLER_DIR;
    const char* current = getenv("LD_LIBRARY_PATH");
    if (current != nullptr && *current != '\0') path += std::string(":") + current;
    return path;
}

// The JVM's environment: ours, with its preload (jvmPreload), and under the
// sanitizers their runtime first and the options the JVM can run with. A
// cross-compiled build hands the preload to the JVM through the emulator
// instead (see javaCommand). Built before the fork: the child of a process
// with threads may only exec.
std::vector<std::string> jvmEnvironment() {
    std::string preload = ZILODEC_SANITIZER_PRELOAD;
    preload += (preload.empty() ? "" : ":") + jvmPreload();
    std::vector<std::string> env;
    for (char** var = environ; *var != nullptr; ++var) {
        std::string entry = *var;
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("LD_LIBRARY_PATH=", 0) == 0) continue;
        if (!std::string(ZILODEC_SANITIZER_PRELOAD).empty() && entry.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
#ifndef ZILODEC_JAVA_EMULATOR
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("LD_LIBRARY_PATH=" + jvmLibraryPath());
#endif
    if (!std::string(ZILODEC_SANITIZER_PRELOAD).empty())
        env.push_back(std::string("ASAN_OPTIONS=") + ZILODEC_JVM_ASAN_OPTIONS);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (std::string& word : words) list.push_back(&word[0]);
    list.push_back(nullptr);
    return list;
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
    words.insert(words.end(), {"-E", "LD_PRELOAD=" + jvmPreload(), "-E",
                               "LD_LIBRARY_PATH=" + jvmLibraryPath()});
#endif
    words.push_back(ZILODEC_JAVA);
    return words;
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
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> env = jvmEnvironment();
    std::vector<char*> envp = pointers(env);

    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (child < 0) return {-1, "", "fork failed"};
    int status = waitWithDeadline(child);
    return {status, contents(outPath), contents(errPath)};
}

}  // namespace docktest
