// Windows has no TPROXY: the configuration never asks for a transparent port there.
package main

import (
	"errors"
	gonet "net"
)

func listenTransparent(string, string) (gonet.Listener, error) {
	return nil, errors.New("a transparent proxy needs Linux's TPROXY")
}
