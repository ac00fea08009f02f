// Package procinfo finds the program that owns a connection of this machine, remembering the
// owners of the sockets it was asked about.
package procinfo

import "net"

// Tuple is one end of a connection as its owner sees it: the owner's local address and the
// address it talks to. A zero RemotePort matches an unconnected UDP socket too.
type Tuple struct {
	UDP        bool
	LocalIP    net.IP
	LocalPort  uint16
	RemoteIP   net.IP
	RemotePort uint16
}

// Process is the program that holds a socket: its executable's path and file name. Name falls
// back to the process's comm when the executable cannot be read.
type Process struct {
	PID  int
	Path string
	Name string
}

// How many sockets' owners a finder remembers.
const cacheSize = 1024

// matchScore says how well a socket's addresses fit `t`: -1 not at all, else higher for exact
// local and remote addresses than for wildcard ones.
func matchScore(t Tuple, local net.IP, localPort uint16, remote net.IP, remotePort uint16) int {
	if localPort != t.LocalPort {
		return -1
	}
	score := 0
	switch {
	case local.Equal(t.LocalIP):
		score += 2
	case !local.IsUnspecified():
		return -1
	}
	switch {
	case remotePort == t.RemotePort && remote.Equal(t.RemoteIP):
		score++
	case remotePort != 0 || !remote.IsUnspecified() || !t.UDP:
		return -1
	}
	return score
}

// mapped gives an IPv4-mapped IPv6 address as IPv4 when `like` is IPv4, so both compare.
func mapped(ip, like net.IP) net.IP {
	if v4 := ip.To4(); v4 != nil && like.To4() != nil {
		return v4
	}
	return ip
}
