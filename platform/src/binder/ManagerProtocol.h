// Host-only: the service manager's requests, the same on either transport.
//
// A request is a code and data; the answer is a status and, when it is OK,
// data (all in parcel layout):
//   PING                           -> nothing
//   CHECK  name:String16           -> found:int32, [the service]
//   LIST                           -> count:int32, count names:String16
//   ADD    name:String16, service  -> nothing; Registry::add's status
// A request from a sender other than the manager's user or root, PING
// included, gets PERMISSION_DENIED before its data is read.
//
// On the driver a request is a transaction to handle 0 and the answer its
// reply (a status reply when it failed); a service is a flat_binder_object
// (BINDER_TYPE_HANDLE) listed in the offsets. On sockets a request is a frame
// of the code (int32) and the data, the answer one of the status (int32) and
// the data; an ADD's service is endpoint:bytes, handle:int32 (Wire.h), and a
// CHECK's endpoint:bytes, handle:int32, uid:int32, the uid being the user of
// the registering process, whom the client expects at the endpoint.
#pragma once

#include <cstdint>

namespace android {
namespace manager {

enum Code : int32_t {
    kPing = 1,
    kCheck = 2,
    kList = 3,
    kAdd = 4,
};

}  // namespace manager
}  // namespace android
