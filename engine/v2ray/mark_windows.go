// The engine's own sockets on Windows: Windows has no policy routing by mark, so while the VPN
// mode runs each of them is bound to the interface that carried the default route before the
// tunnel's routes were added (IP_UNICAST_IF), and leaves past the tunnel.
package main

import (
	"fmt"
	stdnet "net"
	"net/netip"
	"sync/atomic"
	"syscall"

	"golang.org/x/sys/windows"
	"v2ray.com/core/transport/internet"
	"velmorin/iphelper"
)

// The index of the interface of each family's default route while a tunnel runs, 0 for none.
var physicalIndex4, physicalIndex6 atomic.Uint32

// tunnelDNS holds the adapter's DNS servers while a tunnel runs ([]netip.Addr). The system lists
// them among its DNS servers, which the engine's own name lookups (the "local" server) ask too:
// bound past the tunnel they cannot reach them, so they are refused at once and the lookup asks
// the next server instead of waiting out its time.
var tunnelDNS atomic.Value

// The socket options of ws2ipdef.h.
const (
	ipUnicastIf   = 31 // IP_UNICAST_IF
	ipv6UnicastIf = 31 // IPV6_UNICAST_IF
)

// findPhysicalInterfaces notes the interfaces of the default routes (IPv6 only when the tunnel
// carries it). It runs before the tunnel's routes exist.
func findPhysicalInterfaces(helper iphelper.Helper, ipv6 bool) error {
	route, err := helper.BestRoute(netip.IPv4Unspecified())
	if err != nil {
		return err
	}
	physicalIndex4.Store(route.Index)
	if ipv6 {
		if route6, err := helper.BestRoute(netip.IPv6Unspecified()); err == nil {
			physicalIndex6.Store(route6.Index)
		}
	}
	return nil
}

// ownSystemDialer is the core's system dialer, whose sockets are bound as markedControl binds
// ours (the outbounds' socket mark means nothing here).
func ownSystemDialer() internet.SystemDialer {
	dialer := &internet.DefaultSystemDialer{}
	// The core adds controllers to the dialer in effect only.
	internet.UseAlternativeSystemDialer(dialer)
	if err := internet.RegisterDialerController(bindPastTunnel); err != nil {
		panic(err)
	}
	return dialer
}

func markedControl(network, address string, raw syscall.RawConn) error {
	var inner error
	if err := raw.Control(func(fd uintptr) { inner = bindPastTunnel(network, address, fd) }); err != nil {
		return err
	}
	return inner
}

// bindPastTunnel binds a socket of the engine's own to the interface of the default route while
// a tunnel runs (not for loopback, which never enters it).
func bindPastTunnel(network, address string, fd uintptr) error {
	if !tunActive() {
		return nil
	}
	host, _, err := stdnet.SplitHostPort(address)
	if err != nil {
		return nil
	}
	ip, err := netip.ParseAddr(host)
	if err != nil || ip.IsLoopback() {
		return nil
	}
	if servers, _ := tunnelDNS.Load().([]netip.Addr); len(servers) > 0 {
		for _, server := range servers {
			if ip.Unmap() == server {
				return fmt.Errorf("%s is the tunnel's DNS server, which the engine's own lookups do not ask", ip)
			}
		}
	}
	if ip.Unmap().Is4() {
		if index := physicalIndex4.Load(); index != 0 {
			// IPv4 takes the index in network byte order.
			err = windows.SetsockoptInt(windows.Handle(fd), windows.IPPROTO_IP, ipUnicastIf,
				int(index>>24|index>>8&0xff00|index<<8&0xff0000|index<<24))
		}
	} else if index := physicalIndex6.Load(); index != 0 {
		err = windows.SetsockoptInt(windows.Handle(fd), windows.IPPROTO_IPV6, ipv6UnicastIf, int(index))
	}
	if err != nil {
		return fmt.Errorf("binding the socket to the interface of the default route: %w", err)
	}
	return nil
}
