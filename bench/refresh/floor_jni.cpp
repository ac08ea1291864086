// The C floor of the refresh, callable from the benchmark's JVM, and the
// allocation count of its refreshes: one batch of
// open+read+close over the same six files, timed by the Java side next to
// batches of the library's refresh, so that both run in one process on the
// same core and the ratio does not carry the machine's drift between runs.
#include <jni.h>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMaxFiles = 6;
char paths[kMaxFiles][512];
int pathCount = 0;

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_RefreshBench_setFloorFiles(JNIEnv* env, jclass, jobjectArray files) {
    pathCount = 0;
    jsize n = env->GetArrayLength(files);
    for (jsize i = 0; i < n && pathCount < kMaxFiles; ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(files, i));
        const char* utf = env->GetStringUTFChars(s, nullptr);
        std::strncpy(paths[pathCount], utf, sizeof paths[0] - 1);
        env->ReleaseStringUTFChars(s, utf);
        env->DeleteLocalRef(s);
        ++pathCount;
    }
}

extern "C" JNIEXPORT void JNICALL Java_RefreshBench_readFloorFiles(JNIEnv*, jclass, jint times) {
    char buf[129];
    for (jint t = 0; t < times; ++t) {
        for (int i = 0; i < pathCount; ++i) {
            int fd = open(paths[i], O_RDONLY);
            if (fd < 0) continue;
            if (read(fd, buf, 128) < 0) buf[0] = 0;
            close(fd);
        }
    }
}

// The allocations of the calling thread between a call with on and one
// without, through the preloaded counter; -1 when there is none.
extern "C" JNIEXPORT jlong JNICALL Java_RefreshBench_countThreadAllocations(JNIEnv*, jclass, jboolean on) {
    auto count = reinterpret_cast<long (*)(int)>(dlsym(RTLD_DEFAULT, "bench_count_thread"));
    return count == nullptr ? -1 : jlong(count(on ? 1 : 0));
}
