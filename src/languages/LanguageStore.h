#pragma once
// The language packs in force: the built-in packs, replaced or joined by the packs of the user's
// language files, with the word partners of the packs and My words and the problems found in
// both. Handed out as one immutable snapshot, rebuilt when the languages folder or My words change,
// which is checked at most every 2 seconds, so a saved file is read within a few seconds without
// any notice. Any thread may ask; the folder is read under the store's lock, so a caller that
// arrives during a rebuild waits for it and gets the new snapshot.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/LanguageFile.h"
#include "languages/LanguagePack.h"
#include "languages/Languages.h"
#include "languages/WordPartners.h"
#include "platform/Clock.h"
#include "platform/Expected.h"

namespace zarvo {

class LanguageStore {
public:
    struct UserLanguage {
        std::string code;
        std::string file;
        bool operator==(const UserLanguage&) const = default;
    };

    struct Snapshot {
        // Detection order: the built-in packs that no file replaced, then the files' packs in
        // file-name order.
        Languages::Packs packs;
        Languages::WordPartners pairs;
        // Sentences for the settings window: language files in file-name order, then My words.
        std::vector<std::string> problems;
        // One entry for each language file that gave a pack.
        std::vector<UserLanguage> userLanguages;
    };

    // A language file read into a pack, or not (`pack` empty), with sentences for the user.
    struct PackReading {
        std::optional<LanguagePack> pack;
        std::vector<std::string> messages;
    };

    struct MyWords {
        std::vector<Languages::WordPair> pairs;
        std::vector<std::string> problems;
    };

    // The store of the process on the system clock, created on first use and never destroyed.
    static LanguageStore& shared();
    explicit LanguageStore(Clock& clock);
    LanguageStore(const LanguageStore&) = delete;
    LanguageStore& operator=(const LanguageStore&) = delete;

    // The current snapshot, rebuilt first when there is none or its sources changed.
    std::shared_ptr<const Snapshot> snapshot();
    // Drops the snapshot, so that the next call rebuilds at once (after My words were edited).
    void clear();

    // $TOVRICK_LANGUAGES when it is set and not empty (a relative path is made absolute against the
    // working folder of its first use), else "Languages" in the support folder. It need not exist.
    static std::string folder();

    // Creates the folder and writes one example file for each built-in pack and, when the folder has
    // none, README.txt; fails with the first reason a folder or file could not be written. A name
    // held by anything but a regular file is the user's and left alone, which is no failure.
    static Expected<void> prepareFolder();
    static const std::string& readme();

    // A language file's bytes read into a pack: JSON, then the format, then pack(); fileName names it
    // in the messages.
    static PackReading read(std::string_view content, std::string_view fileName);
    // The checks of a decoded language file and the pack it gives; fileName names it in the messages.
    static PackReading pack(const LanguageFile& file, std::string_view fileName);

    // The user's word pairs, line by line ("rego = registration"), and the lines' problems.
    static MyWords myWordPairs(std::string_view text);

private:
    std::string currentStamp() const;
    Snapshot build() const;

    Clock& clock_;
    std::mutex lock_;
    std::shared_ptr<const Snapshot> snap_;
    std::string stamp_;
    std::optional<TimePoint> checked_;
};

}  // namespace zarvo
