/* A stand-in of the Wintun driver's wintun.dll for the engine's tests under Wine, written from
 * the driver's public description of its functions. Its "adapters" are lines of a record file
 * (VELMORIN_WINTUN_STANDIN_RECORD: "adapter <name> <GUID> <LUID>"), so a test reads which
 * adapters exist, also after the process that created one was killed. A session's rings are a
 * TCP connection to 127.0.0.1:VELMORIN_WINTUN_STANDIN_PORT carrying each packet behind its length
 * (two bytes, network order): what the test's end sends is received from the adapter, what is
 * sent into the adapter goes to the test's end.
 *
 * As the driver: an adapter created with a GUID or name in use takes the old one's place;
 * closing a created adapter removes it, closing an opened one leaves it. */
#include <winsock2.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STANDIN_EXPORT __declspec(dllexport)
#define MAX_PACKET 0xffff

typedef struct {
  WCHAR name[128];
  GUID guid;
  uint64_t luid;
  BOOL created;
} Adapter;

typedef struct Packet {
  struct Packet* next;
  DWORD size;
  BYTE data[];
} Packet;

typedef struct {
  SOCKET peer;
  HANDLE readEvent;
  HANDLE reader;
  CRITICAL_SECTION lock; /* the received queue and `ended` */
  CRITICAL_SECTION sending; /* the connection's sending end and `frame` */
  BYTE frame[2 + MAX_PACKET];
  Packet *head, *tail;
  BOOL ended;
} Session;

static CRITICAL_SECTION recordLock;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&recordLock);
  return TRUE;
}

/* ---- the record of adapters ---- */

static BOOL recordPath(char* path, DWORD size) {
  const DWORD n = GetEnvironmentVariableA("VELMORIN_WINTUN_STANDIN_RECORD", path, size);
  return n > 0 && n < size;
}

/* Reads the record's lines into `text` (empty without a file). */
static void readRecord(char* text, size_t size) {
  char path[MAX_PATH];
  text[0] = 0;
  if (!recordPath(path, sizeof path)) return;
  FILE* f = fopen(path, "rb");
  if (!f) return;
  const size_t n = fread(text, 1, size - 1, f);
  text[n] = 0;
  fclose(f);
}

static void writeRecord(const char* text) {
  char path[MAX_PATH];
  if (!recordPath(path, sizeof path)) return;
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fputs(text, f);
  fclose(f);
}

static void guidText(const GUID* g, char* out, size_t size) {
  snprintf(out, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g->Data1,
           g->Data2, g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4],
           g->Data4[5], g->Data4[6], g->Data4[7]);
}

/* Removes the record's lines that name `name` (UTF-8) or `guid` (text; NULL for any), and
 * answers the LUID of the last one removed (0 for none). */
static uint64_t forget(const char* name, const char* guid) {
  static char text[65536], kept[65536];
  readRecord(text, sizeof text);
  kept[0] = 0;
  uint64_t luid = 0;
  for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
    char lineName[256], lineGuid[64];
    unsigned long long lineLuid = 0;
    if (sscanf(line, "adapter %255s %63s %llx", lineName, lineGuid, &lineLuid) == 3 &&
        (strcmp(lineName, name) == 0 || (guid && strcmp(lineGuid, guid) == 0))) {
      luid = lineLuid;
      continue;
    }
    strncat(kept, line, sizeof kept - strlen(kept) - 2);
    strcat(kept, "\n");
  }
  writeRecord(kept);
  return luid;
}

/* Finds `name` in the record: its GUID and LUID. */
static BOOL find(const char* name, GUID* guid, uint64_t* luid) {
  static char text[65536];
  readRecord(text, sizeof text);
  for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
    char lineName[256], lineGuid[64];
    unsigned long long lineLuid = 0;
    if (sscanf(line, "adapter %255s %63s %llx", lineName, lineGuid, &lineLuid) == 3 &&
        strcmp(lineName, name) == 0) {
      memset(guid, 0, sizeof *guid);
      *luid = lineLuid;
      return TRUE;
    }
  }
  return FALSE;
}

static void utf8(const WCHAR* wide, char* out, int size) {
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, NULL, NULL) == 0) out[0] = 0;
}

/* ---- adapters ---- */

STANDIN_EXPORT void* WintunCreateAdapter(const WCHAR* name, const WCHAR* tunnelType,
                                         const GUID* requestedGuid) {
  (void)tunnelType;
  char name8[256], guid8[64];
  utf8(name, name8, sizeof name8);
  if (!name8[0] || strchr(name8, ' ')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  Adapter* adapter = calloc(1, sizeof *adapter);
  wcsncpy(adapter->name, name, 127);
  if (requestedGuid) {
    adapter->guid = *requestedGuid;
  } else {
    adapter->guid.Data1 = GetTickCount();
    adapter->guid.Data2 = (WORD)GetCurrentProcessId();
  }
  guidText(&adapter->guid, guid8, sizeof guid8);
  EnterCriticalSection(&recordLock);
  /* A replaced adapter keeps its LUID (the same GUID is the same interface to the system). */
  uint64_t luid = forget(name8, guid8);
  if (!luid) luid = (53ull << 48) | ((uint64_t)(GetTickCount() & 0xffff) << 24);
  adapter->luid = luid;
  adapter->created = TRUE;
  char text[65536], line[512];
  readRecord(text, sizeof text);
  snprintf(line, sizeof line, "adapter %s %s %#llx\n", name8, guid8, (unsigned long long)luid);
  strncat(text, line, sizeof text - strlen(text) - 1);
  writeRecord(text);
  LeaveCriticalSection(&recordLock);
  return adapter;
}

STANDIN_EXPORT void* WintunOpenAdapter(const WCHAR* name) {
  char name8[256];
  utf8(name, name8, sizeof name8);
  Adapter found = {0};
  EnterCriticalSection(&recordLock);
  const BOOL exists = find(name8, &found.guid, &found.luid);
  LeaveCriticalSection(&recordLock);
  if (!exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return NULL;
  }
  Adapter* adapter = calloc(1, sizeof *adapter);
  *adapter = found;
  wcsncpy(adapter->name, name, 127);
  return adapter;
}

STANDIN_EXPORT void WintunCloseAdapter(void* handle) {
  Adapter* adapter = handle;
  if (!adapter) return;
  if (adapter->created) {
    char name8[256];
    utf8(adapter->name, name8, sizeof name8);
    EnterCriticalSection(&recordLock);
    forget(name8, NULL);
    LeaveCriticalSection(&recordLock);
  }
  free(adapter);
}

STANDIN_EXPORT void WintunGetAdapterLUID(void* handle, uint64_t* luid) {
  *luid = ((Adapter*)handle)->luid;
}

STANDIN_EXPORT DWORD WintunGetRunningDriverVersion(void) {
  return 0x000E; /* 0.14 */
}

/* ---- sessions ---- */

static BOOL receiveAll(SOCKET s, BYTE* into, int size) {
  while (size > 0) {
    const int n = recv(s, (char*)into, size, 0);
    if (n <= 0) return FALSE;
    into += n;
    size -= n;
  }
  return TRUE;
}

/* Takes the test's packets into the receive queue until the connection ends. */
static DWORD WINAPI readPeer(void* context) {
  Session* session = context;
  for (;;) {
    BYTE length[2];
    if (!receiveAll(session->peer, length, 2)) break;
    const DWORD size = (DWORD)length[0] << 8 | length[1];
    Packet* packet = malloc(sizeof *packet + size);
    packet->next = NULL;
    packet->size = size;
    if (!receiveAll(session->peer, packet->data, (int)size)) {
      free(packet);
      break;
    }
    EnterCriticalSection(&session->lock);
    if (session->tail)
      session->tail->next = packet;
    else
      session->head = packet;
    session->tail = packet;
    SetEvent(session->readEvent);
    LeaveCriticalSection(&session->lock);
  }
  EnterCriticalSection(&session->lock);
  session->ended = TRUE;
  SetEvent(session->readEvent);
  LeaveCriticalSection(&session->lock);
  return 0;
}

STANDIN_EXPORT void* WintunStartSession(void* adapter, DWORD capacity) {
  (void)adapter;
  if (capacity < 0x20000 || capacity > 0x4000000 || (capacity & (capacity - 1))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  char port[16];
  const DWORD n = GetEnvironmentVariableA("VELMORIN_WINTUN_STANDIN_PORT", port, sizeof port);
  if (n == 0 || n >= sizeof port) {
    SetLastError(ERROR_NOT_READY);
    return NULL;
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  struct sockaddr_in at = {0};
  at.sin_family = AF_INET;
  at.sin_port = htons((u_short)atoi(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(peer, (struct sockaddr*)&at, sizeof at) != 0) {
    const int error = WSAGetLastError();
    closesocket(peer);
    SetLastError(error);
    return NULL;
  }
  BOOL on = TRUE;
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
  Session* session = calloc(1, sizeof *session);
  session->peer = peer;
  session->readEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  InitializeCriticalSection(&session->lock);
  InitializeCriticalSection(&session->sending);
  session->reader = CreateThread(NULL, 0, readPeer, session, 0, NULL);
  return session;
}

STANDIN_EXPORT void WintunEndSession(void* handle) {
  Session* session = handle;
  shutdown(session->peer, SD_BOTH);
  closesocket(session->peer);
  WaitForSingleObject(session->reader, INFINITE);
  CloseHandle(session->reader);
  while (session->head) {
    Packet* next = session->head->next;
    free(session->head);
    session->head = next;
  }
  CloseHandle(session->readEvent);
  DeleteCriticalSection(&session->lock);
  DeleteCriticalSection(&session->sending);
  free(session);
}

STANDIN_EXPORT HANDLE WintunGetReadWaitEvent(void* handle) {
  return ((Session*)handle)->readEvent;
}

/* The next received packet, which stays the caller's until released; none: ERROR_NO_MORE_ITEMS
 * (the event is reset, and set again by the next packet), or ERROR_HANDLE_EOF once the test's
 * end has closed. */
STANDIN_EXPORT BYTE* WintunReceivePacket(void* handle, DWORD* size) {
  Session* session = handle;
  EnterCriticalSection(&session->lock);
  Packet* packet = session->head;
  if (packet) {
    session->head = packet->next;
    if (!session->head) session->tail = NULL;
  } else if (!session->ended) {
    ResetEvent(session->readEvent);
  }
  const BOOL ended = session->ended;
  LeaveCriticalSection(&session->lock);
  if (!packet) {
    SetLastError(ended ? ERROR_HANDLE_EOF : ERROR_NO_MORE_ITEMS);
    return NULL;
  }
  *size = packet->size;
  return packet->data;
}

STANDIN_EXPORT void WintunReleaseReceivePacket(void* handle, const BYTE* data) {
  (void)handle;
  free((BYTE*)data - offsetof(Packet, data));
}

STANDIN_EXPORT BYTE* WintunAllocateSendPacket(void* handle, DWORD size) {
  (void)handle;
  if (size == 0 || size > MAX_PACKET) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  Packet* packet = malloc(sizeof *packet + size);
  packet->next = NULL;
  packet->size = size;
  return packet->data;
}

/* Sends the packet to the test's end; a closed end drops it, as a full ring would. */
STANDIN_EXPORT void WintunSendPacket(void* handle, const BYTE* data) {
  Session* session = handle;
  Packet* packet = (Packet*)(data - offsetof(Packet, data));
  EnterCriticalSection(&session->sending);
  BYTE* frame = session->frame;
  frame[0] = (BYTE)(packet->size >> 8);
  frame[1] = (BYTE)packet->size;
  memcpy(frame + 2, packet->data, packet->size);
  int at = 0;
  const int total = 2 + (int)packet->size;
  while (at < total) {
    const int n = send(session->peer, (const char*)frame + at, total - at, 0);
    if (n <= 0) break;
    at += n;
  }
  LeaveCriticalSection(&session->sending);
  free(packet);
}
