// service call SERVICE CODE [ARGUMENT ...]: sends one transaction built from
// the argument words and prints the reply.
#include <binder/TextOutput.h>
#include <unistd.h>


#include "commands.h"

using namespace android;

// Each writer starts with the cursor just past its argument word, appends its
// group to the send parcel and leaves the cursor on the next unread word.
static void writeIntArgument(Parcel& sendParcel, int /*argc*/, char* const argv[]) {
    sendParcel.writeInt32(decimalToInt32(argv[optind]));
    optind++;
}

static void writeStringArgument(Parcel& sendParcel, int /*argc*/, char* const argv[]) {
    const String16 text(argv[optind]);
    sendParcel.writeString16(text);
    optind++;
}

static void writeNullArgument(Parcel& sendParcel, int /*argc*/, char* const /*argv*/[]) {
    sendParcel.writeStrongBinder(nullptr);
}

static void writeIntentArgument(Parcel& sendParcel, int argc, char* const argv[]) {
    encodeIntent(sendParcel, argc, argv);
}

struct ArgumentWord {
    const char* word;
    // The complaint when the word is the last one; null for a word that
    // takes no operand.
    const char* missingOperandComplaint;
    void (*write)(Parcel& sendParcel, int argc, char* const argv[]);
};

static const ArgumentWord kArgumentWords[] = {
    {"i32", "service: no integer supplied for 'i32'", writeIntArgument},
    {"s16", "service: no string supplied for 's16'", writeStringArgument},
    {"null", nullptr, writeNullArgument},
    {"intent", nullptr, writeIntentArgument},
};

// Encodes the argument words from the cursor on. On a bad word it complains
// and stops; what was written so far stays in the parcel. Returns whether all
// words were good.
static bool encodeArguments(Parcel& sendParcel, int argc, char* const argv[]) {
    while (optind < argc) {
        const char* word = argv[optind];
        const ArgumentWord* entry = findByWord(kArgumentWords, &ArgumentWord::word, word);
        if (entry == nullptr) {
            aerr << "service: unknown option " << word << "\n";
            return false;
        }
        optind++;
        if (entry->missingOperandComplaint != nullptr && optind >= argc) {
            aerr << entry->missingOperandComplaint << "\n";
            return false;
        }
        entry->write(sendParcel, argc, argv);
    }
    return true;
}

// Builds the send parcel, sends it and prints the reply. The parcel goes out
// even after a bad argument word, with what it holds by then. Returns whether
// all argument words were good.
static bool sendTransaction(const sp<IBinder>& binder, const String16& descriptor,
                            uint32_t code, int argc, char* const argv[]) {
    Parcel sendParcel;
    Parcel replyParcel;
    sendParcel.writeInterfaceToken(descriptor);
    const bool argumentsGood = encodeArguments(sendParcel, argc, argv);

    // A failed transaction has no message of its own: the reply shows it.
    binder->transact(code, sendParcel, &replyParcel, 0);
    aout << "Result: ";
    replyParcel.print(aout, 0);
    aout << "\n";
    return argumentsGood;
}

int32_t runCallCommand(const sp<IServiceManager>& serviceManager, int argc,
                       char* const argv[]) {
    const int commandIndex = optind;
    optind = commandIndex + 1;
    if (argc <= commandIndex + 2) {
        aerr << (argc <= commandIndex + 1 ? "service: No service specified for call"
                                          : "service: No code specified for call")
             << "\n";
        printUsage();
        return kStatusUsageError;
    }

    const char* serviceName = argv[optind];
    optind++;
    sp<IBinder> binder = lookUpService(serviceManager, serviceName);
    String16 descriptor = queryInterfaceDescriptor(binder);
    // The signed number is sent bit for bit: -1 is the code 0xFFFFFFFF.
    const uint32_t code = uint32_t(decimalToInt32(argv[optind]));
    optind++;

    if (binder == nullptr || descriptor.size() == 0) {
        aerr << "service: Service " << serviceName << " does not exist" << "\n";
        descriptor = String16();
        binder.clear();
        return kStatusUsageError;
    }

    const bool argumentsGood = sendTransaction(binder, descriptor, code, argc, argv);
    descriptor = String16();
    binder.clear();

    // A Result line that could not be written ends the run there.
    if (standardOutputFailed()) return kStatusOutputFailed;
    if (!argumentsGood) {
        printUsage();
        return kStatusUsageError;
    }
    return kStatusOk;
}
