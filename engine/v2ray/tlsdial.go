// Options that change how the core runs rather than what it runs: the Go runtime's soft memory
// limit and the TLS tricks of the core's dialer (the ClientHello sent in small pieces with
// pauses between them). The dialer is installed with the first run, tricks or not.
package main

import (
	"context"
	"fmt"
	"math"
	"math/rand"
	"runtime/debug"
	"sync"
	"sync/atomic"
	"time"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/transport/internet"
)

// The soft memory limit of the Go runtime while the memory limit is on.
const memoryLimit = 512 << 20

// runOptions is the "run" part of the host spec.
type runOptions struct {
	MemoryLimitOff bool          `json:"memory_limit_off"`
	Fragment       *fragmentSpec `json:"tls_fragment"`
}

// fragmentSpec: each piece of a ClientHello is Size[0]..Size[1] bytes, with Sleep[0]..Sleep[1] ms
// between pieces.
type fragmentSpec struct {
	Size  [2]int `json:"size"`
	Sleep [2]int `json:"sleep"`
}

var (
	fragmentation atomic.Value // *fragmentSpec, nil when off
	installDialer sync.Once
)

// applyRunOptions sets the options of one run; they hold until the next start.
func applyRunOptions(o runOptions) {
	if o.MemoryLimitOff {
		debug.SetMemoryLimit(math.MaxInt64)
		hostLog(commlog.Severity_Info, "engine: Go runtime soft memory limit: off")
	} else {
		debug.SetMemoryLimit(memoryLimit)
		hostLog(commlog.Severity_Info, fmt.Sprintf("engine: Go runtime soft memory limit: %d bytes", debug.SetMemoryLimit(-1)))
	}
	if o.Fragment != nil {
		if o.Fragment.Size[0] < 1 {
			o.Fragment.Size[0] = 1
		}
		if o.Fragment.Size[1] < o.Fragment.Size[0] {
			o.Fragment.Size[1] = o.Fragment.Size[0]
		}
		if o.Fragment.Sleep[0] < 0 {
			o.Fragment.Sleep[0] = 0
		}
		if o.Fragment.Sleep[1] < o.Fragment.Sleep[0] {
			o.Fragment.Sleep[1] = o.Fragment.Sleep[0]
		}
		hostLog(commlog.Severity_Info, fmt.Sprintf("engine: TLS fragment: %d-%d bytes, %d-%d ms apart",
			o.Fragment.Size[0], o.Fragment.Size[1], o.Fragment.Sleep[0], o.Fragment.Sleep[1]))
	}
	fragmentation.Store(o.Fragment)
	installDialer.Do(func() {
		internet.UseAlternativeSystemDialer(&trickDialer{inner: ownSystemDialer()})
	})
}

// trickDialer is the core's system dialer with the TLS tricks of the run, and the mixed port's
// door for clients from other machines (languard.go).
type trickDialer struct {
	inner internet.SystemDialer
}

func (d *trickDialer) Dial(ctx context.Context, source vnet.Address, dest vnet.Destination, sockopt *internet.SocketConfig) (vnet.Conn, error) {
	// A direct outbound dials where the connection goes; the core's own connections go to proxy
	// servers (which the user chose, wherever they are).
	ob := session.OutboundFromContext(ctx)
	direct := ob != nil && ob.Target.NetAddr() == dest.NetAddr()
	if direct || ob == nil {
		var err error
		if dest, err = guardDestination(ctx, dest); err != nil {
			return nil, err
		}
	}
	conn, err := d.inner.Dial(ctx, source, dest, sockopt)
	if err != nil || dest.Network != vnet.Network_TCP {
		return conn, err
	}
	// Only the core's own connections to proxy servers: the ClientHello a direct connection
	// carries is the program's, not the core's.
	if direct {
		return conn, nil
	}
	if spec, _ := fragmentation.Load().(*fragmentSpec); spec != nil {
		return &fragmentConn{Conn: conn, spec: *spec}, nil
	}
	return conn, nil
}

// withTLSTricks gives a connection that our own outbounds dial past the core (VLESS with Vision)
// the run's TLS tricks.
func withTLSTricks(conn vnet.Conn) vnet.Conn {
	if spec, _ := fragmentation.Load().(*fragmentSpec); spec != nil {
		return &fragmentConn{Conn: conn, spec: *spec}
	}
	return conn
}

// fragmentConn sends a ClientHello that opens the connection in pieces.
type fragmentConn struct {
	vnet.Conn
	spec  fragmentSpec
	first sync.Once
}

func between(bounds [2]int) int { return bounds[0] + rand.Intn(bounds[1]-bounds[0]+1) }

// isClientHello: a TLS handshake record whose message is a ClientHello.
func isClientHello(b []byte) bool { return len(b) > 5 && b[0] == 0x16 && b[1] == 3 && b[5] == 1 }

func (c *fragmentConn) Write(b []byte) (int, error) {
	fragment := false
	c.first.Do(func() { fragment = isClientHello(b) })
	if !fragment {
		return c.Conn.Write(b)
	}
	written := 0
	for written < len(b) {
		if written > 0 {
			time.Sleep(time.Duration(between(c.spec.Sleep)) * time.Millisecond)
		}
		end := written + between(c.spec.Size)
		if end > len(b) {
			end = len(b)
		}
		n, err := c.Conn.Write(b[written:end])
		written += n
		if err != nil {
			return written, err
		}
	}
	return written, nil
}
