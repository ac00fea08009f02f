// The TUN inbound on Linux: the device (/dev/net/tun, set up through netlink) that gVisor's
// stack reads, and the routes and policy rules that send the machine's traffic into it.
package main

import (
	"context"
	"errors"
	"fmt"
	stdnet "net"
	"os"
	"sync/atomic"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"

	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/features/routing"
)

// The engine's own sockets carry routeMark and keep the main table; everything else looks up
// routeTable, whose default route is the tunnel. The rules take the priorities from rulePriority
// on; leftovers of a run that ended without stopping are recognised by them.
const (
	routeTable   = 2022
	rulePriority = 9000
	ruleCount    = 2
)

// openTun creates the device, gives it its address and MTU, starts the stack on it and, with
// auto_route, installs the routes and rules. Leftovers of an earlier run are removed first.
func openTun(ctx context.Context, spec tunSpec, dispatcher routing.Dispatcher, connected *int64) (*tunInbound, error) {
	spec = spec.withDefaults()
	prefix, err := netlink.ParseIPNet(spec.Address)
	if err != nil || prefix.IP.To4() == nil {
		return nil, fmt.Errorf("tun: address %q is not an IPv4 prefix", spec.Address)
	}
	removeRoutes(spec.Name)
	t := &tunInbound{spec: spec, dispatcher: dispatcher, ctx: ctx, conns: map[stdnet.Conn]struct{}{}, connected: connected,
		bound: newConnectionBound("inbound/tun[tun-in]")}
	fd, err := createTunDevice(spec.Name)
	if err != nil {
		return nil, err
	}
	device := os.NewFile(uintptr(fd), "/dev/net/tun")
	t.device = device
	fail := func(err error) (*tunInbound, error) {
		t.close()
		return nil, err
	}
	link, err := netlink.LinkByName(spec.Name)
	if err != nil {
		return fail(fmt.Errorf("tun: %w", err))
	}
	if err := netlink.LinkSetMTU(link, spec.MTU); err != nil {
		return fail(fmt.Errorf("tun: MTU: %w", err))
	}
	if err := netlink.AddrAdd(link, &netlink.Addr{IPNet: prefix}); err != nil {
		return fail(fmt.Errorf("tun: address: %w", err))
	}
	if spec.Address6 != "" {
		if err := addIPv6Address(link, spec.Address6); err != nil {
			return fail(fmt.Errorf("tun: IPv6 address: %w", err))
		}
	}
	if err := netlink.LinkSetUp(link); err != nil {
		return fail(fmt.Errorf("tun: up: %w", err))
	}
	if err := t.newStack(newTunLink(device, fd, uint32(spec.MTU))); err != nil {
		return fail(err)
	}
	atomic.StoreInt32(&tunRunning, 1)
	if spec.AutoRoute {
		watchRoutes()
		if err := addRoutes(link, spec.StrictRoute, spec.Address6 != ""); err != nil {
			return fail(fmt.Errorf("tun: routes: %w", err))
		}
	}
	hostLog(commlog.Severity_Info, fmt.Sprintf("inbound/tun[tun-in]: started at %s, %s, MTU %d", spec.Name, spec.Address, spec.MTU))
	return t, nil
}

func createTunDevice(name string) (int, error) {
	fd, err := unix.Open("/dev/net/tun", unix.O_RDWR|unix.O_CLOEXEC, 0)
	if err != nil {
		return -1, fmt.Errorf("tun: open /dev/net/tun: %w", err)
	}
	request, err := unix.NewIfreq(name)
	if err == nil {
		// Each packet carries the virtio header (tunlink_linux.go).
		request.SetUint16(unix.IFF_TUN | unix.IFF_NO_PI | unix.IFF_VNET_HDR)
		err = unix.IoctlIfreq(fd, unix.TUNSETIFF, request)
	}
	if err == nil {
		err = unix.IoctlSetPointerInt(fd, unix.TUNSETVNETHDRSZ, virtioHeaderSize)
	}
	if err == nil {
		err = unix.SetNonblock(fd, true)
	}
	if err != nil {
		unix.Close(fd)
		return -1, fmt.Errorf("tun: create %s: %w", name, err)
	}
	return fd, nil
}

// ourRules are the policy rules of the TUN mode for one address family: the engine's own
// traffic (routeMark) keeps the main table, the rest goes to routeTable.
func ourRules(family int) []*netlink.Rule {
	own := netlink.NewRule()
	own.Family, own.Priority, own.Mark, own.Table = family, rulePriority, routeMark, unix.RT_TABLE_MAIN
	rest := netlink.NewRule()
	rest.Family, rest.Priority, rest.Table = family, rulePriority+1, routeTable
	return []*netlink.Rule{own, rest}
}

// addRoutes sends IPv4 into the device, and IPv6 when the device has an IPv6 address; with
// strict routing IPv6 the tunnel does not carry is refused instead of leaving past it. Replies
// of this machine's services keep the main table.
func addRoutes(link netlink.Link, strict, ipv6 bool) error {
	_, all4, _ := stdnet.ParseCIDR("0.0.0.0/0")
	if err := netlink.RouteReplace(&netlink.Route{LinkIndex: link.Attrs().Index, Dst: all4, Table: routeTable}); err != nil {
		return err
	}
	families := []int{unix.AF_INET}
	routed6, err := routeIPv6(link, ipv6, strict)
	if err != nil {
		return err
	}
	if routed6 {
		families = append(families, unix.AF_INET6)
	}
	// IPv6 gets them only when the device carries it: a refused lookup makes the kernel pick a
	// source address and look up again, which a source rule would then let past the refusal.
	rules := localSourceRules(link.Attrs().Index, ipv6)
	for _, family := range families {
		rules = append(rules, ourRules(family)...)
	}
	for _, rule := range rules {
		if err := netlink.RuleAdd(rule); err != nil {
			return err
		}
	}
	return nil
}

// removeRoutes deletes every rule in our priorities, the routes of routeTable and a device left
// under `name` (none for ""); what is not there is no error.
func removeRoutes(name string) {
	for _, family := range []int{unix.AF_INET, unix.AF_INET6} {
		rules, err := netlink.RuleList(family)
		if err != nil {
			continue
		}
		for i := range rules {
			rule := rules[i]
			rule.Family = family
			if isOurRule(rule) {
				if err := netlink.RuleDel(&rule); err != nil && !errors.Is(err, unix.ENOENT) {
					hostLog(commlog.Severity_Warning, "inbound/tun[tun-in]: removing a rule: "+err.Error())
				}
			}
		}
		routes, _ := netlink.RouteListFiltered(family, &netlink.Route{Table: routeTable}, netlink.RT_FILTER_TABLE)
		all := "0.0.0.0/0"
		if family == unix.AF_INET6 {
			all = "::/0"
		}
		for i := range routes {
			if routes[i].Dst == nil { // a default route is listed without its destination
				_, routes[i].Dst, _ = stdnet.ParseCIDR(all)
			}
			netlink.RouteDel(&routes[i])
		}
	}
	if name == "" {
		return
	}
	if link, err := netlink.LinkByName(name); err == nil && link.Type() == "tuntap" {
		netlink.LinkDel(link)
	}
}

// removeSystemRoutes removes the routes and rules of auto_route.
func (t *tunInbound) removeSystemRoutes() {
	if t.spec.AutoRoute {
		removeRoutes(t.spec.Name)
		unwatchRoutes()
	}
}
