// A JavaVM and JNIEnv whose function tables record every call, for what a
// real JVM cannot show: a failing GetEnv, the order of registrations, a
// RegisterNatives failure, and whether a call is made while an exception is
// pending (which a real JVM treats as an error).
#pragma once

#include <jni.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace docktest {

struct NativeMethod {
    std::string name;
    std::string signature;
    void* function;
};

struct Registration {
    std::string className;
    std::vector<NativeMethod> methods;
};

// One SetIntField or SetBooleanField call.
struct FieldWrite {
    std::string field;
    char type;  // 'I' or 'Z'
    jint value;
    bool operator==(const FieldWrite& other) const {
        return field == other.field && type == other.type && value == other.value;
    }
};

class FakeJni {
  public:
    FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JavaVM* vm() { return &vm_.vm; }
    JNIEnv* env() { return &env_.env; }

    // The world the library looks into: the dock classes with their fields,
    // android/os/BatteryManager with Android's status values (1, 2, 4).
    void addDockClasses();
    void removeClass(const std::string& name) { classes_.erase(name); }
    void removeField(const std::string& className, const std::string& field);

    jint getEnvResult = JNI_OK;
    jint registerNativesResult = JNI_OK;

    // What the library did, in order: "FindClass <name>", "GetFieldID <name>
    // <sig>", "GetStaticFieldID <name> <sig>", "GetStaticIntField <name>",
    // "RegisterNatives <class> <count>", "ExceptionClear", "DeleteLocalRef".
    std::vector<std::string> calls;
    std::vector<Registration> registrations;
    std::vector<FieldWrite> writes;
    // JNI calls made while an exception was pending.
    std::vector<std::string> callsWithPendingException;
    bool exceptionPending = false;

    // A stand-in for the DockBatteryHandler instance.
    jobject handler() { return reinterpret_cast<jobject>(&handlerObject_); }

  private:
    struct VmHolder {
        JavaVM vm;
        FakeJni* self;
    };
    struct EnvHolder {
        JNIEnv env;
        FakeJni* self;
    };
    struct FieldHandle {
        std::string className;
        std::string name;
        std::string signature;
    };

    static FakeJni& of(JavaVM* vm) { return *reinterpret_cast<VmHolder*>(vm)->self; }
    static FakeJni& of(JNIEnv* env) { return *reinterpret_cast<EnvHolder*>(env)->self; }
    void record(const std::string& call);
    jclass classHandle(const std::string& name);
    jfieldID fieldHandle(const std::string& className, const std::string& name,
                         const std::string& signature);
    static const FieldHandle& field(jfieldID id) { return *reinterpret_cast<FieldHandle*>(id); }
    static const std::string& className(jclass clazz) {
        return *reinterpret_cast<std::string*>(clazz);
    }

    static jint GetEnv(JavaVM* vm, void** penv, jint version);
    static jclass FindClass(JNIEnv* env, const char* name);
    static jfieldID GetFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig);
    static jfieldID GetStaticFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig);
    static jint GetStaticIntField(JNIEnv* env, jclass clazz, jfieldID id);
    static void SetIntField(JNIEnv* env, jobject obj, jfieldID id, jint value);
    static void SetBooleanField(JNIEnv* env, jobject obj, jfieldID id, jboolean value);
    static jint RegisterNatives(JNIEnv* env, jclass clazz, const JNINativeMethod* methods,
                                jint count);
    static void ExceptionClear(JNIEnv* env);
    static void DeleteLocalRef(JNIEnv* env, jobject obj);

    JNIInvokeInterface_ vmFunctions_{};
    JNINativeInterface_ envFunctions_{};
    VmHolder vm_;
    EnvHolder env_;
    int handlerObject_ = 0;

    std::set<std::string> classes_;
    // class -> field name -> signature
    std::map<std::string, std::map<std::string, std::string>> fields_;
    std::map<std::string, std::map<std::string, jint>> staticInts_;
    std::deque<std::string> classHandles_;
    std::deque<FieldHandle> fieldHandles_;
};

}  // namespace docktest
