// The TUN mode's routes and rules beyond the tunnel's default route: IPv6 into the device when
// the configuration gives it an IPv6 address, and rules that keep this machine's own services
// answering on the interfaces their clients came in on.
package main

import "C"

import (
	"fmt"
	stdnet "net"

	"github.com/vishvananda/netlink"
	"golang.org/x/sys/unix"
)

// localPriority comes before the tunnel's rules: packets sent from one of this machine's
// addresses (replies of its services to inbound connections, whose sockets are bound to the
// address the client reached) keep the main table. Sockets that leave the choice of the source
// to the routes look up without one and still enter the tunnel.
const localPriority = rulePriority - 1

// isOurRule tells the TUN mode's rules from everyone else's, also those a run that ended
// without stopping left.
func isOurRule(rule netlink.Rule) bool {
	if rule.Priority >= rulePriority && rule.Priority < rulePriority+ruleCount {
		return rule.Table == routeTable || rule.Mark == routeMark
	}
	return rule.Priority == localPriority && rule.Table == unix.RT_TABLE_MAIN && rule.Src != nil &&
		rule.IifName == "lo"
}

// localSourceRules are one rule per address of this machine outside the tunnel and loopback.
func localSourceRules(tunIndex int, ipv6 bool) []*netlink.Rule {
	addresses, err := netlink.AddrList(nil, netlink.FAMILY_ALL)
	if err != nil {
		return nil
	}
	var rules []*netlink.Rule
	for _, address := range addresses {
		ip := address.IP
		if address.LinkIndex == tunIndex || ip.IsLoopback() {
			continue
		}
		family, bits := unix.AF_INET, 32
		if ip.To4() == nil {
			if !ipv6 {
				continue
			}
			family, bits = unix.AF_INET6, 128
		}
		rule := netlink.NewRule()
		rule.Family, rule.Priority, rule.Table = family, localPriority, unix.RT_TABLE_MAIN
		rule.Src = &stdnet.IPNet{IP: ip, Mask: stdnet.CIDRMask(bits, bits)}
		rule.IifName = "lo" // this machine's own packets only
		rules = append(rules, rule)
	}
	return rules
}

// addIPv6Address gives the device its IPv6 address, usable at once (no duplicate detection on
// a point-to-point device of our own).
func addIPv6Address(link netlink.Link, prefix string) error {
	address, err := netlink.ParseIPNet(prefix)
	if err != nil || address.IP.To4() != nil {
		return fmt.Errorf("address %q is not an IPv6 prefix", prefix)
	}
	return netlink.AddrAdd(link, &netlink.Addr{IPNet: address, Flags: unix.IFA_F_NODAD})
}

// routeIPv6 sends IPv6 into the device (carried) or refuses it (strict routing without IPv6 in
// the tunnel); answers whether IPv6 needs the policy rules.
func routeIPv6(link netlink.Link, carried, strict bool) (bool, error) {
	_, all6, _ := stdnet.ParseCIDR("::/0")
	switch {
	case carried:
		return true, netlink.RouteReplace(&netlink.Route{LinkIndex: link.Attrs().Index, Dst: all6, Table: routeTable})
	case strict:
		return true, netlink.RouteReplace(&netlink.Route{Dst: all6, Table: routeTable, Type: unix.RTN_UNREACHABLE})
	}
	return false, nil
}

// velmorinCoreRemoveLeftovers removes the rules and routes a TUN run that ended without stopping
// left (its process was killed), unless this process runs a tunnel itself.
//
//export velmorinCoreRemoveLeftovers
func velmorinCoreRemoveLeftovers() {
	lifecycle.Lock()
	defer lifecycle.Unlock()
	if !tunActive() {
		removeRoutes("")
	}
}
