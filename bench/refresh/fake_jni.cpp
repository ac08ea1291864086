/*
 * Stands in for a Java VM, so that a native library can be driven without one. fakeJava() fills
 * the function tables and must run before the library uses them; the library then looks up classes
 * and fields and registers its native method, whose pointer is kept for boundDockBatteryUpdate().
 * Field writes land in a static table that describeHandlerFields() prints. All state is
 * process-wide and unlocked.
 */
#include "fake_jni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// An entry's address serves as its jfieldID, so the getters and setters reach the value without a
// lookup. Booleans are held as jint too.
struct Field {
    const char* name;
    const char* signature;
    jint value;
};

// Instance fields of DockBatteryHandler, then the three BatteryManager constants.
Field fields[] = {
    {"mDockBatteryStatus", "I", 0}, {"mDockBatteryLevel", "I", 0},  {"mDockBatteryPresent", "Z", 0},
    {"mPadUsbOnline", "Z", 0},      {"mAcOnline", "Z", 0},          {"mDockAcOnline", "Z", 0},
};
Field constants[] = {
    {"BATTERY_STATUS_UNKNOWN", "I", 1},
    {"BATTERY_STATUS_CHARGING", "I", 2},
    {"BATTERY_STATUS_NOT_CHARGING", "I", 4},
};

// The order matters: a name's index picks its token in classTokens, and registerNatives() tests
// for index 1.
const char* const kClassNames[] = {
    "com/tidewerk/zilodec/KeyHandler",
    "com/tidewerk/zilodec/DockBatteryHandler",
    "android/os/BatteryManager",
};
// Only the addresses of these tokens are used, as distinct non-null handles.
char classTokens[3];
char handlerToken;
void (*dockBatteryUpdate)(JNIEnv*, jobject) = nullptr;

// Name and signature must both match: mPadUsbOnline asked for as "I" gives null.
Field* findField(Field* table, int count, const char* name, const char* signature) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, name) == 0 && std::strcmp(table[i].signature, signature) == 0)
            return &table[i];
    }
    return nullptr;
}

void unexpectedCall() {
    std::fprintf(stderr, "bench-refresh-counts: the library made a JNI call the fake does not know\n");
    std::abort();
}

jclass findClass(JNIEnv*, const char* name) {
    for (int i = 0; i < 3; ++i) {
        if (std::strcmp(name, kClassNames[i]) == 0) return reinterpret_cast<jclass>(&classTokens[i]);
    }
    return nullptr;
}

jfieldID getFieldId(JNIEnv*, jclass, const char* name, const char* signature) {
    // The 6 is the length of fields; an entry added there is not found until this grows with it.
    return reinterpret_cast<jfieldID>(findField(fields, 6, name, signature));
}

jfieldID getStaticFieldId(JNIEnv*, jclass, const char* name, const char* signature) {
    return reinterpret_cast<jfieldID>(findField(constants, 3, name, signature));
}

jint getStaticIntField(JNIEnv*, jclass, jfieldID id) { return reinterpret_cast<Field*>(id)->value; }

void setIntField(JNIEnv*, jobject, jfieldID id, jint value) { reinterpret_cast<Field*>(id)->value = value; }

void setBooleanField(JNIEnv*, jobject, jfieldID id, jboolean value) {
    reinterpret_cast<Field*>(id)->value = value;
}

jint registerNatives(JNIEnv*, jclass cls, const JNINativeMethod* methods, jint count) {
    for (jint i = 0; i < count; ++i) {
        // Methods of other classes, or with another name or signature, are accepted and dropped.
        if (cls == reinterpret_cast<jclass>(&classTokens[1]) &&
            std::strcmp(methods[i].name, "nativeDockBatteryUpdate") == 0 &&
            std::strcmp(methods[i].signature, "()V") == 0) {
            dockBatteryUpdate = reinterpret_cast<void (*)(JNIEnv*, jobject)>(methods[i].fnPtr);
        }
    }
    return JNI_OK;
}

jboolean exceptionCheck(JNIEnv*) { return JNI_FALSE; }
jthrowable exceptionOccurred(JNIEnv*) { return nullptr; }
void exceptionClear(JNIEnv*) {}
void deleteLocalRef(JNIEnv*, jobject) {}
jint getVersion(JNIEnv*) { return JNI_VERSION_1_6; }

JNINativeInterface_ envTable;
JNIEnv_ env;
JNIInvokeInterface_ vmTable;
JavaVM_ vm;

jint getEnv(JavaVM*, void** out, jint) {
    *out = &env;
    return JNI_OK;
}

// Points every slot of a function table at the trap, past its reserved slots.
template <typename Table>
void trapAll(Table& table, int reserved) {
    // Copied as bytes because the slots have differing function types. With 8-byte pointers and 4
    // reserved slots, filling starts at offset 32.
    void (*trap)() = unexpectedCall;
    auto* slots = reinterpret_cast<unsigned char*>(&table);
    for (std::size_t off = reserved * sizeof(void*); off + sizeof(trap) <= sizeof(table); off += sizeof(trap))
        std::memcpy(slots + off, &trap, sizeof(trap));
}

}  // namespace

namespace bench {

FakeJava fakeJava() {
    // The trap goes in first; run after the assignments below, it would overwrite them.
    trapAll(envTable, 4);
    envTable.GetVersion = getVersion;
    envTable.FindClass = findClass;
    envTable.GetFieldID = getFieldId;
    envTable.GetStaticFieldID = getStaticFieldId;
    envTable.GetStaticIntField = getStaticIntField;
    envTable.SetIntField = setIntField;
    envTable.SetBooleanField = setBooleanField;
    envTable.RegisterNatives = registerNatives;
    envTable.ExceptionCheck = exceptionCheck;
    envTable.ExceptionOccurred = exceptionOccurred;
    envTable.ExceptionClear = exceptionClear;
    envTable.DeleteLocalRef = deleteLocalRef;
    env.functions = &envTable;
    trapAll(vmTable, 3);
    vmTable.GetEnv = getEnv;
    vm.functions = &vmTable;
    return FakeJava{&vm, &env, reinterpret_cast<jobject>(&handlerToken)};
}

// Null until the library has registered the method.
void (*boundDockBatteryUpdate())(JNIEnv*, jobject) { return dockBatteryUpdate; }

void describeHandlerFields(char* out, int size) {
    // The indexes follow the order of fields, where status is entry 0 and level entry 1.
    std::snprintf(out, size, "level=%d status=%d present=%d usb=%d ac=%d dockAc=%d", fields[1].value,
                  fields[0].value, fields[2].value, fields[3].value, fields[4].value, fields[5].value);
}

}  // namespace bench
