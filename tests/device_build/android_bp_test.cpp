// Android.bp, the device tree's build description of service and
// libzilodec_jni, against what CMake builds: the same sources, the platform
// libraries the components use, the same warnings, hidden symbols; and the
// components include nothing the device would not have.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// A path that cannot be read gives an empty string rather than an error, so the tests assert that
// what they rely on is not empty.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Sorts its own copy, so the caller's order stays. Duplicates are kept: a source listed twice on
// one side only still makes two sorted lists differ.
Words sorted(Words words) {
    std::sort(words.begin(), words.end());
    return words;
}

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// --- A small reader of Blueprint ---------------------------------------------
// Modules are `type { name: "x", list: ["a", "b"], flag: true, map: {...} }`;
// only the string and string-list properties at a module's top level are
// kept. Comments are // and /* */.

struct Module {
    std::string type;
    // Values are held without their quotes. A property given twice in one module keeps the later
    // value, here and in lists.
    std::map<std::string, std::string> strings;
    std::map<std::string, Words> lists;
};

// A cursor over the words that the readers below share by reference. Once ok is false their loops
// stop, and the failure travels up to readBlueprint; only readList sets it back, when it rewinds.
struct Tokens {
    Words words;
    size_t at = 0;
    bool ok = true;

    // An empty word can only mean the end: tokenize never stores one, since even the string "" is
    // kept as its opening quote.
    const std::string& peek() const {
        static const std::string end;
        return at < words.size() ? words[at] : end;
    }
    std::string take() { return at < words.size() ? words[at++] : std::string(); }
    // The word is consumed even when it does not match, so a caller that wants to try another
    // reading has to restore `at` itself, as readList does.
    void expect(const std::string& word) {
        if (take() != word) ok = false;
    }
};

// Strings keep their opening quote so they stay apart from punctuation.
Tokens tokenize(const std::string& text) {
    // For example, `name: "x",` becomes the four words `name`, `:`, `"x` and `,`.
    Tokens t;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            // Stops on the newline itself, which the whitespace branch then skips; a comment on
            // the last line ends at the end of the text.
            i = text.find('\n', i);
            if (i == std::string::npos) i = text.size();
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string::npos) {
                // A string without a closing quote fails the whole read: readBlueprint sees ok
                // false and does not enter its loop.
                t.ok = false;
                break;
            }
            // The length end - i leaves the closing quote out, so only the opening one has to be
            // stripped later, with substr(1).
            t.words.push_back(text.substr(i, end - i));
            i = end + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            size_t end = i;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
                ++end;
            }
            t.words.push_back(text.substr(i, end - i));
            i = end;
        } else {
            // Everything else is a word of one character, so "[[" gives two words and nested lists
            // can be counted off one bracket at a time.
            t.words.push_back(std::string(1, c));
            ++i;
        }
    }
    return t;
}

bool isString(const std::string& word) { return !word.empty() && word[0] == '"'; }

// Declared ahead because skipMap and skipValue call each other for nested values.
void skipValue(Tokens& t);

void skipMap(Tokens& t) {
    t.expect("{");
    // The test for an empty word ends the loop when the text runs out inside a map; the expect
    // after the loop then records the failure.
    while (t.ok && t.peek() != "}" && !t.peek().empty()) {
        t.take();
        t.expect(":");
        skipValue(t);
        // The comma is optional here, so one after the last entry is accepted, as is none.
        if (t.peek() == ",") t.take();
    }
    t.expect("}");
}

void skipValue(Tokens& t) {
    if (t.peek() == "{") return skipMap(t);
    if (t.peek() == "[") {
        t.take();
        while (t.ok && t.peek() != "]" && !t.peek().empty()) {
            // Each call either takes a word or clears ok, so this loop cannot stand still.
            skipValue(t);
            if (t.peek() == ",") t.take();
        }
        t.expect("]");
        return;
    }
    // Any other value is a single word, such as true or a string. Only the end of the text is an
    // error here.
    if (t.take().empty()) t.ok = false;
}

// The string list at the tokens, or false when the value is something else.
bool readList(Tokens& t, Words* list) {
    // Kept so that a value of another shape can be read again from its first word by skipValue.
    const size_t start = t.at;
    t.expect("[");
    while (t.ok && isString(t.peek())) {
        list->push_back(t.take().substr(1));
        if (t.peek() == ",") t.take();
    }
    if (t.ok && t.peek() == "]") {
        t.take();
        return true;
    }
    // Not a plain string list, for example a list of maps or `["a", b]`. The cursor and ok go back
    // as they were, and strings already collected are dropped, so the caller sees no trace of the
    // attempt.
    t.at = start;
    t.ok = true;
    list->clear();
    return false;
}

Module readModule(Tokens& t) {
    Module m;
    m.type = t.take();
    t.expect("{");
    while (t.ok && t.peek() != "}" && !t.peek().empty()) {
        const std::string property = t.take();
        t.expect(":");
        Words list;
        // The order matters: a string is recognised by its quote, then a list is tried, and only
        // what readList has rewound from goes to skipValue.
        if (isString(t.peek())) {
            m.strings[property] = t.take().substr(1);
        } else if (readList(t, &list)) {
            m.lists[property] = list;
        } else {
            // Flags, maps and lists of other things are passed over but still have to be well
            // formed, or the whole file counts as unreadable.
            skipValue(t);
        }
        if (t.peek() == ",") t.take();
    }
    t.expect("}");
    return m;
}

// The modules of a Blueprint text; false when it does not read.
bool readBlueprint(const std::string& text, std::vector<Module>* modules) {
    Tokens t = tokenize(text);
    while (t.ok && t.at < t.words.size()) {
        // Two words of lookahead tell an assignment from a module: `x = ["a"]` has "=" second,
        // where a module has "{". The assigned value is skipped, so a property that refers to a
        // variable is not resolved.
        if (t.words.size() > t.at + 1 && t.words[t.at + 1] == "=") {  // variable = value
            t.at += 2;
            skipValue(t);
        } else {
            modules->push_back(readModule(t));
        }
    }
    // On failure modules may already hold those read before the error; blueprintProblems returns
    // without looking at them.
    return t.ok;
}

// The pointer leads into the caller's vector and holds only while that is neither changed nor
// destroyed. The first module of that name wins.
const Module* moduleNamed(const std::vector<Module>& modules, const std::string& name) {
    for (const Module& m : modules) {
        auto found = m.strings.find("name");
        if (found != m.strings.end() && found->second == name) return &m;
    }
    return nullptr;
}

// A list property with what the module's defaults give for it first.
Words listOf(const std::vector<Module>& modules, const Module& m, const std::string& property) {
    // With defaults giving ["a"] and the module itself ["b"], the result is a, b. Defaults may
    // have defaults of their own, which the recursion follows, so they must not lead back to
    // themselves. A name not found among the modules adds nothing.
    Words all;
    auto defaults = m.lists.find("defaults");
    if (defaults != m.lists.end()) {
        for (const std::string& name : defaults->second) {
            const Module* d = moduleNamed(modules, name);
            if (d != nullptr) {
                const Words inherited = listOf(modules, *d, property);
                all.insert(all.end(), inherited.begin(), inherited.end());
            }
        }
    }
    auto own = m.lists.find(property);
    if (own != m.lists.end()) all.insert(all.end(), own->second.begin(), own->second.end());
    return all;
}

// --- What CMake builds -------------------------------------------------------

// For each device module, the sources of the CMake targets it is made of, as
// paths from the top of the tree; and the warnings CMake gives them.
struct CMakeView {
    // Keyed by device module name. Several "sources" lines may name the same module, one for each
    // target, and their files are added up.
    std::map<std::string, Words> sources;
    Words warnings;
};

// Lines of the generated file, fields apart by tabs: "sources MODULE DIR
// SRC;SRC..." and "options OPTION;OPTION...".
CMakeView readCMakeView(const std::string& path, const std::string& top) {
    // A missing file leaves the view empty, which DeclaresWhatCMakeBuilds asserts against before
    // comparing.
    CMakeView view;
    std::istringstream lines(contents(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        if (kind == "sources") {
            std::string module, dir, list;
            std::getline(fields, module, '\t');
            std::getline(fields, dir, '\t');
            std::getline(fields, list, '\t');
            std::istringstream items(list);
            std::string src;
            while (std::getline(items, src, ';')) {
                // A relative source is taken from DIR. With DIR `<top>/service`, `usage.cpp`
                // becomes `<top>/service/usage.cpp` and then, on the next line,
                // `service/usage.cpp`, the form Android.bp uses.
                std::string full = src[0] == '/' ? src : dir + "/" + src;
                // The slash in the prefix keeps a sibling folder whose name merely begins like top
                // from matching. A source outside the tree stays absolute.
                if (full.rfind(top + "/", 0) == 0) full = full.substr(top.size() + 1);
                view.sources[module].push_back(full);
            }
        } else if (kind == "options") {
            std::string list;
            std::getline(fields, list, '\t');
            std::istringstream items(list);
            std::string option;
            while (std::getline(items, option, ';')) {
                // Only warning options are compared. -Werror is left out here and in
                // blueprintProblems alike, so either side may have it alone; the two filters have
                // to stay the same.
                if (option.rfind("-W", 0) == 0 && option != "-Werror") view.warnings.push_back(option);
            }
        }
    }
    return view;
}

// --- The checks; each gives what is wrong, or nothing ------------------------

struct Expected {
    const char* name;
    const char* type;
    // The complete set, including what defaults add: blueprintProblems reports a library too many
    // as well as one missing.
    Words sharedLibs;
};

const Expected kModules[] = {
    {"service", "cc_binary", {"libbinder", "libutils"}},
    {"libzilodec_jni", "cc_library_shared", {"liblog", "libnativehelper"}},
};

// CheckNamesEveryDrift looks for fragments of these messages, such as "service srcs are [", so a
// change of wording here has to be made there too.
Words blueprintProblems(const std::string& text, const CMakeView& cmake) {
    std::vector<Module> modules;
    if (!readBlueprint(text, &modules)) return {"Android.bp does not read as Blueprint"};
    Words problems;
    for (const Expected& e : kModules) {
        const Module* m = moduleNamed(modules, e.name);
        if (m == nullptr || m->type != e.type) {
            problems.push_back(std::string("no ") + e.type + " " + e.name);
            // With the module missing or of another type, its lists are not compared, so one cause
            // does not give a row of follow-on problems.
            continue;
        }
        const std::string name = e.name;
        const Words srcs = sorted(listOf(modules, *m, "srcs"));
        const auto built = cmake.sources.find(name);
        // A module the view does not know is compared with an empty list, so its sources are
        // reported instead of being passed over.
        const Words expected = built == cmake.sources.end() ? Words{} : sorted(built->second);
        if (srcs != expected) {
            problems.push_back(name + " srcs are [" + joined(srcs) + "], CMake builds [" +
                               joined(expected) + "]");
        }
        const Words libs = sorted(listOf(modules, *m, "shared_libs"));
        if (libs != sorted(e.sharedLibs)) {
            problems.push_back(name + " shared_libs are [" + joined(libs) + "], not [" +
                               joined(e.sharedLibs) + "]");
        }
        Words warnings;
        for (const std::string& flag : listOf(modules, *m, "cflags")) {
            if (flag.rfind("-W", 0) == 0 && flag != "-Werror") warnings.push_back(flag);
        }
        if (sorted(warnings) != sorted(cmake.warnings)) {
            problems.push_back(name + " warns with [" + joined(sorted(warnings)) +
                               "], CMake with [" + joined(sorted(cmake.warnings)) + "]");
        }
    }
    const Module* library = moduleNamed(modules, "libzilodec_jni");
    // A library that is missing altogether has already been reported by the loop above.
    if (library != nullptr) {
        const Words cflags = listOf(modules, *library, "cflags");
        if (std::find(cflags.begin(), cflags.end(), "-fvisibility=hidden") == cflags.end()) {
            problems.push_back("libzilodec_jni does not hide its symbols (-fvisibility=hidden)");
        }
    }
    return problems;
}

// The standard C and C++ headers and the POSIX ones that a deliverable may
// use, and <sys/ioctl.h>, where both glibc and bionic declare ioctl().
const std::set<std::string> kSystemHeaders = {
    // C++
    "algorithm", "any", "array", "atomic", "bitset", "chrono", "charconv", "climits",
    "cassert", "cctype", "cerrno", "cinttypes", "clocale", "cmath", "condition_variable",
    "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime",
    "cwchar", "deque", "exception", "functional", "initializer_list", "iomanip", "ios",
    "iosfwd", "iostream", "istream", "iterator", "limits", "list", "map", "memory", "mutex",
    "new", "numeric", "optional", "ostream", "queue", "set", "sstream", "stack", "stdexcept",
    "string", "string_view", "system_error", "thread", "tuple", "type_traits", "unordered_map",
    "unordered_set", "utility", "variant", "vector",
    // C
    "assert.h", "ctype.h", "errno.h", "inttypes.h", "limits.h", "locale.h", "math.h",
    "signal.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
    "string.h", "time.h", "wchar.h",
    // POSIX
    "dirent.h", "fcntl.h", "poll.h", "pthread.h", "strings.h", "sys/mman.h", "sys/select.h",
    "sys/socket.h", "sys/stat.h", "sys/time.h", "sys/types.h", "sys/uio.h", "sys/un.h",
    "sys/wait.h", "unistd.h",
    // Linux and bionic
    "sys/ioctl.h",
};

// What is wrong with one line of a file in folder, or "".
std::string includeProblem(const std::string& top, const std::string& folder,
                           const std::string& line) {
    // The first character that is not blank must be '#', so a line commented out with // gives no
    // problem. Blanks are allowed before and after the '#', as in "#  include <unistd.h>".
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos) return "";
    const char open = line[at];
    // The closing mark follows from the opening one: '>' for '<', otherwise a quote. If the
    // opening character is neither, as in an include of a macro, the next line passes the line
    // over.
    const size_t end = line.find(open == '<' ? '>' : '"', at + 1);
    if ((open != '<' && open != '"') || end == std::string::npos) return "";
    const std::string header = line.substr(at + 1, end - at - 1);
    if (open == '"') {
        // A quoted header must be a plain file name in the same folder. Any slash is refused even
        // if the file exists, so "../dock_jni/sysfs_reader.h" is a problem in service/.
        const bool own = header.find('/') == std::string::npos &&
                         isFile(top + "/" + folder + "/" + header);
        return own ? "" : "\"" + header + "\" is not in " + folder + "/";
    }
    if (header == "jni.h" || kSystemHeaders.count(header) != 0) return "";
    // Angle-bracket headers outside the list pass only if the tree has a file at that path under
    // platform/include, so adding a header there also allows it in the deliverables.
    if (isFile(top + "/platform/include/" + header)) return "";
    return "<" + header + "> is neither a system header nor one the platform declares";
}

Words filesOf(const std::string& top, const std::string& folder) {
    Words names;
    DIR* dir = opendir((top + "/" + folder).c_str());
    // A folder that cannot be opened looks the same as one without sources; the test asserts that
    // neither deliverable's list is empty.
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t dot = name.rfind('.');
        // Taken from the last dot, so "a.b.cpp" counts as ".cpp". Folders below this one are not
        // searched.
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        if (ext == ".cpp" || ext == ".h") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the order of reported problems the same from run to
    // run.
    return sorted(names);
}

const char* const kDeliverables[] = {"service", "dock_jni"};

Words includeProblems(const std::string& top) {
    Words problems;
    for (const char* folder : kDeliverables) {
        for (const std::string& name : filesOf(top, folder)) {
            std::istringstream lines(contents(top + "/" + folder + "/" + name));
            std::string line;
            while (std::getline(lines, line)) {
                const std::string problem = includeProblem(top, folder, line);
                if (!problem.empty()) problems.push_back(std::string(folder) + "/" + name + ": " + problem);
            }
        }
    }
    return problems;
}

// --- Tests -------------------------------------------------------------------

const std::string kTop = ZILODEC_SOURCE_DIR;

CMakeView cmakeView() { return readCMakeView(ZILODEC_CMAKE_VIEW, kTop); }

TEST(AndroidBp, DeclaresWhatCMakeBuilds) {
    CMakeView cmake = cmakeView();
    // operator[] adds an empty entry for a module the view lacks, which then fails here. That is
    // why this view, unlike the one in CheckNamesEveryDrift, is not const.
    ASSERT_FALSE(cmake.sources["service"].empty());
    ASSERT_FALSE(cmake.sources["libzilodec_jni"].empty());
    ASSERT_FALSE(cmake.warnings.empty());
    const std::string text = contents(kTop + "/Android.bp");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(blueprintProblems(text, cmake), Words{});
}

TEST(AndroidBp, DeliverablesIncludeOnlyWhatTheDeviceHas) {
    // Without files to scan includeProblems returns an empty list, and the comparison below would
    // pass having checked nothing.
    ASSERT_FALSE(filesOf(kTop, "service").empty());
    ASSERT_FALSE(filesOf(kTop, "dock_jni").empty());
    EXPECT_EQ(includeProblems(kTop), Words{});
}

// Changes the first occurrence only, and returns the text as it was when `from` is not found; the
// caller has to notice that.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each change to the real Android.bp is one way it can drift from CMake; the
// check names it.
TEST(AndroidBp, CheckNamesEveryDrift) {
    const CMakeView cmake = cmakeView();
    const std::string real = contents(kTop + "/Android.bp");
    ASSERT_NE(real.find("\"service/usage.cpp\","), std::string::npos);
    // Each row is an edited copy of the real file and a fragment that some reported problem must
    // contain. In the last row the extra brackets are never closed, so skipValue runs on to the
    // end of the text and the read fails.
    const struct {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"a source left out", replaced(real, "\"service/usage.cpp\",", ""),
         "service srcs are ["},
        {"a stand-in source added",
         replaced(real, "\"dock_jni/load.cpp\",", "\"dock_jni/load.cpp\", \"platform/src/log/log.cpp\","),
         "libzilodec_jni srcs are ["},
        {"a library too many", replaced(real, "\"libutils\",", "\"libutils\", \"libcutils\","),
         "service shared_libs are ["},
        {"a library missing", replaced(real, "\"liblog\",", ""), "libzilodec_jni shared_libs are ["},
        {"a warning missing", replaced(real, "\"-Wshadow\",", ""), "service warns with ["},
        {"symbols visible", replaced(real, "\"-fvisibility=hidden\"", "\"-O2\""),
         "libzilodec_jni does not hide its symbols"},
        {"the tool renamed", replaced(real, "name: \"service\"", "name: \"servicecmd\""),
         "no cc_binary service"},
        {"the library as a static one", replaced(real, "cc_library_shared {", "cc_library_static {"),
         "no cc_library_shared libzilodec_jni"},
        {"broken syntax", replaced(real, "srcs: [", "srcs: [[["), "does not read as Blueprint"},
    };
    for (const auto& c : cases) {
        // Fails when a replacement found nothing to replace, for instance after Android.bp was
        // laid out differently; the row would otherwise test the unchanged file.
        ASSERT_NE(c.text, real) << c.what;
        const Words problems = blueprintProblems(c.text, cmake);
        // One edit may cause several problems, so it is enough that one of them is the expected
        // one.
        const bool named = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
            return p.find(c.problem) != std::string::npos;
        });
        EXPECT_TRUE(named) << c.what << ": " << joined(problems);
    }
}

TEST(IncludeCheck, AllowsOnlyOwnSystemAndPlatformHeaders) {
    // Each line is judged as if it stood in a file of service/, against the real tree:
    // "commands.h" is allowed because service/ has it, and <binder/Parcel.h> because
    // platform/include does.
    const struct {
        const char* line;
        bool allowed;
    } cases[] = {
        {"#include \"commands.h\"", true},
        {"#include <binder/Parcel.h>", true},
        {"#include <utils/String16.h>", true},
        {"#include <jni.h>", true},
        {"#include <cstdio>", true},
        {"#  include <unistd.h>", true},
        {"#include <sys/ioctl.h>", true},
        {"// #include <gtest/gtest.h>", true},
        {"#include \"Wire.h\"", false},
        {"#include \"../platform/src/binder/Wire.h\"", false},
        {"#include \"../dock_jni/sysfs_reader.h\"", false},
        {"#include <binder/Wire.h>", false},
        {"#include <gtest/gtest.h>", false},
        {"#include <umockdev.h>", false},
        {"#include <linux/android/binder.h>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(includeProblem(kTop, "service", c.line).empty(), c.allowed) << c.line;
    }
}

}  // namespace
