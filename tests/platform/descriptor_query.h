// A registered service's answer to the descriptor query, as the tests ask it.
#pragma once

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

// The descriptor that the service registered as name gives; empty when no
// such name is registered or the query fails.
inline android::String16 queryDescriptor(const android::sp<android::IServiceManager>& sm,
                                         const char* name) {
    android::sp<android::IBinder> b = sm->checkService(android::String16(name));
    if (b == nullptr) return android::String16();
    android::Parcel data;
    android::Parcel reply;
    if (b->transact(android::IBinder::INTERFACE_TRANSACTION, data, &reply) != android::OK) {
        return android::String16();
    }
    return reply.readString16();
}
