#include "search/PdfText.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace zarvo::PdfText {

namespace {

void ignoreMessage(const std::string&, void*) {}

// Poppler keeps process-wide state (its global parameters and font caches) that its C++ interface
// does not promise to guard, so documents are read one at a time.
std::mutex& popplerLock() {
    static auto* lock = new std::mutex;
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(ignoreMessage, nullptr); });
    return *lock;
}

}  // namespace

std::optional<std::vector<std::string>> pages(std::string_view bytes, int maxPages) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    std::lock_guard guard(popplerLock());
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document || document->is_locked()) return std::nullopt;
    const int count = maxPages < 0 ? document->pages() : std::min(maxPages, document->pages());
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        const poppler::byte_array utf8 = page->text().to_utf8();
        texts.emplace_back(utf8.begin(), utf8.end());
    }
    return texts;
}

}  // namespace zarvo::PdfText
