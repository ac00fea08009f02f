// The TUN inbound on Windows: a Wintun adapter (wintun.dll from the application's folder, loaded
// at run time) whose session gVisor's stack reads (tunlink_windows.go). The adapter gets its
// addresses, MTU, DNS servers and the routes that send all traffic into it through the IP helper
// (velmorin/iphelper); the engine's own sockets are bound to the interface that carried the
// default route before (mark_windows.go), so they leave past the tunnel. The process must be
// elevated and the driver's DLL must be there; either missing refuses the start with its reason.
package main

import "C"

import (
	"context"
	"errors"
	"fmt"
	stdnet "net"
	"net/netip"
	"sync/atomic"

	"golang.org/x/sys/windows"
	"golang.zx2c4.com/wintun"

	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/features/routing"
	"velmorin/iphelper"
)

// The reasons a start in the VPN mode is refused, as the user reads them.
const (
	tunNeedsElevation = "the VPN mode needs an elevated process: run the application as administrator"
	tunNeedsWintun    = "the VPN mode needs the Wintun driver"
	tunAddWintun      = "put wintun.dll of the driver's official release (amd64) in the application's folder"
)

// adapterGUID is our adapter's: the driver gives a new adapter with a GUID in use the place of the
// old one, so an adapter a killed run left is taken over by the next start.
var adapterGUID = windows.GUID{Data1: 0x5e1d7a02, Data2: 0x4c3b, Data3: 0x4f0e,
	Data4: [8]byte{0x9a, 0x61, 0x76, 0x65, 0x6c, 0x6d, 0x6f, 0x72}}

const (
	adapterTunnelType = "VelmorinVPN"
	ringCapacity      = 0x800000 // 8 MiB each way
)

// The routes into the adapter: the two halves of each family's addresses, more specific than any
// default route, so they win without the default route being touched.
var (
	tunRoutes4 = []netip.Prefix{netip.MustParsePrefix("0.0.0.0/1"), netip.MustParsePrefix("128.0.0.0/1")}
	tunRoutes6 = []netip.Prefix{netip.MustParsePrefix("::/1"), netip.MustParsePrefix("8000::/1")}
)

// tunUnavailable answers why this process cannot open a Wintun adapter, or nil: the elevation
// first, then the driver's DLL.
func tunUnavailable() error {
	if !windows.GetCurrentProcessToken().IsElevated() {
		return errors.New(tunNeedsElevation)
	}
	if err := wintun.Load(); err != nil {
		return fmt.Errorf("%s: wintun.dll was not found beside the application (%v): %s", tunNeedsWintun, err, tunAddWintun)
	}
	return nil
}

// tunSettings is what a start set on the system: the adapter's LUID and the addresses, routes
// and DNS servers set on it.
type tunSettings struct {
	luid     uint64
	prefixes []netip.Prefix
	routes   []netip.Prefix
	dns      []netip.Addr
}

// windowsDevice is the device of the inbound: the adapter, its session and the stack's link.
type windowsDevice struct {
	adapter  *wintun.Adapter
	session  wintun.Session
	started  bool
	link     *wintunLink
	settings tunSettings
}

func (d *windowsDevice) Close() error {
	removeSettings(d.settings)
	if d.started {
		d.session.End()
	}
	if d.link != nil {
		d.link.close()
	}
	return d.adapter.Close()
}

// prefixesOf parses the adapter's addresses: IPv4 always, IPv6 when given.
func prefixesOf(spec tunSpec) ([]netip.Prefix, error) {
	prefix, err := netip.ParsePrefix(spec.Address)
	if err != nil || !prefix.Addr().Is4() {
		return nil, fmt.Errorf("tun: address %q is not an IPv4 prefix", spec.Address)
	}
	prefixes := []netip.Prefix{prefix}
	if spec.Address6 != "" {
		prefix6, err := netip.ParsePrefix(spec.Address6)
		if err != nil || !prefix6.Addr().Is6() {
			return nil, fmt.Errorf("tun: address %q is not an IPv6 prefix", spec.Address6)
		}
		prefixes = append(prefixes, prefix6)
	}
	return prefixes, nil
}

// dnsServerOf is the adapter's DNS server: the address after the adapter's own, inside the
// tunnel, where the engine's DNS rules answer every query sent to port 53.
func dnsServerOf(prefix netip.Prefix) netip.Addr {
	return prefix.Addr().Next()
}

// openTun creates the adapter, starts its session and the stack on it, and sets its addresses,
// MTU, DNS servers and, with auto_route, the routes. An adapter a killed run left is removed
// first; whatever a failed start set is removed again.
func openTun(ctx context.Context, spec tunSpec, dispatcher routing.Dispatcher, connected *int64) (*tunInbound, error) {
	spec = spec.withDefaults()
	if err := tunUnavailable(); err != nil {
		return nil, err
	}
	prefixes, err := prefixesOf(spec)
	if err != nil {
		return nil, err
	}
	removeStaleAdapter(spec.Name, prefixes)
	adapter, err := wintun.CreateAdapter(spec.Name, adapterTunnelType, &adapterGUID)
	if err != nil {
		return nil, fmt.Errorf("%s: its adapter could not be created (%v)", tunNeedsWintun, err)
	}
	device := &windowsDevice{adapter: adapter, settings: tunSettings{luid: adapter.LUID()}}
	t := &tunInbound{spec: spec, dispatcher: dispatcher, ctx: ctx, conns: map[stdnet.Conn]struct{}{}, connected: connected,
		bound: newConnectionBound("inbound/tun[tun-in]"), device: device}
	fail := func(err error) (*tunInbound, error) {
		t.close()
		return nil, err
	}
	device.session, err = adapter.StartSession(ringCapacity)
	if err != nil {
		return fail(fmt.Errorf("%s: its adapter could not start a session (%v)", tunNeedsWintun, err))
	}
	device.started = true
	if device.link, err = newWintunLink(device.session, uint32(spec.MTU)); err != nil {
		return fail(fmt.Errorf("tun: %w", err))
	}
	if err := t.newStack(device.link); err != nil {
		return fail(err)
	}
	if err := applySettings(&device.settings, spec, prefixes); err != nil {
		return fail(err)
	}
	atomic.StoreInt32(&tunRunning, 1)
	hostLog(commlog.Severity_Info, fmt.Sprintf("inbound/tun[tun-in]: started at %s, %s, MTU %d (%s)",
		spec.Name, spec.Address, spec.MTU, iphelper.Current.Name()))
	return t, nil
}

// applySettings finds the interface the engine's own sockets leave by, then gives the adapter
// its MTU, addresses and DNS servers and, with auto_route, the routes; each is noted in `s` as
// it is set, so a failure leaves nothing behind once `s` is removed. The error names the setting
// and the system's reason.
func applySettings(s *tunSettings, spec tunSpec, prefixes []netip.Prefix) error {
	helper := iphelper.Current
	if spec.AutoRoute {
		if err := findPhysicalInterfaces(helper, spec.Address6 != ""); err != nil {
			return fmt.Errorf("the VPN mode could not find the interface of the default route: %v", err)
		}
	}
	for _, prefix := range prefixes {
		if err := helper.SetInterface(s.luid, prefix.Addr().Is6(), uint32(spec.MTU)); err != nil {
			return fmt.Errorf("the VPN mode could not set the adapter's MTU %d: %v", spec.MTU, err)
		}
		if err := helper.AddAddress(s.luid, prefix); err != nil {
			return fmt.Errorf("the VPN mode could not give the adapter its address %s: %v", prefix, err)
		}
		s.prefixes = append(s.prefixes, prefix)
	}
	for _, prefix := range prefixes {
		server := dnsServerOf(prefix)
		s.dns = append(s.dns, server)
		tunnelDNS.Store(append([]netip.Addr{}, s.dns...))
		if err := helper.SetDNS(s.luid, server.Is6(), []netip.Addr{server}); err != nil {
			return fmt.Errorf("the VPN mode could not set the adapter's DNS server %s: %v", server, err)
		}
	}
	if !spec.AutoRoute {
		return nil
	}
	routes := tunRoutes4
	// IPv6 enters the adapter when it carries IPv6, and with strict routing also when it does
	// not, where the inbound refuses it instead of letting it leave past the tunnel.
	if spec.Address6 != "" || spec.StrictRoute {
		routes = append(append([]netip.Prefix{}, tunRoutes4...), tunRoutes6...)
	}
	for _, route := range routes {
		if err := helper.AddRoute(s.luid, route, netip.Addr{}, 0); err != nil {
			return fmt.Errorf("the VPN mode could not add the route to %s into the adapter: %v", route, err)
		}
		s.routes = append(s.routes, route)
	}
	return nil
}

// removeSettings takes back what applySettings set, the routes first; what is gone already is no
// error.
func removeSettings(s tunSettings) {
	helper := iphelper.Current
	for _, route := range s.routes {
		if err := helper.DeleteRoute(s.luid, route, netip.Addr{}); err != nil && !notFound(err) {
			hostLog(commlog.Severity_Warning, "inbound/tun[tun-in]: removing a route: "+err.Error())
		}
	}
	if len(s.dns) > 0 {
		for _, ipv6 := range []bool{false, true} {
			if err := helper.SetDNS(s.luid, ipv6, nil); err != nil && !notFound(err) {
				hostLog(commlog.Severity_Warning, "inbound/tun[tun-in]: clearing the DNS servers: "+err.Error())
			}
		}
	}
	for _, prefix := range s.prefixes {
		if err := helper.DeleteAddress(s.luid, prefix); err != nil && !notFound(err) {
			hostLog(commlog.Severity_Warning, "inbound/tun[tun-in]: removing an address: "+err.Error())
		}
	}
}

func notFound(err error) bool {
	return errors.Is(err, windows.ERROR_NOT_FOUND) || errors.Is(err, windows.ERROR_FILE_NOT_FOUND)
}

// removeStaleAdapter removes an adapter of ours that a run which ended without stopping left
// under `name`: its routes, DNS servers and addresses, then the adapter itself (created again
// under our GUID, which takes its place, and closed). Nothing there is no error.
func removeStaleAdapter(name string, prefixes []netip.Prefix) {
	stale, err := wintun.OpenAdapter(name)
	if err != nil {
		return
	}
	luid := stale.LUID()
	stale.Close()
	routes := append(append([]netip.Prefix{}, tunRoutes4...), tunRoutes6...)
	var dns []netip.Addr
	for _, prefix := range prefixes {
		dns = append(dns, dnsServerOf(prefix))
	}
	removeSettings(tunSettings{luid: luid, prefixes: prefixes, routes: routes, dns: dns})
	if replaced, err := wintun.CreateAdapter(name, adapterTunnelType, &adapterGUID); err == nil {
		replaced.Close()
	}
	hostLog(commlog.Severity_Info, "inbound/tun[tun-in]: removed the adapter "+name+" an earlier run left")
}

// removeSystemRoutes has nothing of its own to do: the device's Close takes back the settings.
func (t *tunInbound) removeSystemRoutes() {
	physicalIndex4.Store(0)
	physicalIndex6.Store(0)
	tunnelDNS.Store([]netip.Addr(nil))
}

// velmorinCoreRemoveLeftovers removes the adapter (with its addresses and routes) a TUN run that
// ended without stopping left, unless this process runs a tunnel itself.
//
//export velmorinCoreRemoveLeftovers
func velmorinCoreRemoveLeftovers() {
	lifecycle.Lock()
	defer lifecycle.Unlock()
	if tunActive() || wintun.Load() != nil {
		return
	}
	removeStaleAdapter(defaultTunName, defaultTunPrefixes)
}

// The addresses the full configuration gives the adapter.
var defaultTunPrefixes = []netip.Prefix{netip.MustParsePrefix("172.19.0.1/28"), netip.MustParsePrefix("fdfe:dcba:9876::1/126")}
