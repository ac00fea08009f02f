//go:build windows

// Package iphelper is the one place where the engine changes the system's network settings on
// Windows: the addresses, routes, MTU and DNS servers of an interface, and the route the system
// would take to an address. Helper is the seam; Current is the system's IP helper in every
// shipped build (system.go), and a recording stand-in only in test builds made with the tag
// velmorin_recorded_iphelper (recorded.go).
package iphelper

import (
	"fmt"
	"net/netip"
)

// Route is the system's way to a destination: the interface and the next hop (unspecified for
// a destination on the link).
type Route struct {
	LUID    uint64
	Index   uint32
	NextHop netip.Addr
}

// Helper changes and reads the network settings of interfaces known by their LUID.
type Helper interface {
	// Name says which helper this is, for the log.
	Name() string
	AddAddress(luid uint64, prefix netip.Prefix) error
	DeleteAddress(luid uint64, prefix netip.Prefix) error
	// AddRoute sends `destination` into the interface (next hop unspecified: on the link).
	AddRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr, metric uint32) error
	DeleteRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr) error
	// BestRoute answers the route the system takes to `destination` now.
	BestRoute(destination netip.Addr) (Route, error)
	// SetInterface gives the interface its MTU and the lowest interface metric for one family,
	// so its DNS servers are asked first.
	SetInterface(luid uint64, ipv6 bool, mtu uint32) error
	// SetDNS makes `servers` the interface's DNS servers (none: the settings are cleared).
	SetDNS(luid uint64, ipv6 bool, servers []netip.Addr) error
}

// Current is the helper the engine uses.
var Current Helper = current()

// CallError is a failed call of the IP helper: which call, on what, and the system's reason.
type CallError struct {
	Call string
	What string
	Err  error
}

func (e *CallError) Error() string { return fmt.Sprintf("%s %s: %v", e.Call, e.What, e.Err) }
func (e *CallError) Unwrap() error { return e.Err }
