// The service tool's commands and the operations they share.
//
// The entry owns the service manager reference and lends it to a command;
// a command finds its command word at the argument cursor optind and
// advances the cursor over the operands it consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/TextOutput.h>
#include <binder/Parcel.h>
#include <utils/String16.h>
#include <utils/String8.h>

// Exit statuses: the only values the tool returns.
enum : int32_t {
    kStatusOk = 0,
    // Standard output could not be written (a full disk, a pipe nobody
    // reads): the run stopped at that write, whatever its command was. 1, as
    // other shell tools give for a write error; 10 and 20 mean other things.
    kStatusOutputFailed = 1,
    kStatusUsageError = 10,
    kStatusNoServiceManager = 20,
};

// The entry of a constant table whose word (the member field) is word, or
// null: the one lookup of the command words, the argument words and the
// intent keys.
template <typename Entry, size_t N>
const Entry* findByWord(const Entry (&table)[N], const char* const Entry::*field, const char* word) {
    for (const Entry& entry : table) {
        if (strcmp(entry.*field, word) == 0) return &entry;
    }
    return nullptr;
}

// Writes the usage text to standard output.
void printUsage();
// Whether a write to standard output has failed for good. The stream hands
// over each line as it ends, and from a failed write on every print gives
// the failure, so this tells about everything up to the last line ended.
bool standardOutputFailed();

int32_t runCheckCommand(const android::sp<android::IServiceManager>& serviceManager, int argc,
                        char* const argv[]);
int32_t runListCommand(const android::sp<android::IServiceManager>& serviceManager);
int32_t runCallCommand(const android::sp<android::IServiceManager>& serviceManager, int argc,
                       char* const argv[]);

// Appends the intent record built from the KEY=VALUE words at the cursor.
void encodeIntent(android::Parcel& sendParcel, int argc, char* const argv[]);
// Appends a text that may be absent (null): -1, or the text as UTF-16.
void writeOptionalString16(android::Parcel& parcel, const char* text);

// Looks a service up by its name as typed; null when it is not registered.
android::sp<android::IBinder> lookUpService(
    const android::sp<android::IServiceManager>& serviceManager, const char* name);
// The interface descriptor the object reports; empty for a null handle or a
// failed query.
android::String16 queryInterfaceDescriptor(android::sp<android::IBinder> binder);
// UTF-16 text as printable UTF-8; units 0x0000 are dropped.
android::String8 narrowString16(const android::String16& text);
// The same bytes printed to a stream as they are made.
void printNarrowed(android::TextOutput& to, const android::String16& text);

// A decimal number as atoi reads it; values beyond 32 bits wrap modulo 2^32.
int32_t decimalToInt32(const char* text);
