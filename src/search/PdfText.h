#pragma once
// The text of a PDF, page by page, read with poppler from bytes already in memory (poppler never
// opens the path itself, so it cannot meet a FIFO or a file that changes under it).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::PdfText {

// The UTF-8 text of the first maxPages pages (all pages when maxPages is negative); nullopt when
// the bytes are not a PDF that opens without a password.
std::optional<std::vector<std::string>> pages(std::string_view bytes, int maxPages = -1);

}  // namespace zarvo::PdfText
