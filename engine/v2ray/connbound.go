// The bound on the connections each inbound holds at once: traffic that loops back into the
// engine, or a program that opens connections without end, is refused once the bound is reached
// instead of exhausting the machine's sockets and memory.
package main

/*
#include <stdlib.h>
*/
import "C"

import (
	"fmt"
	gonet "net"
	"strconv"
	"sync"
	"sync/atomic"
	"time"
	"unsafe"

	commlog "v2ray.com/core/common/log"
)

// defaultConnectionLimit is far above what a desktop's programs hold at once.
const defaultConnectionLimit = 4096

// connectionLimit is the bound, from VELMORIN_ENGINE_CONNECTION_LIMIT when the host's environment
// sets it (read through C: the Go runtime's copy predates the host's changes).
func connectionLimit() int {
	name := C.CString("VELMORIN_ENGINE_CONNECTION_LIMIT")
	defer C.free(unsafe.Pointer(name))
	if value := C.getenv(name); value != nil {
		if limit, err := strconv.Atoi(C.GoString(value)); err == nil && limit > 0 {
			return limit
		}
	}
	return defaultConnectionLimit
}

// connectionBound admits connections while fewer than its limit are held, and logs once per
// crossing when it refuses.
type connectionBound struct {
	where   string
	limit   int
	refused int32 // 1 while refusing: the warning is logged when it starts
	// 1 while a source is held to its share (heldClients.admit)
	refusedSource int32
}

func newConnectionBound(where string) *connectionBound {
	return &connectionBound{where: where, limit: connectionLimit()}
}

// sourceShare is the part of the bound one source address may hold, so that one program (or
// one machine of the LAN) that opens connections without end leaves room for the others.
func (b *connectionBound) sourceShare() int {
	if share := b.limit / 4; share > 0 {
		return share
	}
	return 1
}

// admits answers whether one more connection may be held beside `held` ones.
func (b *connectionBound) admits(held int) bool {
	if held < b.limit {
		atomic.StoreInt32(&b.refused, 0)
		return true
	}
	if atomic.CompareAndSwapInt32(&b.refused, 0, 1) {
		hostLog(commlog.Severity_Warning, fmt.Sprintf("%s: %d connections held: new ones are refused until some end", b.where, held))
	}
	return false
}

// sourceOf: the address a client connection came from, without its port.
func sourceOf(conn gonet.Conn) string {
	if address, ok := conn.RemoteAddr().(*gonet.TCPAddr); ok {
		return address.IP.String()
	}
	return conn.RemoteAddr().String()
}

// How long a client may have waited for its request head before a newcomer may take its place:
// a program sends its head as soon as it is connected, so only a socket kept open without a
// request waits longer.
const idleHeadAge = time.Second

// heldClients are the connections one inbound holds, within its bound and each source address's
// share. Every program of this machine comes from the same loopback address, so a share held by
// sockets that never send a request would shut all of them out: a source at its share (or an
// inbound at its bound) makes room by closing its oldest connection that has waited longer than
// idleHeadAge for its request head, and only when none has does it refuse the newcomer.
type heldClients struct {
	bound     *connectionBound
	mutex     sync.Mutex
	clients   map[gonet.Conn]*heldClient
	perSource map[string]int
}

// heldClient is one held connection.
type heldClient struct {
	source  string
	since   time.Time
	waiting atomic.Bool // its request head has not been read yet
}

// headRead records that the client's request head was read: it no longer gives way to others.
func (c *heldClient) headRead() { c.waiting.Store(false) }

func newHeldClients(where string) *heldClients {
	return &heldClients{bound: newConnectionBound(where), clients: map[gonet.Conn]*heldClient{}, perSource: map[string]int{}}
}

// admit holds `conn` when there is room, or room can be made; `waiting`: it has a request head
// to send first. Answers nil when the connection is refused (and closes it).
func (h *heldClients) admit(conn gonet.Conn, waiting bool) *heldClient {
	source := sourceOf(conn)
	now := time.Now()
	h.mutex.Lock()
	defer h.mutex.Unlock()
	share := h.bound.sourceShare()
	atShare := h.perSource[source] >= share
	if atShare {
		if atomic.CompareAndSwapInt32(&h.bound.refusedSource, 0, 1) {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("%s: one source holds %d connections: its idle ones make room for its new ones, which are refused while none is idle", h.bound.where, h.perSource[source]))
		}
	} else {
		atomic.StoreInt32(&h.bound.refusedSource, 0)
	}
	if (atShare || len(h.clients) >= h.bound.limit) && !h.makeRoom(source, atShare, now) {
		if !atShare {
			h.bound.admits(len(h.clients)) // logs the refusal
		}
		conn.Close()
		return nil
	}
	h.bound.admits(len(h.clients))
	client := &heldClient{source: source, since: now}
	client.waiting.Store(waiting)
	h.clients[conn] = client
	h.perSource[source]++
	return client
}

// makeRoom closes the oldest connection that waited longer than idleHeadAge for its request
// head: of `source` when it is at its share, else of any source. Answers whether it found one.
// The caller holds the mutex.
func (h *heldClients) makeRoom(source string, ofSource bool, now time.Time) bool {
	var oldest gonet.Conn
	var oldestSince time.Time
	for conn, c := range h.clients {
		if (ofSource && c.source != source) || !c.waiting.Load() || now.Sub(c.since) < idleHeadAge {
			continue
		}
		if oldest == nil || c.since.Before(oldestSince) {
			oldest, oldestSince = conn, c.since
		}
	}
	if oldest == nil {
		return false
	}
	h.forget(oldest)
	oldest.Close()
	return true
}

// release forgets a connection that ended (nothing when room was made of it already).
func (h *heldClients) release(conn gonet.Conn) {
	h.mutex.Lock()
	h.forget(conn)
	h.mutex.Unlock()
}

func (h *heldClients) forget(conn gonet.Conn) {
	c, ok := h.clients[conn]
	if !ok {
		return
	}
	delete(h.clients, conn)
	if h.perSource[c.source]--; h.perSource[c.source] <= 0 {
		delete(h.perSource, c.source)
	}
}

// closeAll closes every held connection (their servers release them as they end).
func (h *heldClients) closeAll() {
	h.mutex.Lock()
	for conn := range h.clients {
		conn.Close()
	}
	h.mutex.Unlock()
}
