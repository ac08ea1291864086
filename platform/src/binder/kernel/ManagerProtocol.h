// Host-only: the service manager's requests on the driver, transactions to
// handle 0.
//
// Request data and reply data (a failed request is a status reply):
//   PING                                  -> nothing
//   CHECK  name:String16                  -> found:int32, [binder object
//                                            (BINDER_TYPE_HANDLE) of the service]
//   LIST                                  -> count:int32, count names:String16
//   ADD    name:String16, binder object   -> nothing; BAD_VALUE for a name over
//                                            wire::kMaxNameUnits, NO_MEMORY for a
//                                            new name when the registry is full
// Every request from a sender other than the manager's euid or root, PING
// included, gets PERMISSION_DENIED. A binder object is a 24-byte
// flat_binder_object listed in the offsets.
#pragma once

#include <cstdint>

namespace android {
namespace kernel {

enum ManagerCode : uint32_t {
    kManagerPing = 1,
    kManagerCheck = 2,
    kManagerList = 3,
    kManagerAdd = 4,
};

}  // namespace kernel
}  // namespace android
