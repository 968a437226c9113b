/*
 * Formats log messages and hex dumps and writes them to stdout and, once LogTypeOpenFile has
 * succeeded, to sLogFile as well. Messages end in LogTypePrintIndentVA, which builds one line with
 * time and tag. The enabled flags in log_type_info are set by LogTypeLoadSettings and by the
 * enable, disable and toggle calls, but the print functions do not test them; the prefixed dumps
 * do. The hex dumps share HexDumpWalk, which hands each finished line to a sink. The table and
 * sLogFile are used without a lock here.
 */
#include "common/log/logsys.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <strings.h>

// Filled by including the .def file with LOG_TYPE defined as a row, so LOG_TYPE(NET, ERROR, ...)
// yields the name "NET__ERROR". The extra last row belongs to no group, and the loops over
// NUMBER_OF_LOG_TYPES stop before it.
LogTypeInfo log_type_info[NUMBER_OF_LOG_TYPES + 1] = {
#define LOG_TYPE(group, suffix, tag, on) {on, LOG_GROUP_##group, #group "__" #suffix, tag},
#include "common/log/LogTypes.def"
#undef LOG_TYPE
    {0, NUMBER_OF_LOG_GROUPS, "BAD TYPE", "Bad Name"},
};

// Indexed by group value, so the order must match the LOG_GROUP_ constants; a settings line is
// matched against these names.
const char* const log_group_names[NUMBER_OF_LOG_GROUPS] = {
    "NET", "DEBUG", "COLLECT", "SERVICE", "SPAWN", "ITEM", "NPC", "AGENT", "MARKET", "MINING", "DESTINY",
    "PHYSICS", "COMMON", "SERVER", "COMMAND", "SHIP", "TARGET", "LSC", "CLIENT", "CCLIENT", "DATABASE",
};

static FILE* sLogFile = nullptr;

void LogTypePrint(LogType type, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogTypePrintIndentVA(type, 0, fmt, args);
    va_end(args);
}

void LogTypePrintFn(LogType type, const char* function, const char* file, int line, const char* fmt, ...)
{
    // "bool InventoryDB::GetItem(uint32_t, ItemData&)" -> "InventoryDB::GetItem"
    const char* end = std::strchr(function, '(');
    // Without a parenthesis the name runs to the end of the string.
    if (end == nullptr)
        end = function + std::strlen(function);
    const char* begin = end;
    while (begin > function && begin[-1] != ' ')
        --begin;
    const char* slash = std::strrchr(file, '/');
    const char* base = slash != nullptr ? slash + 1 : file;

    char text[kLogLineSize];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign in it is not read as a format
    // again. The precision prints just the end - begin characters of the name.
    LogTypePrint(type, "%.*s(%s:%d): %s", static_cast<int>(end - begin), begin, base, line, text);
}

// args is used up by the call: the caller must still end it with va_end and not read from it
// again.
void LogTypePrintVA(LogType type, const char* fmt, va_list args)
{
    LogTypePrintIndentVA(type, 0, fmt, args);
}

void LogTypePrintIndentVA(LogType type, uint32_t indent, const char* fmt, va_list args)
{
    char line[kLogLineSize];
    // Room kept back for the newline and the terminator.
    const size_t textRoom = sizeof(line) - 1;

    const time_t now = std::time(nullptr);
    tm lt;
    localtime_r(&now, &lt);
    int len = std::snprintf(line, textRoom, "%02u:%02u:%02u [%s] ", static_cast<unsigned>(lt.tm_hour),
                            static_cast<unsigned>(lt.tm_min), static_cast<unsigned>(lt.tm_sec),
                            log_type_info[type].tag);
    // snprintf returns the length it wanted, not what fitted, so the position is clamped. With a
    // line of 100 bytes textRoom is 99 and pos stops at 98, leaving index 98 for the newline and
    // 99 for the terminator.
    size_t pos = len < 0 ? 0 : std::min(static_cast<size_t>(len), textRoom - 1);
    for (uint32_t i = 0; i < indent && pos < textRoom - 1; ++i)
        line[pos++] = ' ';
    if (pos < textRoom - 1) {
        len = std::vsnprintf(&line[pos], textRoom - pos, fmt, args);
        if (len > 0)
            pos = std::min(pos + static_cast<size_t>(len), textRoom - 1);
    }
    line[pos++] = '\n';
    line[pos] = '\0';

    std::fputs(line, stdout);
    if (sLogFile != nullptr) {
        std::fputs(line, sLogFile);
        // Flushed line by line, so what was logged is handed to the system even if the process
        // ends abruptly.
        std::fflush(sLogFile);
    }
}

void LogTypeEnable(LogType type) { log_type_info[type].enabled = 1; }
void LogTypeDisable(LogType type) { log_type_info[type].enabled = 0; }
void LogTypeToggle(LogType type) { log_type_info[type].enabled = !log_type_info[type].enabled; }

bool LogTypeOpenFile(const char* path)
{
    // The old file is closed first; if that fails no new one is opened and logging goes on to
    // stdout alone. An existing file at path is emptied.
    if (!LogTypeCloseFile())
        return false;
    sLogFile = std::fopen(path, "w");
    return sLogFile != nullptr;
}

bool LogTypeCloseFile()
{
    if (sLogFile == nullptr)
        return true;
    const int r = std::fclose(sLogFile);
    // fclose ends the stream even when it reports failure, so the pointer is dropped in both
    // cases.
    sLogFile = nullptr;
    return r == 0;
}

// on is written only when the word is recognised, so test the result before using it.
static bool ParseLogValue(const char* value, bool& on)
{
    if (strcasecmp(value, "on") == 0 || strcasecmp(value, "yes") == 0 || strcasecmp(value, "enabled") == 0 ||
        std::strcmp(value, "1") == 0) {
        on = true;
        return true;
    }
    if (strcasecmp(value, "off") == 0 || strcasecmp(value, "no") == 0 || strcasecmp(value, "disabled") == 0 ||
        std::strcmp(value, "0") == 0) {
        on = false;
        return true;
    }
    return false;
}

bool LogTypeLoadSettings(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return false;

    char linebuf[512];
    char type_name[256];
    char value[256];
    // Spaces are not trimmed: "NET = on" gives the value " on", which ParseLogValue refuses. Lines
    // without '=' are passed over silently.
    while (std::fgets(linebuf, sizeof(linebuf), f) != nullptr) {
        // Names and values longer than their 255-character fields are cut.
        if (std::sscanf(linebuf, "%255[^=]=%255[^\n]\n", type_name, value) != 2)
            continue;
        if (type_name[0] == '#')
            continue;
        bool on;
        if (!ParseLogValue(value, on)) {
            std::printf("Unable to parse value '%s' from %s. Skipping line.", value, path);
            continue;
        }
        bool found = false;
        // Groups are tried before single types, and later lines overrule earlier ones: "NET=off"
        // followed by a line turning one NET type on leaves just that type of the group on.
        for (uint32_t g = 0; g < NUMBER_OF_LOG_GROUPS; ++g) {
            if (strcasecmp(type_name, log_group_names[g]) == 0) {
                for (uint32_t t = 0; t < NUMBER_OF_LOG_TYPES; ++t)
                    if (log_type_info[t].group == g)
                        log_type_info[t].enabled = on;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        for (uint32_t t = 0; t < NUMBER_OF_LOG_TYPES; ++t) {
            if (strcasecmp(type_name, log_type_info[t].name) == 0) {
                log_type_info[t].enabled = on;
                found = true;
                break;
            }
        }
        if (!found)
            std::printf("Unable to locate log type %s from file %s. Skipping line.", type_name, path);
    }
    std::fclose(f);
    return true;
}

// buffer must hold 80 bytes. With offsetWidth 4 a line takes 5 characters for the offset, 48 for
// the bytes, 2 for the dash, 4 for the bar and up to 16 of text: 75 and the terminator.
void HexDumpLine(const uint8_t* data, uint32_t length, uint32_t offset, char* buffer, uint32_t offsetWidth)
{
    const size_t size = 80;
    size_t pos = 0;
    // Keeps pos at 79 or less, so size - pos stays at least 1 for the next snprintf.
    auto put = [&](int n) {
        if (n > 0)
            pos = std::min(pos + static_cast<size_t>(n), size - 1);
    };
    put(std::snprintf(buffer, size, "%0*X:", static_cast<int>(offsetWidth), offset));
    char printable[17];
    uint32_t np = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (i == 8)
            put(std::snprintf(&buffer[pos], size - pos, " -"));
        if (offset + i < length) {
            const uint8_t c = data[offset + i];
            put(std::snprintf(&buffer[pos], size - pos, " %02X", c));
            printable[np++] = (std::isgraph(c) || std::isspace(c)) ? static_cast<char>(c) : '.';
        } else {
            // Blanks in place of missing bytes keep the text column aligned on a short last line.
            put(std::snprintf(&buffer[pos], size - pos, "   "));
        }
    }
    printable[np] = '\0';
    put(std::snprintf(&buffer[pos], size - pos, "  | %.16s", printable));
}

namespace {
// The head of 992 bytes is 62 lines; with the marker and the last line a cut dump has 64, as many
// as 1024 bytes in full.
const uint32_t kDumpLimit = 1024;
const uint32_t kDumpHead = 992;

// Walks the data 16 bytes a line; "limited" cuts after the head and shows the last line.
template <typename Sink, typename Truncated>
void HexDumpWalk(const uint8_t* data, uint32_t length, uint32_t width, bool limited, Sink sink, Truncated truncated)
{
    char line[80];
    if (limited && length > kDumpLimit) {
        for (uint32_t off = 0; off < kDumpHead; off += 16) {
            HexDumpLine(data, length, off, line, width);
            if (!sink(line))
                return;
        }
        if (!truncated())
            return;
        // The last 16 bytes need not start on a multiple of 16: for 2001 bytes this line is
        // labelled with offset 1985, 7C1 in hex.
        HexDumpLine(data, length, length - 16, line, width);
        sink(line);
        return;
    }
    for (uint32_t off = 0; off < length; off += 16) {
        HexDumpLine(data, length, off, line, width);
        if (!sink(line))
            return;
    }
}
}  // namespace

void LogTypeHexDump(LogType type, const uint8_t* data, uint32_t length, uint32_t offsetWidth)
{
    HexDumpWalk(data, length, offsetWidth, false, [&](const char* l) { LogTypePrint(type, "%s", l); return true; },
                [] { return true; });
}

void LogTypeHexDumpLimited(LogType type, const uint8_t* data, uint32_t length, uint32_t offsetWidth)
{
    HexDumpWalk(
        data, length, offsetWidth, true, [&](const char* l) { LogTypePrint(type, "%s", l); return true; },
        [&] { LogTypePrint(type, " ... truncated ..."); return true; });
}

static void PrefixedDump(const char* prefix, LogType type, const uint8_t* data, uint32_t length, bool limited)
{
    HexDumpWalk(
        data, length, 4, limited,
        [&](const char* l) {
            // Tested before each line is printed, so switching the type off stops a dump part way.
            if (!is_log_enabled(type))
                return false;
            LogTypePrint(type, "%s%s", prefix, l);
            return true;
        },
        [&] {
            if (!is_log_enabled(type))
                return false;
            LogTypePrint(type, "%s ... truncated ...", prefix);
            return true;
        });
}

void LogTypeHexDumpPrefixed(const char* prefix, LogType type, const uint8_t* data, uint32_t length)
{
    PrefixedDump(prefix, type, data, length, false);
}

void LogTypeHexDumpPrefixedLimited(const char* prefix, LogType type, const uint8_t* data, uint32_t length)
{
    PrefixedDump(prefix, type, data, length, true);
}

static void FileDump(const char* prefix, FILE* to, const uint8_t* data, uint32_t length, bool limited)
{
    // Lines go out without time or tag; the stream stays open and is not flushed here.
    HexDumpWalk(
        data, length, 4, limited, [&](const char* l) { std::fprintf(to, "%s%s\n", prefix, l); return true; },
        [&] { std::fprintf(to, "%s ... truncated ...\n", prefix); return true; });
}

void HexDumpToFile(const char* prefix, FILE* to, const uint8_t* data, uint32_t length)
{
    FileDump(prefix, to, data, length, false);
}

void HexDumpToFileLimited(const char* prefix, FILE* to, const uint8_t* data, uint32_t length)
{
    FileDump(prefix, to, data, length, true);
}
