// The engine's own sockets on Windows carry no mark: Windows has no policy routing by mark.
package main

import "syscall"

func markedControl(network, address string, raw syscall.RawConn) error {
	return nil
}
