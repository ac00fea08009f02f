//go:build !linux

package udpoffload

import "net"

func coalescing(*net.UDPConn) net.PacketConn { return nil }

func segmenting(*net.UDPConn) net.PacketConn { return nil }
