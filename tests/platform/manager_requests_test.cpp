// The service manager's registry and request handler, in-process: what both
// transports' loops rely on, and the driver's handler fed what an untrusted
// client may send.
#include "ManagerLoops.h"
#include "ManagerProtocol.h"
#include "Registry.h"
#include "Requests.h"
#include "Wire.h"

#include <binder/Parcel.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using android::Parcel;
using android::String16;
using namespace servicemanager;

namespace {

// Drives a registry and its three request entry points directly, with no process, socket or driver
// between. Helpers build numbered names and owned entries, the tests feed them to add, find and
// forgetOwner, and the listing is parsed back to see what is really held. The request tests build
// raw bytes by hand, call a handler and compare the status it gives. The registry must be looked
// at after the requests, since a handler could report an error and still have stored something.
constexpr size_t kRoomy = size_t(64) << 20;

String16 nameOf(const char* prefix, int i) { return String16((prefix + std::to_string(i)).c_str()); }

// Handle and owner carry the same number, so an entry found later shows by either field who added
// it.
Service ownedBy(uint64_t owner) {
    Service s;
    s.handle = uint32_t(owner);
    s.owner = Owner(owner);
    return s;
}

// Reads the names back out of the serialized listing, so the tests check what a client would
// receive. Units are narrowed to char, which keeps ASCII names only.
std::vector<std::string> listed(const Registry& registry) {
    Parcel listing;
    registry.writeListing(&listing);
    // Writing leaves the position at the end; without the rewind the count would not be read from
    // the start.
    listing.setDataPosition(0);
    std::vector<std::string> names;
    const int32_t count = listing.readInt32();
    for (int32_t i = 0; i < count; ++i) {
        const String16 name = listing.readString16();
        names.emplace_back(name.c_str(), name.c_str() + name.size());
    }
    return names;
}

// Names taken over by another owner are that owner's alone: the first one
// keeps nothing of them, however many rounds of replacement pass.
TEST(Registry, ReplacedNamesLeaveTheirFormerOwner) {
    Registry registry(kRoomy);
    for (uint64_t round = 0; round < 8; ++round) {
        // Owners are new in every round, 1 and 2, then 3 and 4, up to 15 and 16, so nothing left
        // from an earlier round can pass for the current one.
        const uint64_t first = 2 * round + 1;
        const uint64_t second = first + 1;
        for (int i = 0; i < 512; ++i) ASSERT_EQ(registry.add(nameOf("n", i), ownedBy(first)), android::OK);
        for (int i = 0; i < 512; ++i) ASSERT_EQ(registry.add(nameOf("n", i), ownedBy(second)), android::OK);
        // Nobody called forgetOwner for the first owner: replacing its last name must by itself
        // end its ownership.
        EXPECT_FALSE(registry.owns(Owner(first))) << round;
        // Also empties the registry, so the next round starts with plain adds again.
        registry.forgetOwner(Owner(second));
        EXPECT_FALSE(registry.owns(Owner(second))) << round;
        EXPECT_TRUE(listed(registry).empty()) << round;
    }
}

// A name replaced by another owner stays when the first owner goes.
TEST(Registry, ForgettingAnOwnerKeepsWhatOthersReplaced) {
    Registry registry(kRoomy);
    ASSERT_EQ(registry.add(String16("a"), ownedBy(1)), android::OK);
    ASSERT_EQ(registry.add(String16("b"), ownedBy(1)), android::OK);
    // Moves "b" to owner 2 while owner 1 still holds "a", so forgetting owner 1 has one name to
    // drop and one to leave.
    ASSERT_EQ(registry.add(String16("b"), ownedBy(2)), android::OK);
    registry.forgetOwner(Owner(1));
    EXPECT_EQ(listed(registry), std::vector<std::string>{"b"});
    Service found;
    ASSERT_TRUE(registry.find(String16("b"), &found));
    EXPECT_EQ(found.owner, Owner(2));
}

// Three limits are tried: name length, number of services and listing size. A bad name gives
// BAD_VALUE, a full registry NO_MEMORY.
TEST(Registry, BoundsRefuseWhatWouldNotFitAListing) {
    const std::u16string units(kMaxNameUnits + 1, u'x');
    const String16 longest(units.data(), kMaxNameUnits);
    const String16 tooLong(units.data(), kMaxNameUnits + 1);
    Registry registry(kRoomy);
    EXPECT_EQ(registry.add(longest, ownedBy(1)), android::OK);
    EXPECT_EQ(registry.add(tooLong, ownedBy(1)), android::BAD_VALUE);
    EXPECT_EQ(registry.add(String16(), ownedBy(1)), android::BAD_VALUE) << "no name";
    // Starts at 1 because the longest name already holds one place; the loop fills exactly the
    // remaining kMaxServices - 1.
    for (size_t i = 1; i < kMaxServices; ++i) {
        ASSERT_EQ(registry.add(nameOf("m", int(i)), ownedBy(1)), android::OK) << i;
    }
    EXPECT_EQ(registry.add(String16("one too many"), ownedBy(1)), android::NO_MEMORY);
    EXPECT_EQ(registry.add(nameOf("m", 1), ownedBy(2)), android::OK) << "replacing is not adding";

    // The listing bound of a transport: a count word and one name of 4 units.
    Registry small(4 + 4 + 12);
    // Fills the bound exactly: 4 bytes of count, 4 of length, and 4 units with their terminator,
    // 10 bytes padded to 12, make 20.
    EXPECT_EQ(small.add(String16("abcd"), ownedBy(1)), android::OK);
    // Even one unit needs 4 bytes of length and 4 of text, which would bring the listing to 28 of
    // 20 bytes.
    EXPECT_EQ(small.add(String16("e"), ownedBy(1)), android::NO_MEMORY);
}

TEST(Requests, AnotherUserIsRefusedEveryRequest) {
    Registry registry(kRoomy);
    ASSERT_EQ(registry.add(String16("alpha"), ownedBy(1)), android::OK);
    // The id is only passed as an argument, so no privilege is needed: root uses 65534, user 1000
    // uses 1001.
    uid_t other = geteuid() == 0 ? 65534 : geteuid() + 1;
    if (other == geteuid()) other = 1;
    // Nothing of the request is read, so the carrier is never asked.
    Carrier carrier;
    // The comma records the failure and still gives the lambda its return value, so the remaining
    // codes are tried too.
    carrier.readService = [](const Parcel&, Service*) { return ADD_FAILURE(), true; };
    carrier.writeService = [](const Service&, Parcel*) { ADD_FAILURE(); };
    carrier.add = [](const String16&, const Service&) { return ADD_FAILURE(), android::OK; };
    for (int32_t code : {android::manager::kPing, android::manager::kCheck, android::manager::kList,
                         android::manager::kAdd}) {
        Parcel body;
        body.writeString16(String16("alpha"));
        Parcel reply;
        android::status_t status = android::OK;
        std::shared_ptr<const std::vector<uint8_t>> listing;
        // True means the request was answered, even by a refusal; the refusal itself is in status,
        // which starts as OK so that an untouched one is noticed.
        EXPECT_TRUE(answer(&registry, carrier, code, other, body, &status, &reply, &listing)) << code;
        EXPECT_EQ(status, android::PERMISSION_DENIED) << code;
        EXPECT_EQ(reply.dataSize(), 0u) << code;
        EXPECT_EQ(listing, nullptr) << code;
    }
    EXPECT_EQ(listed(registry), std::vector<std::string>{"alpha"});
}

// The driver's handler, as a client of this user may call it: every
// malformed request gets an error status and registers nothing.
TEST(DriverRequests, MalformedRequestsAreRefusedAndChangeNothing) {
    using android::kernel::Incoming;
    using android::kernel::Outgoing;
    Parcel named;
    named.writeString16(String16("intruder"));
    // The object's offset once appended: 4 bytes of length plus 8 units and a terminator, 18 bytes
    // padded to 20, give 24.
    const size_t at = named.dataSize();
    flat_binder_object handle{};
    handle.hdr.type = BINDER_TYPE_HANDLE;
    handle.handle = 5;
    flat_binder_object local = handle;
    local.hdr.type = BINDER_TYPE_BINDER;

    // Appends the object as plain bytes, leaving its offset to each case, so that a wrong, doubled
    // or missing offset can be sent.
    auto withObject = [&](const flat_binder_object& obj) {
        std::vector<uint8_t> data(named.data(), named.data() + named.dataSize());
        const auto* bytes = reinterpret_cast<const uint8_t*>(&obj);
        data.insert(data.end(), bytes, bytes + sizeof obj);
        return data;
    };
    // Little-endian 0x7ffffffe, followed by only 4 bytes. Doubled for UTF-16, such a length no
    // longer fits a signed 32-bit size.
    const std::vector<uint8_t> hugeLength = {0xfe, 0xff, 0xff, 0x7f, 'a', 0, 0, 0};
    const std::vector<uint8_t> nameOnly(named.data(), named.data() + named.dataSize());
    const std::vector<uint8_t> good = withObject(handle);
    const std::vector<uint8_t> binderObject = withObject(local);
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 4);
    // A length of -1 marks a null string and has no text after it, so the object starts at offset
    // 4, as its case lists.
    std::vector<uint8_t> nameless = {0xff, 0xff, 0xff, 0xff};
    const auto* handleBytes = reinterpret_cast<const uint8_t*>(&handle);
    nameless.insert(nameless.end(), handleBytes, handleBytes + sizeof handle);
    const struct {
        const char* name;
        uint32_t code;
        // Points at the vectors above, which must outlive the table.
        const std::vector<uint8_t>* data;
        std::vector<binder_size_t> offsets;
        android::status_t status;
    } cases[] = {
        {"an unknown code", 99, &good, {at}, android::UNKNOWN_TRANSACTION},
        {"a check with a length near 2^31", android::manager::kCheck, &hugeLength, {},
         android::BAD_VALUE},
        {"an add with a length near 2^31", android::manager::kAdd, &hugeLength, {},
         android::BAD_VALUE},
        {"an add without its object", android::manager::kAdd, &nameOnly, {}, android::BAD_VALUE},
        {"an add cut inside its object", android::manager::kAdd, &truncated, {at},
         android::BAD_VALUE},
        {"an add whose object is not listed where it lies", android::manager::kAdd, &good,
         {at + 4}, android::BAD_VALUE},
        {"an add listing the object twice", android::manager::kAdd, &good, {at, at},
         android::BAD_VALUE},
        {"an add of a local object, not a handle", android::manager::kAdd, &binderObject, {at},
         android::BAD_VALUE},
        {"an add whose name is absent", android::manager::kAdd, &nameless, {4},
         android::BAD_VALUE},
    };
    // Shared by all the cases, so the one check after the loop covers whatever any of them might
    // have registered.
    Registry registry(kRoomy);
    for (const auto& c : cases) {
        Incoming in{};
        in.code = c.code;
        // The sender is this user, so the statuses come from the malformed content and not from
        // the user check.
        in.senderEuid = geteuid();
        in.data = c.data->data();
        in.size = c.data->size();
        in.offsets = c.offsets.data();
        in.offsetCount = c.offsets.size();
        Outgoing out;
        answerDriverRequest(&registry, in, &out);
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_TRUE(out.data.empty()) << c.name;
    }
    EXPECT_TRUE(listed(registry).empty());
}

// The socket manager's handler: an add without a name is answered with an
// error status, as one without an endpoint is, and registers nothing.
TEST(SocketRequests, AddsWithoutANameOrEndpointAreRefused) {
    const struct {
        const char* name;
        int32_t nameLength;  // -1: absent
        const char* endpoint;
    } cases[] = {
        {"an absent name", -1, "/tmp/endpoint"},
        {"an empty name", 0, "/tmp/endpoint"},
        {"an empty endpoint", 1, ""},
    };
    Registry registry(kRoomy);
    const android::FramePeer peer{1, geteuid(), 0, 0};
    for (const auto& c : cases) {
        Parcel request;
        request.writeInt32(android::manager::kAdd);
        if (c.nameLength < 0) {
            // The length word alone makes the name absent; an empty name is instead written as a
            // string of length 0, a separate case.
            request.writeInt32(-1);
        } else {
            request.writeString16(String16(std::string(size_t(c.nameLength), 'x').c_str()));
        }
        android::wire::writeBytes(&request, c.endpoint);
        request.writeInt32(1);
        android::FrameReply reply;
        // A refused add still produces a reply, and without one there would be no status to read
        // below.
        ASSERT_TRUE(answerSocketRequest(&registry, peer, request.data(), request.dataSize(), &reply))
            << c.name;
        Parcel answer;
        answer.setData(reply.bytes.data(), reply.bytes.size());
        // Here the status is the first word of the reply bytes, whereas the driver's handler
        // returns it in a field beside the data.
        EXPECT_EQ(answer.readInt32(), android::BAD_VALUE) << c.name;
    }
    EXPECT_TRUE(listed(registry).empty());
}

}  // namespace
