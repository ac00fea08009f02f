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
	"sync/atomic"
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
	// 1 while refusing a source beyond its share (admitsFrom)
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

// admitsFrom answers whether one more connection from a source that holds `fromSource` of the
// `held` ones may be held.
func (b *connectionBound) admitsFrom(held, fromSource int) bool {
	if fromSource >= b.sourceShare() && held < b.limit {
		if atomic.CompareAndSwapInt32(&b.refusedSource, 0, 1) {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("%s: one source holds %d connections: its new ones are refused until some end", b.where, fromSource))
		}
		return false
	}
	if fromSource < b.sourceShare() {
		atomic.StoreInt32(&b.refusedSource, 0)
	}
	return b.admits(held)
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
