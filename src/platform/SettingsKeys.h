#pragma once
// The keys of the settings store, each named once as notification names are: every read and write
// of a setting uses these. The second group (shortcut, onboarding, AI mode, index build mode) would
// be the process's own defaults elsewhere; here both groups share the one settings file.

namespace zarvo::SettingsKey {

// The settings store.
inline constexpr char aiSearch[] = "aiSearch";  // Boolean
inline constexpr char aiModel[] = "aiModel";  // "apple" or a model file's path
inline constexpr char customModels[] = "customModels";  // paths of model files
inline constexpr char indexSystem[] = "indexSystem";  // Boolean: not a lean index
inline constexpr char excludedFolders[] = "excludedFolders";  // absolute folder paths, sorted
inline constexpr char noFinderScope[] = "noFinderScope";  // Boolean
inline constexpr char shortcutOpensWindow[] = "shortcutOpensWindow";  // Boolean
inline constexpr char myWords[] = "myWords";  // the user's word pairs
inline constexpr char commandSpace[] = "commandSpace";  // Boolean
inline constexpr char lastQuery[] = "lastQuery";  // the main window's last query
inline constexpr char mainWindowFrame[] = "mainWindowFrame";  // the main window's saved geometry
inline constexpr char resultsColumns[] = "resultsColumns";  // the results table's saved header
inline constexpr char changesWindowFrame[] = "changesWindowFrame";  // the changes window's saved geometry

// The standard defaults.
inline constexpr char describeMode[] = "describeMode";  // Boolean: AI mode last chosen
inline constexpr char hotKeyCode[] = "hotKeyCode";  // integer key code of the shortcut
inline constexpr char hotKeyMods[] = "hotKeyMods";  // integer modifier mask
inline constexpr char hotKeyName[] = "hotKeyName";  // the key's display name
inline constexpr char onboarded[] = "onboarded";  // Boolean
inline constexpr char onboardingPage[] = "onboardingPage";  // integer
inline constexpr char indexBuiltLean[] = "indexBuiltLean";  // Boolean: the saved index is lean

// Every key above: what the store reads out of a settings file too large to read whole.
inline constexpr const char* everyKey[] = {
    aiSearch,  aiModel,     customModels, indexSystem,    excludedFolders, noFinderScope, shortcutOpensWindow,
    myWords,   commandSpace, lastQuery,   mainWindowFrame, resultsColumns, changesWindowFrame, describeMode,
    hotKeyCode, hotKeyMods, hotKeyName,   onboarded,      onboardingPage,  indexBuiltLean,
};

}  // namespace zarvo::SettingsKey
