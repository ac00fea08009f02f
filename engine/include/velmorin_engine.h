/* The engine library's C interface: ten exports with C linkage.
 *
 * Texts are NUL-terminated UTF-8. Port numbers are signed 64-bit, command numbers signed 32-bit,
 * switches one unsigned byte (1 on, 0 off).
 *
 * Memory: the caller owns every argument; the engine copies what it keeps. Every answer is owned by
 * the engine and stays valid until the same thread calls the engine again; the caller copies it at
 * once and never frees it. An answer is never NULL and always valid UTF-8.
 *
 * Every export may be called from any thread, also at the same time. */
#ifndef VELMORIN_ENGINE_H
#define VELMORIN_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELMORIN_ENGINE_BUILD)
#define VELMORIN_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define VELMORIN_ENGINE_EXPORT
#endif

/* How the engine reaches the host's message ports. The host keeps `context` alive for as long as
 * the library is loaded.
 *
 * `post` hands a copy of `text` to the port numbered `port`; the host delivers the texts of one
 * port in the order they were posted. It may be called from any thread and does not block for
 * long. It answers 1 when the port is open and 0 when it is closed or unknown (the text is then
 * dropped). With `text` NULL nothing is posted: the answer only tells whether the port is open. */
typedef struct VelmorinHostMessaging {
  void* context;
  int (*post)(void* context, int64_t port, const char* text);
} VelmorinHostMessaging;

/* Command numbers of startCommandClient / stopCommandClient. */
enum {
  VELMORIN_COMMAND_STATS = 1,         /* one JSON object of six counters, once a second */
  VELMORIN_COMMAND_GROUPS = 5,        /* JSON array of the outbound groups, on every change */
  VELMORIN_COMMAND_ACTIVE_GROUPS = 13 /* JSON array of the groups with their selected member only */
};

/* Installs the host's message posting (the engine keeps a copy of the struct). May be called any
 * number of times; the latest call wins. */
VELMORIN_ENGINE_EXPORT void setupOnce(const VelmorinHostMessaging* host);

/* Keeps the three directories and the status port; opens "box.log" in the working directory. */
VELMORIN_ENGINE_EXPORT const char* setup(const char* baseDir, const char* workingDir,
                                         const char* tempDir, int64_t statusPort,
                                         unsigned char debug);

/* Keeps the options JSON object for the following generateConfig and start calls. */
VELMORIN_ENGINE_EXPORT const char* changeConfigOptions(const char* optionsJson);

/* Reads the configuration file at `path` and answers the full configuration as JSON text, or a
 * text beginning "error". */
VELMORIN_ENGINE_EXPORT const char* generateConfig(const char* path);

/* Accepts or refuses the start at once; progress then arrives on the status port. */
VELMORIN_ENGINE_EXPORT const char* start(const char* path, unsigned char disableMemoryLimit);

/* Stops the running configuration; "Stopping" and "Stopped" arrive on the status port. */
VELMORIN_ENGINE_EXPORT const char* stop(void);

/* Posts command `command`'s messages to `port` until stopCommandClient(command). Each message is
 * JSON or a text beginning "error:". */
VELMORIN_ENGINE_EXPORT const char* startCommandClient(int32_t command, int64_t port);

/* Ends the subscriptions of `command` whose port is already closed; when none is, ends them all. */
VELMORIN_ENGINE_EXPORT const char* stopCommandClient(int32_t command);

/* Makes `outboundTag` the selected member of the selector `groupTag`. */
VELMORIN_ENGINE_EXPORT const char* selectOutbound(const char* groupTag, const char* outboundTag);

/* Starts measuring the members of `groupTag`; later group messages carry the delays. */
VELMORIN_ENGINE_EXPORT const char* urlTest(const char* groupTag);

/* The exports' types, for hosts that open the library at run time. */
typedef void (*VelmorinSetupOnceFn)(const VelmorinHostMessaging*);
typedef const char* (*VelmorinSetupFn)(const char*, const char*, const char*, int64_t,
                                       unsigned char);
typedef const char* (*VelmorinChangeConfigOptionsFn)(const char*);
typedef const char* (*VelmorinGenerateConfigFn)(const char*);
typedef const char* (*VelmorinStartFn)(const char*, unsigned char);
typedef const char* (*VelmorinStopFn)(void);
typedef const char* (*VelmorinStartCommandClientFn)(int32_t, int64_t);
typedef const char* (*VelmorinStopCommandClientFn)(int32_t);
typedef const char* (*VelmorinSelectOutboundFn)(const char*, const char*);
typedef const char* (*VelmorinUrlTestFn)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* VELMORIN_ENGINE_H */
