/*
 * Pairs English descriptions with the plan fields expected of them, all written as plain strings
 * and flags so that a row reads like a note. A row sets only what its plan should hold; the
 * defaults of DescriptionCase stand for everything the plan should leave out. Relative phrases are
 * tied to one fixed moment, so the dates in the rows hold only for a reading at that moment. Time
 * windows come in two layers, a core span the phrase means and a wider span around it.
 */
#pragma once
// Descriptions with the plans they give, read on Wednesday 14 May 2025 at noon: the table of the
// description test, and the work of the time-phrase benchmark. Times are written as in
// TimePhrasesTimes.h.

#include <vector>

namespace zarvo::test {

// An aggregate without constructors, so that rows can name the members they set. Named members
// must appear in declaration order, so moving one here breaks the rows that use it. A new member
// needs a default to leave existing rows meaning the same. The pointers refer to string literals
// and own nothing.
struct DescriptionCase {
    // The one member without a default. It may contain capitals, as in "photos from New York",
    // while the expected words are in lower case.
    const char* description;
    // The order counts and need not follow the description: "christmas party photos" gives "party
    // christmas". "New York" counts as two groups.
    const char* names = "";  // the first word of each name group, blank-separated
    // Blank-separated as well, since one word can stand for several kinds: "scan" gives "image
    // pdf". A word can give a kind and still remain a name, as "screenshots" does, while "letter"
    // gives only the kind document.
    const char* kinds = "";
    const char* place = nullptr;
    // Different words fall together: big, huge and even "long video" give large, while small and
    // tiny give small.
    const char* size = nullptr;
    // Either newest, from "latest" or "new", or oldest, from "oldest" or "old". It is independent
    // of the time window: "the latest invoice from last year" has both.
    const char* recency = nullptr;
    // Start of the wider span. The margin before the core grows with the period named: one day for
    // "the 3rd of march", 7 days for "in march" and 31 days for "in 2019".
    const char* after = "-";
    // End of the wider span, absent when the window stays open, as for "yesterday's notes". It can
    // also stand alone: "from ages ago" gives only an end, now-730d. The margin need not match the
    // one at the start: "for the march quarter" begins 7 days before 1 January but ends 70 days
    // after 1 April.
    const char* before = "-";
    // Start of the span the phrase itself means. For "slides from last week" it is Monday 5 May,
    // while after reaches back to today-14d, which is 30 April. It can be absent although after is
    // given, as for "this morning".
    const char* coreAfter = "-";
    // Names the first moment past the span, so a single day ends at the start of the next:
    // 2025-03-04 for the 3rd of March. An open phrase still gets an end here although before is
    // absent: "since march" ends at now+1d. For "two weeks ago", 336 hours back, the core runs
    // from now-464h to now-208h, 128 hours to either side.
    const char* coreBefore = "-";
    // Goes with the time bounds: rows with a bound have a label and rows without one do not.
    // "budget for next week" has neither, although it names a period.
    const char* label = nullptr;
    // Follows the start of the period found, not always the word typed: "march quarter" gives
    // "january" and "Q3 2024" gives "july 2024". Relative phrases such as "last month" have none.
    const char* firstDateWord = nullptr;  // nullptr: no date words
    bool mine = false;
};

// Inline, so that several source files can include the header and still share one table.
inline const std::vector<DescriptionCase>& descriptions() {
    // Built once, on the first call. A date without a year falls in the past or the current period
    // as seen from 14 May 2025: "monday" is 12 May, "friday" is 9 May, "march" is March 2025, and
    // "between 3 and 5 june" goes back to 2024 because June 2025 is still to come.
    static const std::vector<DescriptionCase> cases = {
        {.description = "the pdf I downloaded this morning", .kinds = "pdf", .place = "downloads",
         .after = "now-1d", .label = "changed in the last day"},
        {.description = "yesterday's notes", .names = "notes", .after = "2025-05-13",
         .label = "changed since yesterday"},
        {.description = "the latest invoice from last year", .names = "invoice", .recency = "newest",
         .after = "2024-01-01 -31d", .before = "2025-01-01 +31d", .coreAfter = "2024-01-01",
         .coreBefore = "2025-01-01", .label = "from last year"},
        {.description = "photos from New York", .names = "new york", .kinds = "image"},
        {.description = "budget for next week", .names = "budget"},
        {.description = "slides from last week", .kinds = "presentation", .after = "today-14d",
         .coreAfter = "2025-05-05", .coreBefore = "2025-05-12", .label = "changed in the last two weeks"},
        {.description = "large videos from last summer", .kinds = "video", .size = "large",
         .after = "2024-06-01 -7d", .before = "2024-09-01 +7d", .coreAfter = "2024-06-01", .coreBefore = "2024-09-01",
         .label = "from last summer (June 2024 to August 2024)"},
        {.description = "small screenshots on my desktop today", .names = "screenshot", .kinds = "image",
         .place = "desktop", .size = "small", .after = "now-1d", .label = "changed in the last day", .mine = true},
        {.description = "tax return for the march quarter", .names = "tax return", .after = "2025-01-01 -7d",
         .before = "2025-04-01 +70d", .coreAfter = "2025-01-01", .coreBefore = "2025-04-01 +56d",
         .label = "for the March 2025 quarter (January to March)", .firstDateWord = "january"},
        {.description = "christmas party photos", .names = "party christmas", .kinds = "image",
         .after = "2024-12-24 -9d", .before = "2024-12-24 +14d", .coreAfter = "2024-12-24",
         .coreBefore = "2024-12-24 +3d", .label = "from Christmas 2024"},
        {.description = "invoice from the 3rd of march", .names = "invoice", .after = "2025-03-03 -1d",
         .before = "2025-03-03 +2d", .coreAfter = "2025-03-03", .coreBefore = "2025-03-04",
         .label = "from 3 Mar 2025"},
        {.description = "meeting notes from monday", .names = "meeting notes", .after = "2025-05-12 -1d",
         .before = "2025-05-12 +2d", .coreAfter = "2025-05-12", .coreBefore = "2025-05-13",
         .label = "from Monday 12 May 2025"},
        {.description = "report from the end of the year", .names = "report", .after = "2024-11-01 -14d",
         .before = "2025-01-01 +14d", .coreAfter = "2024-11-01", .coreBefore = "2025-01-01",
         .label = "from the end of 2024 (November to December 2024)"},
        {.description = "spreadsheets from the last 3 months", .kinds = "spreadsheet", .after = "today-92.2d",
         .label = "changed in the last three months"},
        {.description = "photos from about 3 weeks ago", .kinds = "image", .after = "now-34.5d",
         .before = "now-9.5d", .coreAfter = "now-27.5d", .coreBefore = "now-14.5d", .label = "from about 3 weeks ago"},
        {.description = "contract in 2019", .names = "contract", .after = "2019-01-01 -31d",
         .before = "2020-01-01 +31d", .coreAfter = "2019-01-01", .coreBefore = "2020-01-01", .label = "from 2019",
         .firstDateWord = "2019"},
        {.description = "bank statement in march", .names = "bank statement", .after = "2025-03-01 -7d",
         .before = "2025-04-01 +7d", .coreAfter = "2025-03-01", .coreBefore = "2025-04-01", .label = "from March 2025",
         .firstDateWord = "march"},
        {.description = "my cv from ages ago", .names = "cv", .before = "now-730d", .label = "older than two years",
         .mine = true},
        {.description = "zip files downloaded recently", .kinds = "archive", .place = "downloads",
         .after = "today-31d", .label = "changed in the last month"},
        {.description = "the oldest version of the thesis", .names = "thesis", .recency = "oldest"},
        {.description = "holiday videos from december 2023", .names = "holiday", .kinds = "video",
         .after = "2023-12-01 -7d", .before = "2024-01-01 +7d", .coreAfter = "2023-12-01",
         .coreBefore = "2024-01-01", .label = "from December 2023", .firstDateWord = "december 2023"},
        {.description = "presentation for the board next month", .names = "board", .kinds = "presentation"},
        {.description = "big zip in downloads", .kinds = "archive", .place = "downloads", .size = "large"},
        {.description = "audio recording from yesterday", .kinds = "audio", .after = "2025-05-13",
         .label = "changed since yesterday"},
        {.description = "letter to the landlord last month", .names = "landlord", .kinds = "document",
         .after = "2025-04-01 -7d", .before = "2025-05-01 +7d", .coreAfter = "2025-04-01", .coreBefore = "2025-05-01",
         .label = "from last month"},
        {.description = "pictures from the summer holidays last year", .kinds = "image", .after = "2024-06-01 -31d",
         .before = "2024-09-01 +31d", .coreAfter = "2024-06-01", .coreBefore = "2024-09-01",
         .label = "from June to August 2024"},
        {.description = "scan in my documents folder from this week", .kinds = "image pdf", .place = "documents",
         .after = "today-7d", .label = "changed in the last week", .mine = true},
        {.description = "folder full of photos from 2020", .kinds = "image", .after = "2020-01-01 -31d",
         .before = "2021-01-01 +31d", .coreAfter = "2020-01-01", .coreBefore = "2021-01-01", .label = "from 2020",
         .firstDateWord = "2020"},
        {.description = "ebook I downloaded last night", .kinds = "ebook", .place = "downloads",
         .after = "2025-05-13", .label = "changed since yesterday"},
        {.description = "the invoice pdf from john on friday", .names = "invoice john", .kinds = "pdf",
         .after = "2025-05-09 -1d", .before = "2025-05-09 +2d", .coreAfter = "2025-05-09", .coreBefore = "2025-05-10",
         .label = "from Friday 9 May 2025"},
        {.description = "huge movie files from this year", .kinds = "video", .size = "large", .after = "2025-01-01",
         .label = "changed this year"},
        {.description = "photos since march", .kinds = "image", .after = "2025-03-01 -7d", .coreAfter = "2025-03-01",
         .coreBefore = "now+1d", .label = "since March 2025", .firstDateWord = "march"},
        {.description = "receipts for taxes last year", .names = "receipts", .after = "2024-01-01 -31d",
         .coreAfter = "2024-01-01", .coreBefore = "now", .label = "from last year on"},
        {.description = "pdf from between 3 and 5 june", .kinds = "pdf", .after = "2024-06-03 -1d",
         .before = "2024-06-06 +1d", .coreAfter = "2024-06-03", .coreBefore = "2024-06-06",
         .label = "from 3 Jun 2024 to 5 Jun 2024"},
        {.description = "long video of the wedding in may", .names = "wedding", .kinds = "video", .size = "large",
         .after = "2025-05-01 -7d", .before = "2025-06-01 +7d", .coreAfter = "2025-05-01", .coreBefore = "2025-06-01",
         .label = "from May 2025", .firstDateWord = "may"},
        {.description = "keynote deck from the middle of last year", .kinds = "presentation",
         .after = "2024-05-01 -31d", .before = "2024-09-01 +31d", .coreAfter = "2024-05-01",
         .coreBefore = "2024-09-01", .label = "from May to August 2024"},
        {.description = "old photos of grandma", .names = "grandma", .kinds = "image", .recency = "oldest"},
        {.description = "the march report", .names = "report", .after = "2025-03-01 -7d", .before = "2025-04-01 +7d",
         .coreAfter = "2025-03-01", .coreBefore = "2025-04-01", .label = "from March 2025", .firstDateWord = "march"},
        {.description = "song from the other day", .kinds = "audio", .after = "today-7d",
         .label = "changed in the last week"},
        {.description = "email from sarah two weeks ago", .names = "sarah", .kinds = "email", .after = "now-24d",
         .before = "now-6d", .coreAfter = "now-464h", .coreBefore = "now-208h",
         .label = "from about 2 weeks ago"},
        {.description = "Q3 2024 sales report", .names = "sales report", .after = "2024-07-01 -31d",
         .before = "2024-10-01 +31d", .coreAfter = "2024-07-01", .coreBefore = "2024-10-01",
         .label = "from July to September 2024", .firstDateWord = "july 2024"},
        {.description = "the installer from before christmas", .names = "christmas", .kinds = "installer",
         .after = "2024-12-24 -37d", .before = "2024-12-24 +1d", .coreAfter = "2024-12-24 -30d",
         .coreBefore = "2024-12-24",
         .label = "from the weeks before Christmas 2024"},
        {.description = "excel sheet from last tuesday", .kinds = "spreadsheet", .after = "2025-05-13 -1d",
         .before = "2025-05-13 +2d", .coreAfter = "2025-05-13", .coreBefore = "2025-05-14",
         .label = "from Tuesday 13 May 2025"},
        {.description = "new budget spreadsheet for the school trip", .names = "budget school trip",
         .kinds = "spreadsheet", .recency = "newest"},
        {.description = "tiny png icons from the past 2 days", .names = "icons", .kinds = "image", .size = "small",
         .after = "today-3d", .label = "changed in the last two days"},
    };
    // Callers get a reference to the one static list, so rows and their strings stay valid while
    // tests or benchmarks loop over them.
    return cases;
}

}  // namespace zarvo::test
