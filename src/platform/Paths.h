#pragma once
// Where the program keeps its files. Each is read from the environment at every call, so that a test
// (or the user) can move them by changing HOME and the XDG variables.

#include <optional>
#include <string>

#include "platform/Expected.h"
#include "platform/UniqueFd.h"

namespace zarvo::Paths {

// $HOME when set and not empty, else the home folder of the password database, else "/".
std::string home();

// The home folder that searches start from ("~" of the query language, the text search's files):
// $TOVRICK_HOME when set, even empty, else home().
std::string homeDir();

// $TOVRICK_USER_NAME when set, even empty, else the user's full name from the password database
// (its first comma-separated field), else the login name, else the empty text.
std::string userFullName();

// $XDG_DATA_HOME (default ~/.local/share).
std::string dataHome();

// $XDG_DATA_HOME/Zarvo (default ~/.local/share/Zarvo). When only the folder of the program's old
// name "Tovrick" exists beside it, that folder is moved to the new name first (a failure is
// ignored). The folder need not exist: writers call createSupportDir().
std::string supportDir();

// Creates the support folder (mode 0700) with any missing parents; answers whether it exists.
[[nodiscard]] bool createSupportDir();
// The same, succeeding when the folder exists and is the user's own (openOwnFolder), else saying
// why not, for the user: "the support folder … could not be created (Permission denied)", "the
// support folder … belongs to another user".
Expected<void> supportDirReady();

// $XDG_CONFIG_HOME/Zarvo (default ~/.config/Zarvo), which holds settings.json.
std::string configDir();

// The folder at `path` opened (not for reading), through a link only when `followLinks`, when it
// is this user's and no one else may write in it: another user could otherwise read, replace or
// link what the program keeps there. Checked on the folder opened rather than on its path, so
// that what passed is what the descriptor holds. Else why not, to follow the folder's name:
// "belongs to another user", "can be written by other users", "cannot be opened (Not a directory)".
Expected<UniqueFd> openOwnFolder(const std::string& path, bool followLinks = true);

// Fails when the support or the settings folder may not be used, saying why for the user: one of
// them is there but is not the user's own ("the settings folder … can be written by other users").
// Succeeds when each is the user's own or is not there. `makeMissing` makes the missing ones first (mode 0700), so
// that nobody else can make them between this check and their use.
Expected<void> checkOwnFolders(bool makeMissing);

// The user's own folders, as the desktop names them.
enum class UserFolder { desktop, download, documents, pictures, music, videos };

// The folder that $XDG_CONFIG_HOME/user-dirs.dirs names for `folder` (XDG_DOWNLOAD_DIR="$HOME/..."
// or an absolute path) when that folder exists, else the English default below homeDir()
// ("Downloads", "Desktop" ...), which need not exist. A setting of the home folder itself, which
// the desktop's tools write for a folder turned off, counts as no setting.
std::string userFolder(UserFolder folder);

// Creates `path` and its missing parents with the given mode; answers whether it is a folder now.
// When not, errno tells why (ENOTDIR where something else stands).
[[nodiscard]] bool createFolders(const std::string& path, unsigned mode);

}  // namespace zarvo::Paths
