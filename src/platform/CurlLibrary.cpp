/*
 * Opens libcurl at run time on the first call of loaded(), fills the table of functions and
 * initialises the library once. A failure is remembered as well: later calls answer nullptr
 * without another attempt.
 */
#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace zarvo {

const CurlLibrary* CurlLibrary::loaded() {
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        auto* api = new CurlLibrary;
        bool complete = true;
        // One missing symbol clears `complete` for good, so a partly filled table is not handed
        // out.
        auto resolve = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
            complete = complete && entry;
        };
        resolve(api->globalInit, "curl_global_init");
        resolve(api->init, "curl_easy_init");
        resolve(api->setopt, "curl_easy_setopt");
        resolve(api->perform, "curl_easy_perform");
        resolve(api->getinfo, "curl_easy_getinfo");
        resolve(api->cleanup, "curl_easy_cleanup");
        resolve(api->strerror, "curl_easy_strerror");
        resolve(api->slistAppend, "curl_slist_append");
        resolve(api->slistFreeAll, "curl_slist_free_all");
        // `complete` is tested first, as globalInit may itself be null.
        if (!complete || api->globalInit(CURL_GLOBAL_NOTHING) != CURLE_OK) return nullptr;
        return api;
    }();
    return library;
}

}  // namespace zarvo
