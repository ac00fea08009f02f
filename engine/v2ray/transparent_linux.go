// The transparent port's socket on Linux.
package main

import (
	"context"
	"errors"
	"fmt"
	gonet "net"
	"syscall"
)

// listenTransparent listens on `address` with IP_TRANSPARENT, so that connections whose
// destination is another address reach it, that destination kept as their local end.
func listenTransparent(network, address string) (gonet.Listener, error) {
	config := gonet.ListenConfig{Control: func(network, address string, raw syscall.RawConn) error {
		var inner error
		if err := raw.Control(func(fd uintptr) {
			inner = syscall.SetsockoptInt(int(fd), syscall.SOL_IP, syscall.IP_TRANSPARENT, 1)
		}); err != nil {
			return err
		}
		if errors.Is(inner, syscall.EPERM) {
			return errors.New("a transparent proxy needs root or CAP_NET_ADMIN")
		}
		return inner
	}}
	listener, err := config.Listen(context.Background(), network, address)
	if err != nil {
		return nil, fmt.Errorf("%s cannot be had: %w", address, err)
	}
	return listener, nil
}
