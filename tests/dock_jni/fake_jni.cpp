/*
 * Fills a JavaVM and a JNIEnv function table with static functions that find their FakeJni from
 * the pointer passed in, record the call, and answer from the sets and maps of known classes,
 * fields and constants. Handles given to the library point at entries stored here, so later calls
 * can turn them back into names. A lookup that fails sets exceptionPending, which stays set until
 * ExceptionClear, and calls made meanwhile are noted for the tests to check.
 */
#include "fake_jni.h"

namespace docktest {

// Entries not set here stay null, so a call to any other JNI function crashes. A library change
// that uses a new one needs an entry here.
FakeJni::FakeJni() {
    vmFunctions_.GetEnv = &FakeJni::GetEnv;
    envFunctions_.FindClass = &FakeJni::FindClass;
    envFunctions_.GetFieldID = &FakeJni::GetFieldID;
    envFunctions_.GetStaticFieldID = &FakeJni::GetStaticFieldID;
    envFunctions_.GetStaticIntField = &FakeJni::GetStaticIntField;
    envFunctions_.SetIntField = &FakeJni::SetIntField;
    envFunctions_.SetBooleanField = &FakeJni::SetBooleanField;
    envFunctions_.RegisterNatives = &FakeJni::RegisterNatives;
    envFunctions_.ExceptionClear = &FakeJni::ExceptionClear;
    envFunctions_.DeleteLocalRef = &FakeJni::DeleteLocalRef;
    vm_.vm.functions = &vmFunctions_;
    vm_.self = this;
    env_.env.functions = &envFunctions_;
    env_.self = this;
}

// Replaces the class list and these entries, so call it before removeClass or removeField, or the
// removal is undone.
void FakeJni::addDockClasses() {
    classes_ = {"com/tidewerk/zilodec/KeyHandler", "com/tidewerk/zilodec/DockEmbeddedController",
                "com/tidewerk/zilodec/DockBatteryHandler", "android/os/BatteryManager"};
    fields_["com/tidewerk/zilodec/DockBatteryHandler"] = {
        {"mDockBatteryStatus", "I"}, {"mDockBatteryLevel", "I"}, {"mDockBatteryPresent", "Z"},
        {"mPadUsbOnline", "Z"},      {"mAcOnline", "Z"},         {"mDockAcOnline", "Z"},
    };
    staticInts_["android/os/BatteryManager"] = {
        {"BATTERY_STATUS_UNKNOWN", 1},
        {"BATTERY_STATUS_CHARGING", 2},
        {"BATTERY_STATUS_NOT_CHARGING", 4},
    };
}

// Erases from both maps, as the caller does not say whether the field is static; erasing an absent
// name does nothing.
void FakeJni::removeField(const std::string& className, const std::string& field) {
    fields_[className].erase(field);
    staticInts_[className].erase(field);
}

void FakeJni::record(const std::string& call) {
    // Stricter than JNI itself, which also allows a few calls such as DeleteLocalRef while an
    // exception is pending.
    if (exceptionPending && call != "ExceptionClear") callsWithPendingException.push_back(call);
    calls.push_back(call);
}

jclass FakeJni::classHandle(const std::string& name) {
    // A deque, because push_back must not move earlier entries: handles already given out point at
    // them. Each lookup makes a new handle, so compare names, not pointers.
    classHandles_.push_back(name);
    return reinterpret_cast<jclass>(&classHandles_.back());
}

jfieldID FakeJni::fieldHandle(const std::string& className, const std::string& name,
                              const std::string& signature) {
    fieldHandles_.push_back({className, name, signature});
    return reinterpret_cast<jfieldID>(&fieldHandles_.back());
}

jint FakeJni::GetEnv(JavaVM* vm, void** penv, jint version) {
    FakeJni& self = of(vm);
    // Reads *penv before writing it, so the caller must have initialised it. The version is in
    // decimal: JNI_VERSION_1_6, 0x00010006, shows as 65542.
    self.record("GetEnv " + std::to_string(version) + (*penv == nullptr ? " null" : " set"));
    if (self.getEnvResult != JNI_OK) return self.getEnvResult;
    *penv = self.env();
    return JNI_OK;
}

jclass FakeJni::FindClass(JNIEnv* env, const char* name) {
    FakeJni& self = of(env);
    self.record(std::string("FindClass ") + name);
    if (self.classes_.count(name) == 0) {
        self.exceptionPending = true;  // NoClassDefFoundError
        return nullptr;
    }
    return self.classHandle(name);
}

jfieldID FakeJni::GetFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
    FakeJni& self = of(env);
    self.record(std::string("GetFieldID ") + name + " " + sig);
    const auto& fields = self.fields_[className(clazz)];
    auto found = fields.find(name);
    // The signature must match as well: mAcOnline is found with Z, but not with I.
    if (found == fields.end() || found->second != sig) {
        self.exceptionPending = true;  // NoSuchFieldError
        return nullptr;
    }
    return self.fieldHandle(className(clazz), name, sig);
}

jfieldID FakeJni::GetStaticFieldID(JNIEnv* env, jclass clazz, const char* name,
                                   const char* sig) {
    FakeJni& self = of(env);
    self.record(std::string("GetStaticFieldID ") + name + " " + sig);
    const auto& constants = self.staticInts_[className(clazz)];
    if (constants.count(name) == 0 || std::string(sig) != "I") {
        self.exceptionPending = true;
        return nullptr;
    }
    return self.fieldHandle(className(clazz), name, sig);
}

jint FakeJni::GetStaticIntField(JNIEnv* env, jclass clazz, jfieldID id) {
    FakeJni& self = of(env);
    self.record("GetStaticIntField " + field(id).name);
    return self.staticInts_[className(clazz)][field(id).name];
}

void FakeJni::SetIntField(JNIEnv* env, jobject, jfieldID id, jint value) {
    FakeJni& self = of(env);
    self.record("SetIntField " + field(id).name);
    self.writes.push_back({field(id).name, 'I', value});
}

void FakeJni::SetBooleanField(JNIEnv* env, jobject, jfieldID id, jboolean value) {
    FakeJni& self = of(env);
    self.record("SetBooleanField " + field(id).name);
    self.writes.push_back({field(id).name, 'Z', value});
}

jint FakeJni::RegisterNatives(JNIEnv* env, jclass clazz, const JNINativeMethod* methods,
                              jint count) {
    FakeJni& self = of(env);
    self.record("RegisterNatives " + className(clazz) + " " + std::to_string(count));
    // A failure is in calls but not in registrations.
    if (self.registerNativesResult != JNI_OK) {
        self.exceptionPending = true;  // NoSuchMethodError
        return self.registerNativesResult;
    }
    Registration registration{className(clazz), {}};
    for (jint i = 0; i < count; ++i) {
        // Names and signatures are copied into strings, so they outlive the caller's table.
        registration.methods.push_back({methods[i].name, methods[i].signature, methods[i].fnPtr});
    }
    self.registrations.push_back(registration);
    return JNI_OK;
}

void FakeJni::ExceptionClear(JNIEnv* env) {
    FakeJni& self = of(env);
    self.record("ExceptionClear");
    self.exceptionPending = false;
}

void FakeJni::DeleteLocalRef(JNIEnv* env, jobject) {
    // The handle stays usable; only the call is recorded.
    of(env).record("DeleteLocalRef");
}

}  // namespace docktest
