#ifndef QAX_COMMON_LOG_LOGSYS_H
#define QAX_COMMON_LOG_LOGSYS_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

// Typed log channels: each has an on/off flag that call sites test before they format.
enum LogGroup {
    LOG_GROUP_NET, LOG_GROUP_DEBUG, LOG_GROUP_COLLECT, LOG_GROUP_SERVICE, LOG_GROUP_SPAWN, LOG_GROUP_ITEM,
    LOG_GROUP_NPC, LOG_GROUP_AGENT, LOG_GROUP_MARKET, LOG_GROUP_MINING, LOG_GROUP_DESTINY, LOG_GROUP_PHYSICS,
    LOG_GROUP_COMMON, LOG_GROUP_SERVER, LOG_GROUP_COMMAND, LOG_GROUP_SHIP, LOG_GROUP_TARGET, LOG_GROUP_LSC,
    LOG_GROUP_CLIENT, LOG_GROUP_CCLIENT, LOG_GROUP_DATABASE,
    NUMBER_OF_LOG_GROUPS
};

enum LogType {
#define LOG_TYPE(group, suffix, tag, on) group##__##suffix,
#include "common/log/LogTypes.def"
#undef LOG_TYPE
    NUMBER_OF_LOG_TYPES
};

struct LogTypeInfo {
    uint8_t enabled;
    uint32_t group;
    const char* name;
    const char* tag;
};

extern LogTypeInfo log_type_info[NUMBER_OF_LOG_TYPES + 1];
extern const char* const log_group_names[NUMBER_OF_LOG_GROUPS];

inline bool is_log_enabled(LogType type) { return log_type_info[type].enabled != 0; }

// Writes one typed line when the type is on; formats nothing otherwise.
#define QLOG(type, ...)                          \
    do {                                         \
        if (is_log_enabled(type))                \
            LogTypePrint(type, __VA_ARGS__);     \
    } while (0)

// A function-level line: "Class::Function(file:line): " and then the message.
#define QLOG_FN(type, fmt, ...)                                                                        \
    do {                                                                                               \
        if (is_log_enabled(type))                                                                      \
            LogTypePrint(type, "%s(%s:%d): " fmt, LogFunctionName(__PRETTY_FUNCTION__).c_str(),      \
                         LogSourceName(__FILE__), __LINE__, ##__VA_ARGS__);                            \
    } while (0)

// "Class::Function" out of a compiler's full function signature.
std::string LogFunctionName(const char* prettyFunction);
// The file name of a source path, without its folders.
const char* LogSourceName(const char* path);

// Longest typed line, newline and terminator included.
const size_t kLogLineSize = 4096;

void LogTypePrint(LogType type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogTypePrintVA(LogType type, const char* fmt, va_list args);
void LogTypePrintIndentVA(LogType type, uint32_t indent, const char* fmt, va_list args);

void LogTypeEnable(LogType type);
void LogTypeDisable(LogType type);
void LogTypeToggle(LogType type);

bool LogTypeOpenFile(const char* path);
bool LogTypeCloseFile();
bool LogTypeLoadSettings(const char* path);

// Hex dumps: 16 bytes a line. The plain forms write unconditionally; the prefixed
// forms test the type before every line. "Limited" forms cut dumps above 1024 bytes.
void LogTypeHexDump(LogType type, const uint8_t* data, uint32_t length, uint32_t offsetWidth = 4);
void LogTypeHexDumpLimited(LogType type, const uint8_t* data, uint32_t length, uint32_t offsetWidth = 4);
void LogTypeHexDumpPrefixed(const char* prefix, LogType type, const uint8_t* data, uint32_t length);
void LogTypeHexDumpPrefixedLimited(const char* prefix, LogType type, const uint8_t* data, uint32_t length);
void HexDumpToFile(const char* prefix, FILE* to, const uint8_t* data, uint32_t length);
void HexDumpToFileLimited(const char* prefix, FILE* to, const uint8_t* data, uint32_t length);

// Formats the line starting at offset into buffer (at least 80 bytes).
void HexDumpLine(const uint8_t* data, uint32_t length, uint32_t offset, char* buffer, uint32_t offsetWidth);

#endif
