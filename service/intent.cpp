// The "intent" argument word: KEY=VALUE words that make up a small intent
// record, appended to the send parcel as seven entries.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "commands.h"

using namespace android;

struct IntentRecord {
    std::optional<std::string> action;
    std::optional<std::string> data;
    std::optional<std::string> type;
    int32_t launchFlags = 0;
    std::optional<std::string> component;
};

// A missing value leaves a text absent, also after an earlier word set it.
static void setText(std::optional<std::string>& field, const char* value) {
    if (value != nullptr) {
        field = value;
    } else {
        field.reset();
    }
}

static void setAction(IntentRecord& record, const char* value) { setText(record.action, value); }
static void setData(IntentRecord& record, const char* value) { setText(record.data, value); }
static void setType(IntentRecord& record, const char* value) { setText(record.type, value); }
static void setComponent(IntentRecord& record, const char* value) {
    setText(record.component, value);
}
// Without a value (launchFlags or launchFlags=) the flags are 0.
static void setLaunchFlags(IntentRecord& record, const char* value) {
    record.launchFlags = value != nullptr ? decimalToInt32(value) : 0;
}

struct IntentKey {
    const char* key;
    void (*set)(IntentRecord& record, const char* value);
};

// Any other key, "categories" among them, is consumed and changes nothing.
static const IntentKey kIntentKeys[] = {
    {"action", setAction},
    {"data", setData},
    {"type", setType},
    {"launchFlags", setLaunchFlags},
    {"component", setComponent},
};

// Applies one KEY=VALUE word. Key and value are the first two "="-separated
// tokens; anything after the value is ignored. Returns false for a word
// without a key (empty, or "=" only), which ends the intent.
static bool applyIntentWord(IntentRecord& record, const char* word) {
    std::string copy(word);
    char* rest = nullptr;
    const char* key = strtok_r(&copy[0], "=", &rest);
    if (key == nullptr) return false;
    const char* value = strtok_r(nullptr, "=", &rest);

    const IntentKey* entry = findByWord(kIntentKeys, &IntentKey::key, key);
    if (entry != nullptr) entry->set(record, value);
    return true;
}

static const char* textOrNull(const std::optional<std::string>& field) {
    return field ? field->c_str() : nullptr;
}

void encodeIntent(Parcel& sendParcel, int argc, char* const argv[]) {
    IntentRecord record;
    while (optind < argc && applyIntentWord(record, argv[optind])) optind++;

    writeOptionalString16(sendParcel, textOrNull(record.action));
    writeOptionalString16(sendParcel, textOrNull(record.data));
    writeOptionalString16(sendParcel, textOrNull(record.type));
    sendParcel.writeInt32(record.launchFlags);
    writeOptionalString16(sendParcel, textOrNull(record.component));
    sendParcel.writeInt32(0);
    sendParcel.writeInt32(-1);
}

void writeOptionalString16(Parcel& parcel, const char* text) {
    if (text == nullptr) {
        parcel.writeInt32(-1);
        return;
    }
    const String16 converted(text);
    parcel.writeString16(converted);
}
