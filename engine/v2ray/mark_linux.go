// The route mark of the engine's own sockets (Linux policy routing).
package main

import (
	"syscall"

	"v2ray.com/core/transport/internet"
)

// ownSystemDialer is the core's system dialer: its sockets carry the mark through the
// outbounds' socket options.
func ownSystemDialer() internet.SystemDialer { return &internet.DefaultSystemDialer{} }

// markedControl gives every socket of the engine's own traffic the route mark, so the policy
// rules of the TUN mode send it past the tunnel.
func markedControl(network, address string, raw syscall.RawConn) error {
	var inner error
	err := raw.Control(func(fd uintptr) {
		inner = syscall.SetsockoptInt(int(fd), syscall.SOL_SOCKET, syscall.SO_MARK, routeMark)
	})
	if err != nil {
		return err
	}
	if inner != nil && !tunActive() {
		return nil // without privileges the mark is only needed while a tunnel runs
	}
	return inner
}
