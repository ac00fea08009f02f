// The mixed port's door for clients from other machines: what they ask for is never reached on
// this machine's loopback or its own addresses (with "allow connections from LAN" the port listens
// on every address, and loopback destinations are routed direct).
package main

import (
	"context"
	"errors"
	gonet "net"

	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
)

// The inbound tag of the mixed port's connections.
const mixedInboundTag = "mixed-in"

var errLocalForOutsider = errors.New("inbound/mixed: a client from another machine may not reach this machine's own addresses")

// ownAddress: a loopback, unspecified or link-local multicast address, or one of an interface of
// this machine.
func ownAddress(ip gonet.IP) bool {
	if ip.IsLoopback() || ip.IsUnspecified() {
		return true
	}
	addresses, err := gonet.InterfaceAddrs()
	if err != nil {
		return true // unknown: refused rather than let through
	}
	for _, a := range addresses {
		if network, ok := a.(*gonet.IPNet); ok && network.IP.Equal(ip) {
			return true
		}
	}
	return false
}

// fromOutside: the connection came to the mixed port from another machine.
func fromOutside(ctx context.Context) bool {
	inbound := session.InboundFromContext(ctx)
	if inbound == nil || inbound.Tag != mixedInboundTag || !inbound.Source.Address.Family().IsIP() {
		return false
	}
	return !ownAddress(inbound.Source.Address.IP())
}

// guardDestination answers where a dial for a client of the mixed port from another machine may
// go: nowhere on this machine. A name is resolved here and the address it had is dialled, so
// that it cannot name another address by the time of the dial.
func guardDestination(ctx context.Context, dest vnet.Destination) (vnet.Destination, error) {
	if !fromOutside(ctx) {
		return dest, nil
	}
	if dest.Address.Family().IsIP() {
		if ownAddress(dest.Address.IP()) {
			return dest, errLocalForOutsider
		}
		return dest, nil
	}
	addresses, err := gonet.DefaultResolver.LookupIPAddr(ctx, dest.Address.Domain())
	if err != nil {
		return dest, err
	}
	for _, a := range addresses {
		if ownAddress(a.IP) {
			return dest, errLocalForOutsider
		}
	}
	if len(addresses) == 0 {
		return dest, errors.New("inbound/mixed: " + dest.Address.Domain() + " has no address")
	}
	dest.Address = vnet.IPAddress(addresses[0].IP)
	return dest, nil
}
