/*
 * Holds the dictionary's texts as constant tables of path fragments, file names and common words.
 * Each table carries an id byte below 0x20 and a flag that is set on the end-of-string tables.
 * kTables gathers them, find_table maps an id byte back to its table, and kTokenTexts flattens
 * every text into one array keyed by id and index, both computed at compile time. The dictionary
 * builder numbers a table's patterns by their position in it, and the matcher prefers the lowest
 * number. So within a table, a longer text listed before a shorter one that begins it wins, as in
 * WINDOWS_ROOTS, where the deeper Windows paths come before the bare Windows prefix.
 */
#include "compressors/optimize/strategies/staticdict/tables.h"

namespace zelto::staticdict {

namespace {

// Raw literals keep each stored byte visible: the two backslashes of a
// Windows separator are two bytes of the text.

// 0x01, plain.
constexpr std::string_view WINDOWS_ROOTS[] = {
    R"t(\\Windows\\SoftwareDistribution\\Download\\)t",
    R"t(\\Windows\\WinSxS\\Temp\\InFlight\\)t",
    R"t(\\Windows\\SoftwareDistribution\\)t",
    R"t(\\Program Files\\WindowsApps\\)t",
    R"t(\\Windows\\WinSxS\\Manifests\\)t",
    R"t(\\Program Files (x86)\\)t",
    R"t(\\Windows\\WinSxS\\Temp\\)t",
    R"t(\\Windows\\System32\\)t",
    R"t(\\Windows\\SysWOW64\\)t",
    R"t(\\Windows\\WinSxS\\)t",
    R"t(\\Program Files\\)t",
    R"t(\\Windows\\Temp\\)t",
    R"t(\\ProgramData\\)t",
    R"t(\\Windows\\)t",
    R"t(\\Users\\)t",
};

// 0x02, plain.
constexpr std::string_view WINDOWS_SUBDIRS[] = {
    R"t(\\Windows\\Microsoft.NET\\)t",
    R"t(\\Windows\\Installer\\)t",
    R"t(\\Windows\\Prefetch\\)t",
    R"t(\\Windows\\assembly\\)t",
    R"t(\\AppData\\Roaming\\)t",
    R"t(\\AppData\\Local\\)t",
    R"t(\\Service Worker\\)t",
    R"t(\\CacheStorage\\)t",
    R"t(\\node_modules\\)t",
    R"t(\\EBWebView\\)t",
    R"t(\\Microsoft\\)t",
    R"t(\\platforms\\)t",
    R"t(\\resources\\)t",
    R"t(\\Packages\\)t",
    R"t(\\Android\\)t",
    R"t(\\AppData\\)t",
    R"t(\\Cypress\\)t",
    R"t(\\flutter\\)t",
    R"t(\\Roaming\\)t",
    R"t(\\Assets\\)t",
    R"t(\\Chrome\\)t",
    R"t(\\Google\\)t",
    R"t(\\build\\)t",
    R"t(\\Cache\\)t",
    R"t(\\Local\\)t",
    R"t(\\data\\)t",
    R"t(\\lib\\)t",
    R"t(\\src\\)t",
};

// 0x03, plain.
constexpr std::string_view WINDOWS_SYSTEM_SUBDIRS[] = {
    R"t(\\ServiceProfiles\\)t",
    R"t(\\PolicyDefinitions\\)t",
    R"t(\\Registration\\)t",
    R"t(\\diagnostics\\)t",
    R"t(\\SchCache\\)t",
    R"t(\\security\\)t",
    R"t(\\Speech\\)t",
    R"t(\\Tasks\\)t",
    R"t(\\Fonts\\)t",
    R"t(\\Media\\)t",
    R"t(\\debug\\)t",
    R"t(\\Boot\\)t",
    R"t(\\Help\\)t",
    R"t(\\Logs\\)t",
    R"t(\\inf\\)t",
    R"t(\\en-US\\)t",
};

// 0x04, plain.
constexpr std::string_view VENDOR_DIRS[] = {
    R"t(\\Adobe\\Acrobat\\)t",
    R"t(\\Docker Desktop\\)t",
    R"t(\\Mozilla Firefox\\)t",
    R"t(\\JetBrains\\)t",
    R"t(\\OneDrive\\)t",
    R"t(\\Dropbox\\)t",
    R"t(\\Mozilla\\)t",
    R"t(\\Python\\)t",
    R"t(\\Slack\\)t",
    R"t(\\Adobe\\)t",
    R"t(\\Teams\\)t",
    R"t(\\Zoom\\)t",
    R"t(\\npm\\)t",
    R"t(\\pip\\)t",
    R"t(\\git\\)t",
    R"t(\\Go\\)t",
};

// 0x05, end of string.
constexpr std::string_view WINDOWS_BINARIES[] = {
    R"t(\\WerFaultSecure.exe)t",
    R"t(\\SearchIndexer.exe)t",
    R"t(\\RuntimeBroker.exe)t",
    R"t(\\svchost.exe)t",
    R"t(\\explorer.exe)t",
    R"t(\\kernel32.dll)t",
    R"t(\\ntdll.dll)t",
    R"t(\\user32.dll)t",
    R"t(\\advapi32.dll)t",
    R"t(\\shell32.dll)t",
    R"t(\\msvcrt.dll)t",
    R"t(\\comctl32.dll)t",
    R"t(\\ole32.dll)t",
    R"t(\\wininet.dll)t",
    R"t(\\ws2_32.dll)t",
    R"t(\\setupapi.dll)t",
    R"t(\\taskhost.exe)t",
    R"t(\\lsass.exe)t",
    R"t(\\csrss.exe)t",
    R"t(\\wininit.exe)t",
    R"t(\\services.exe)t",
    R"t(\\spoolsv.exe)t",
    R"t(\\winlogon.exe)t",
    R"t(\\msiexec.exe)t",
    R"t(\\cmd.exe)t",
    R"t(\\powershell.exe)t",
    R"t(\\regedit.exe)t",
    R"t(\\taskmgr.exe)t",
};

// 0x06, end of string.
constexpr std::string_view PROJECT_FILES_BACKSLASH[] = {
    R"t(\\webpack.config.js)t",
    R"t(\\tsconfig.json)t",
    R"t(\\package.json)t",
    R"t(\\.eslintrc.js)t",
    R"t(\\.babelrc.json)t",
    R"t(\\jest.config.js)t",
    R"t(\\rollup.config.js)t",
    R"t(\\vite.config.ts)t",
    R"t(\\tailwind.config.js)t",
    R"t(\\next.config.js)t",
    R"t(\\.prettierrc)t",
    R"t(\\.eslintrc)t",
    R"t(\\Cargo.toml)t",
    R"t(\\Cargo.lock)t",
    R"t(\\package-lock.json)t",
    R"t(\\yarn.lock)t",
    R"t(\\index.html)t",
    R"t(\\index.js)t",
    R"t(\\index.ts)t",
    R"t(\\main.rs)t",
    R"t(\\main.ts)t",
    R"t(\\main.js)t",
    R"t(\\lib.rs)t",
    R"t(\\mod.rs)t",
    R"t(\\README.md)t",
    R"t(\\.gitignore)t",
    R"t(\\Dockerfile)t",
    R"t(\\Makefile)t",
};

// 0x07, end of string.
constexpr std::string_view COMMON_WORDS[] = {
    R"t(modification_time)t",
    R"t(creation_time)t",
    R"t(access_time)t",
    R"t(columnar)t",
    R"t(size)t",
    R"t(path)t",
    R"t(name)t",
    R"t(type)t",
    R"t(hash)t",
    R"t(null)t",
    R"t(true)t",
    R"t(false)t",
    R"t(_y)t",
    R"t(_k)t",
    R"t(_d)t",
    R"t(_c)t",
    R"t(_a)t",
    R"t(_n)t",
    R"t(version)t",
    R"t(status)t",
    R"t(count)t",
    R"t(value)t",
    R"t(index)t",
    R"t(label)t",
    R"t(event)t",
    R"t(error)t",
    R"t(owner)t",
    R"t(group)t",
};

// 0x10, plain.
constexpr std::string_view UNIX_ROOTS[] = {
    R"t(/usr/local/share/)t",
    R"t(/usr/local/lib/)t",
    R"t(/usr/local/bin/)t",
    R"t(/usr/share/doc/)t",
    R"t(/usr/share/man/)t",
    R"t(/usr/local/)t",
    R"t(/usr/share/)t",
    R"t(/var/cache/)t",
    R"t(/var/log/)t",
    R"t(/var/lib/)t",
    R"t(/var/run/)t",
    R"t(/var/tmp/)t",
    R"t(/usr/bin/)t",
    R"t(/usr/lib/)t",
    R"t(/usr/src/)t",
    R"t(/home/)t",
    R"t(/root/)t",
    R"t(/etc/)t",
    R"t(/opt/)t",
    R"t(/tmp/)t",
    R"t(/var/)t",
    R"t(/usr/)t",
    R"t(/srv/)t",
};

// 0x11, plain.
constexpr std::string_view UNIX_SUBDIRS[] = {
    R"t(/systemd/)t",
    R"t(/journal/)t",
    R"t(/network/)t",
    R"t(/modules/)t",
    R"t(/syslog/)t",
    R"t(/kernel/)t",
    R"t(/cgroup/)t",
    R"t(/python/)t",
    R"t(/nginx/)t",
    R"t(/mysql/)t",
    R"t(/redis/)t",
    R"t(/share/)t",
    R"t(/local/)t",
    R"t(/fonts/)t",
    R"t(/games/)t",
    R"t(/proc/)t",
    R"t(/sys/)t",
    R"t(/dev/)t",
    R"t(/bin/)t",
    R"t(/lib/)t",
    R"t(/etc/)t",
    R"t(/run/)t",
    R"t(/log/)t",
};

// 0x12, plain.
constexpr std::string_view DEV_DIRS[] = {
    R"t(/node_modules/)t",
    R"t(/site-packages/)t",
    R"t(/.config/)t",
    R"t(/.local/)t",
    R"t(/.cache/)t",
    R"t(/dist/)t",
    R"t(/.git/)t",
    R"t(/src/)t",
    R"t(/lib/)t",
    R"t(/bin/)t",
    R"t(/out/)t",
    R"t(/pkg/)t",
    R"t(/cmd/)t",
    R"t(/api/)t",
};

// 0x13, end of string.
constexpr std::string_view PROJECT_FILES_SLASH[] = {
    R"t(/webpack.config.js)t",
    R"t(/tsconfig.json)t",
    R"t(/package.json)t",
    R"t(/package-lock.json)t",
    R"t(/.eslintrc.js)t",
    R"t(/.babelrc.json)t",
    R"t(/jest.config.js)t",
    R"t(/rollup.config.js)t",
    R"t(/vite.config.ts)t",
    R"t(/tailwind.config.js)t",
    R"t(/next.config.js)t",
    R"t(/.prettierrc)t",
    R"t(/.eslintrc)t",
    R"t(/Cargo.toml)t",
    R"t(/Cargo.lock)t",
    R"t(/yarn.lock)t",
    R"t(/index.html)t",
    R"t(/index.js)t",
    R"t(/index.ts)t",
    R"t(/main.rs)t",
    R"t(/main.ts)t",
    R"t(/main.js)t",
    R"t(/lib.rs)t",
    R"t(/mod.rs)t",
    R"t(/README.md)t",
    R"t(/.gitignore)t",
    R"t(/Dockerfile)t",
    R"t(/Makefile)t",
};

}  // namespace

// Constant-initialised, so usable from any static initialiser.
constexpr std::array<DictTable, kTableCount> kTables = {{
    {0x01, "WINDOWS_ROOTS", false, WINDOWS_ROOTS},
    {0x02, "WINDOWS_SUBDIRS", false, WINDOWS_SUBDIRS},
    {0x03, "WINDOWS_SYSTEM_SUBDIRS", false, WINDOWS_SYSTEM_SUBDIRS},
    {0x04, "VENDOR_DIRS", false, VENDOR_DIRS},
    {0x05, "WINDOWS_BINARIES", true, WINDOWS_BINARIES},
    {0x06, "PROJECT_FILES_BACKSLASH", true, PROJECT_FILES_BACKSLASH},
    {0x07, "COMMON_WORDS", true, COMMON_WORDS},
    {0x10, "UNIX_ROOTS", false, UNIX_ROOTS},
    {0x11, "UNIX_SUBDIRS", false, UNIX_SUBDIRS},
    {0x12, "DEV_DIRS", false, DEV_DIRS},
    {0x13, "PROJECT_FILES_SLASH", true, PROJECT_FILES_SLASH},
}};

namespace {

// Direct lookup by the token's first byte; ids 0x08-0x0F and 0x14-0x1F stay null.
constexpr std::array<const DictTable*, 32> kById = [] {
  // Starts all null, so an id byte that no table claims yields null from find_table without any
  // extra marker.
  std::array<const DictTable*, 32> by_id{};
  // Each table is stored at its own id; if two tables in kTables shared an id, the later one would
  // be the one found.
  for (const DictTable& t : kTables) by_id[t.id] = &t;
  // Evaluated by the compiler because kById is constexpr; the stored pointers refer to kTables,
  // which has static storage, so they stay valid for the whole run.
  return by_id;
}();

}  // namespace

// The bounds check comes first, so an id of 32 or more gives null instead of reading past kById;
// below 32 the result is the table whose texts a token with that first byte indexes, or null for
// an unused id.
const DictTable* find_table(uint8_t id) { return id < kById.size() ? kById[id] : nullptr; }

// One slot per pair of table id and text index, with 32 possible ids of up to 32 texts each; slots
// that no text fills keep a default-constructed view of size 0.
constexpr std::array<std::string_view, 1024> kTokenTexts = [] {
  std::array<std::string_view, 1024> texts{};
  for (const DictTable& t : kTables) {
    // A throw reached during constant evaluation makes the initialiser fail to be a constant
    // expression, so a table with an id of 32 or more, or with more than 32 texts, stops the build
    // instead of spilling into another table's slots; every text therefore has an id of 0x1F or
    // less and an index that fits five bits.
    if (t.id >= 32 || t.texts.size() > 32) throw "a token byte past 0x1F";
    // The key puts the id in the high bits and the index in the low five: PROJECT_FILES_SLASH
    // (0x13) at index 2 lands at 0x13 << 5 | 2 = 608 + 2 = 610, the slot holding /package.json.
    for (std::size_t i = 0; i < t.texts.size(); ++i) texts[(std::size_t{t.id} << 5) | i] = t.texts[i];
  }
  // Returned into a constexpr array, so no code runs at startup to fill it and readers in other
  // static initialisers already see every slot set.
  return texts;
}();

}  // namespace zelto::staticdict
