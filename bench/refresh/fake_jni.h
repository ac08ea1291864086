// Just enough of a Java VM for the dock library's load and its battery
// refresh to run in a plain process: the three classes it looks up, their
// fields and constants, and a record of the native methods it binds and the
// fields it writes. Any other JNI call aborts with a message.
#pragma once

#include <jni.h>

namespace bench {

struct FakeJava {
    JavaVM* vm;
    JNIEnv* env;
    jobject handler;  // the DockBatteryHandler instance
};

FakeJava fakeJava();

// The function bound to DockBatteryHandler.nativeDockBatteryUpdate, or null.
void (*boundDockBatteryUpdate())(JNIEnv*, jobject);

// The six fields as the last refresh wrote them, for a sanity line.
void describeHandlerFields(char* out, int size);

}  // namespace bench
