// libcurl, loaded when it is first called rather than when the program starts. Linked in the
// usual way, libcurl and the libraries it brings (two TLS libraries, Kerberos, LDAP, SSH,
// HTTP/2, IDN: thirty of them) cost every start about 6 ms before the window can show. These
// are the functions of libcurl the program calls, under their own names, each handing over to
// libcurl itself, which the first call loads. When it cannot be loaded, every call fails as
// libcurl's own calls fail, and the error text says why.
//
// Linux only: Windows loads its DLLs its own way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    void (*globalCleanup)() = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    std::string problem;  // why libcurl is not there; empty when it is
};

template <class F>
bool take(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));  // NOLINT: dlsym's own type
    return function != nullptr;
}

Curl load() {
    Curl curl;
    // Its own symbols stay its own: nothing else in the program sees them.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps the text per thread
        const char* why = ::dlerror();
        curl.problem = std::string("libcurl could not be loaded: ") + (why ? why : "unknown");
        return curl;
    }
    const bool all = take(library, "curl_global_init", curl.globalInit) &&
                     take(library, "curl_global_cleanup", curl.globalCleanup) &&
                     take(library, "curl_easy_init", curl.easyInit) &&
                     take(library, "curl_easy_cleanup", curl.easyCleanup) &&
                     take(library, "curl_easy_setopt", curl.easySetopt) &&
                     take(library, "curl_easy_perform", curl.easyPerform) &&
                     take(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                     take(library, "curl_easy_strerror", curl.easyStrerror) &&
                     take(library, "curl_slist_append", curl.slistAppend) &&
                     take(library, "curl_slist_free_all", curl.slistFreeAll);
    if (!all) {
        // Never closed: a library half found is of no use, and closing it is no safer.
        curl = Curl{};
        curl.problem = "libcurl could not be loaded: it lacks a function this program calls";
    }
    return curl;
}

// Loaded once, by whichever thread calls first; kept for the process's lifetime.
const Curl& curl() {
    static std::once_flag once;
    static Curl* loaded = nullptr;  // never destroyed: threads may call during exit
    std::call_once(once, [] { loaded = new Curl(load()); });
    return *loaded;
}

}  // namespace

// libcurl's own signatures end in an enumeration before the arguments that follow, which
// clang warns of; both are int-sized, so nothing is promoted.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    const Curl& c = curl();
    return c.globalInit ? c.globalInit(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
    if (const Curl& c = curl(); c.globalCleanup)
        c.globalCleanup();
}

CURL* curl_easy_init() {
    const Curl& c = curl();
    return c.easyInit ? c.easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (const Curl& c = curl(); c.easyCleanup)
        c.easyCleanup(handle);
}

// An option's number says the type of its one argument, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& c = curl();
    if (!c.easySetopt)
        return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, option);
    CURLcode code = CURLE_OK;
    // NOLINTNEXTLINE(bugprone-branch-clone): curl_off_t is long on some systems only
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = c.easySetopt(handle, option, va_arg(args, long));
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        code = c.easySetopt(handle, option, va_arg(args, Function));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        code = c.easySetopt(handle, option, va_arg(args, curl_off_t));
    } else {  // an object or a blob
        code = c.easySetopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& c = curl();
    return c.easyPerform ? c.easyPerform(handle) : CURLE_FAILED_INIT;
}

// Every kind of information is written through the one pointer that follows.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Curl& c = curl();
    if (!c.easyGetinfo)
        return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, info);
    void* into = va_arg(args, void*);
    va_end(args);
    return c.easyGetinfo(handle, info, into);
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& c = curl();
    return c.easyStrerror ? c.easyStrerror(code) : c.problem.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    const Curl& c = curl();
    return c.slistAppend ? c.slistAppend(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const Curl& c = curl(); c.slistFreeAll)
        c.slistFreeAll(list);
}

}  // extern "C"
