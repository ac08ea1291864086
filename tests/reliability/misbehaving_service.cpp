// misbehaving-service MODE NAME: a test-only server that speaks the host wire
// protocol itself, registers NAME with the service manager and then answers
// badly on purpose. Prints "ready" once registered; runs until killed.
//
// MODE       interface-descriptor query        any other code
// badstring  a string length past the data     the same
// hugestring a string of 2^31 - 1 units claimed  the same
// hugestring1 a string of 2^31 - 2 units claimed the same
// emptydesc  status 0, no data                 status 0, no data
// closedesc  closes the connection             closes the connection
// badreply   answers "x.IMisbehaving"          a string length past the data
// closecall  answers "x.IMisbehaving"          closes the connection
// halfreply  answers "x.IMisbehaving"          half a frame, then closes
// hugereply  answers "x.IMisbehaving"          a frame length of 2^31, then closes
// shortreply answers "x.IMisbehaving"          a frame too short for a status
#include "Le32.h"
#include "ManagerProtocol.h"
#include "Wire.h"

#include <binder/IBinder.h>
#include <binder/Parcel.h>

#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using android::Parcel;
using android::String16;
namespace wire = android::wire;

namespace {

enum class Answer { kBadString, kHugeString, kHugeStringLessOne, kEmpty, kClose, kDescriptor, kHalfFrame, kHugeFrame, kShort };

struct Mode {
    const char* name;
    Answer descriptorQuery;
    Answer otherCodes;
};

const Mode kModes[] = {
    {"badstring", Answer::kBadString, Answer::kBadString},
    {"hugestring", Answer::kHugeString, Answer::kHugeString},
    {"hugestring1", Answer::kHugeStringLessOne, Answer::kHugeStringLessOne},
    {"emptydesc", Answer::kEmpty, Answer::kEmpty},
    {"closedesc", Answer::kClose, Answer::kClose},
    {"badreply", Answer::kDescriptor, Answer::kBadString},
    {"closecall", Answer::kDescriptor, Answer::kClose},
    {"halfreply", Answer::kDescriptor, Answer::kHalfFrame},
    {"hugereply", Answer::kDescriptor, Answer::kHugeFrame},
    {"shortreply", Answer::kDescriptor, Answer::kShort},
};

bool sendRaw(int fd, const std::vector<uint8_t>& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// A reply whose string claims units more than the two present.
bool sendStringOf(int fd, std::vector<uint8_t>& body, uint32_t units) {
    android::appendLe32(body, units);
    body.insert(body.end(), {'a', 0, 'b', 0});
    return wire::sendFrame(fd, body.data(), body.size());
}

// False when the connection is to end.
bool answer(int fd, Answer how) {
    std::vector<uint8_t> body;
    android::appendLe32(body, 0);  // status OK
    switch (how) {
        case Answer::kBadString:
            return sendStringOf(fd, body, 1000);
        // Twice these, plus the terminating unit, is 2^32 and 2^32 - 2 bytes.
        case Answer::kHugeString:
            return sendStringOf(fd, body, 0x7fffffff);
        case Answer::kHugeStringLessOne:
            return sendStringOf(fd, body, 0x7ffffffe);
        case Answer::kEmpty:
            return wire::sendFrame(fd, body.data(), body.size());
        case Answer::kDescriptor: {
            Parcel reply;
            reply.writeString16(String16("x.IMisbehaving"));
            body.insert(body.end(), reply.data(), reply.data() + reply.dataSize());
            return wire::sendFrame(fd, body.data(), body.size());
        }
        case Answer::kHalfFrame: {
            std::vector<uint8_t> bytes;
            android::appendLe32(bytes, 100);
            bytes.resize(bytes.size() + 10, 0);
            sendRaw(fd, bytes);
            return false;
        }
        case Answer::kHugeFrame: {
            std::vector<uint8_t> bytes;
            android::appendLe32(bytes, 0x80000000u);
            bytes.resize(bytes.size() + 64, 0);
            sendRaw(fd, bytes);
            return false;
        }
        case Answer::kShort: {
            const uint8_t two[2] = {0, 0};
            return wire::sendFrame(fd, two, sizeof two);
        }
        case Answer::kClose:
            return false;
    }
    return false;
}

void serve(int fd, const Mode* mode) {
    std::vector<uint8_t> request;
    while (wire::recvFrame(fd, wire::kMaxRequest, &request) && request.size() >= 12) {
        const uint32_t code = android::loadLe32(request.data() + 4);
        const bool query = code == android::IBinder::INTERFACE_TRANSACTION;
        if (!answer(fd, query ? mode->descriptorQuery : mode->otherCodes)) break;
    }
    close(fd);
}

// Registers name at endpoint; the returned connection keeps it registered.
int registerService(const std::string& name, const std::string& endpoint) {
    std::string path;
    const char* env = getenv("SERVICEMANAGER_SOCKET");
    if (!env || !*env) return -1;
    int fd = wire::connectUnix(env);
    if (fd < 0) return -1;
    Parcel request;
    request.writeInt32(android::manager::kAdd);
    request.writeString16(String16(name.c_str()));
    wire::writeBytes(&request, endpoint);
    request.writeInt32(0);
    std::vector<uint8_t> reply;
    if (!wire::sendFrame(fd, request.data(), request.dataSize()) ||
        !wire::recvFrame(fd, wire::kMaxReply, &reply) || reply.size() < 4 || reply[0] != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    const Mode* mode = nullptr;
    for (const Mode& m : kModes) {
        if (argc == 3 && strcmp(argv[1], m.name) == 0) mode = &m;
    }
    if (!mode) {
        fprintf(stderr, "usage: misbehaving-service MODE NAME\n");
        return 2;
    }
    const std::string endpoint =
        std::string(1, '\0') + "zilodec-misbehaving." + std::to_string(getpid());
    int listenFd = wire::listenUnix(endpoint, 16);
    if (listenFd >= 0) fcntl(listenFd, F_SETFL, 0);  // this one waits in accept
    if (listenFd < 0) {
        perror("misbehaving-service: listen");
        return 1;
    }
    int managerFd = registerService(argv[2], endpoint);
    if (managerFd < 0) {
        fprintf(stderr, "misbehaving-service: cannot register %s\n", argv[2]);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread(serve, fd, mode).detach();
    }
}
