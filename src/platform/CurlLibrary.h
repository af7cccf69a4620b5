#pragma once
// libcurl and the thirty libraries it pulls in (TLS, Kerberos, LDAP, ...) are loaded by the first
// request, not at the program's start: the command-line tool, the same executable, never speaks
// HTTP and starts without them.

#include <curl/curl.h>

namespace zarvo {

struct CurlLibrary {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) init;
    decltype(&curl_easy_setopt) setopt;
    decltype(&curl_easy_perform) perform;
    decltype(&curl_easy_getinfo) getinfo;
    decltype(&curl_easy_cleanup) cleanup;
    decltype(&curl_easy_strerror) strerror;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;

    // Loaded and initialised once, never unloaded; nothing when libcurl is not there.
    static const CurlLibrary* loaded();
};

}  // namespace zarvo
