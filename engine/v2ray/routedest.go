// What the route knows of a connection's destination. Sniffing replaces an address by the HTTP or
// TLS name it carries; the route keeps both, so that address rules (the user's IP exceptions, the
// LAN ranges, the regions' address sets) and name rules match alike. A connection then goes to
// the address the program asked for, directly or through a proxy (the name may point elsewhere
// where the server looks it up); one that has only a name is looked up through the direct DNS
// server when it goes directly. With a LAN rule, names this machine knows (the hosts file, local
// names) are looked up before the rules, so that a LAN device reached by its name is seen by its
// address.
package main

import (
	"context"
	"errors"
	gonet "net"
	"net/netip"
	"strings"
	"time"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"

	"velmorin/ruleset"
)

// How long a look-up for the route may take.
const routeLookupTimeout = 5 * time.Second

type requestedKey struct{}

// withRequested remembers the destination a connection asked for before sniffing changes it.
func withRequested(ctx context.Context, dest vnet.Destination) context.Context {
	return context.WithValue(ctx, requestedKey{}, dest)
}

// requestedIP is the address the connection of ctx asked for, when it asked for one.
func requestedIP(ctx context.Context) (netip.Addr, bool) {
	dest, ok := ctx.Value(requestedKey{}).(vnet.Destination)
	if !ok || dest.Address == nil || !dest.Address.Family().IsIP() {
		return netip.Addr{}, false
	}
	ip, ok := netip.AddrFromSlice(dest.Address.IP())
	return ip.Unmap(), ok
}

// sniffingOn asks the dispatcher for the HTTP and TLS names of the connection of content.
func sniffingOn(content *session.Content) {
	content.SniffingRequest = session.SniffingRequest{Enabled: true, OverrideDestinationForProtocol: []string{"http", "tls"}}
}

// localSuffixes are the names that only the local network answers for.
var localSuffixes = []string{".local", ".lan", ".home", ".home.arpa", ".internal", ".localdomain", ".intranet", ".corp", ".private"}

// isLocalName: a name without a dot or under one of localSuffixes.
func isLocalName(name string) bool {
	if name == "" {
		return false
	}
	if !strings.Contains(name, ".") {
		return true
	}
	for _, suffix := range localSuffixes {
		if strings.HasSuffix(name, suffix) {
			return true
		}
	}
	return false
}

// lanAddress looks a name up for the route: in the hosts file, and through the system's resolver
// (which knows the local network's names) when it is a local name. Other names are not asked
// for: they would leave the machine before the route has chosen where they go.
func lanAddress(name string) (netip.Addr, bool) {
	for _, ip := range hostsFileIPs(name) {
		if a, ok := netip.AddrFromSlice(ip); ok {
			return a.Unmap(), true
		}
	}
	if !isLocalName(name) {
		return netip.Addr{}, false
	}
	ctx, cancel := context.WithTimeout(context.Background(), routeLookupTimeout)
	defer cancel()
	addresses, err := gonet.DefaultResolver.LookupNetIP(ctx, "ip", name)
	if err != nil || len(addresses) == 0 {
		return netip.Addr{}, false
	}
	return addresses[0].Unmap(), true
}

// directDNSSpec is how direct connections look up names: a plain DNS server ("host" or
// "host:port") or "local" (the system's resolver), and the address families to ask for.
type directDNSSpec struct {
	Address  string `json:"address"`
	Strategy string `json:"strategy"` // ipv4_only, ipv6_only, prefer_ipv4, prefer_ipv6, "" (both, as answered)
}

type directResolver struct {
	resolver *gonet.Resolver
	strategy string
	server   string
}

func newDirectResolver(spec *directDNSSpec) *directResolver {
	if spec == nil {
		return nil
	}
	d := &directResolver{resolver: gonet.DefaultResolver, strategy: spec.Strategy}
	if spec.Address != "" && spec.Address != "local" {
		server := spec.Address
		if _, _, err := gonet.SplitHostPort(server); err != nil {
			server = gonet.JoinHostPort(strings.Trim(server, "[]"), "53")
		}
		d.server = server
		d.resolver = &gonet.Resolver{PreferGo: true, Dial: func(ctx context.Context, network, _ string) (gonet.Conn, error) {
			return markedDialer(routeLookupTimeout).DialContext(ctx, network, server)
		}}
	}
	return d
}

// lookup answers the address a direct connection to name goes to, as the strategy orders them.
func (d *directResolver) lookup(name string) (netip.Addr, error) {
	ctx, cancel := context.WithTimeout(context.Background(), routeLookupTimeout)
	defer cancel()
	network := "ip"
	switch d.strategy {
	case "ipv4_only":
		network = "ip4"
	case "ipv6_only":
		network = "ip6"
	}
	addresses, err := d.resolver.LookupNetIP(ctx, network, name)
	if err != nil {
		return netip.Addr{}, err
	}
	var first4, first6 netip.Addr
	for _, a := range addresses {
		a = a.Unmap()
		if a.Is4() && !first4.IsValid() {
			first4 = a
		} else if a.Is6() && !first6.IsValid() {
			first6 = a
		}
	}
	prefer6 := d.strategy == "prefer_ipv6" || d.strategy == "ipv6_only"
	switch {
	case prefer6 && first6.IsValid():
		return first6, nil
	case d.strategy != "" && first4.IsValid():
		return first4, nil
	case len(addresses) > 0:
		return addresses[0].Unmap(), nil
	}
	return netip.Addr{}, errors.New("no address")
}

// proxiedTarget is where a connection through a proxy goes: `asked`, the address the program
// asked for, when sniffing put a name in its place; else its destination (a name the program
// asked for, or the name of an address the engine handed out for it, FakeIP).
func proxiedTarget(dest vnet.Destination, asked netip.Addr) vnet.Destination {
	if asked.IsValid() && dest.Address != nil && dest.Address.Family().IsDomain() {
		dest.Address = vnet.IPAddress(asked.AsSlice())
	}
	return dest
}

// directTarget is where a direct connection goes: the address it asked for, else its name
// looked up through the direct DNS server. ok is false when the name could not be looked up.
func (r *router) directTarget(ctx context.Context, dest vnet.Destination, m *ruleset.Metadata) (vnet.Destination, bool) {
	if dest.Address == nil || !dest.Address.Family().IsDomain() {
		return dest, true
	}
	if m.IP.IsValid() {
		dest.Address = vnet.IPAddress(m.IP.AsSlice())
		return dest, true
	}
	if r.directDNS == nil {
		return dest, true
	}
	ip, err := r.directDNS.lookup(m.Domain)
	if err != nil {
		hostLog(commlog.Severity_Warning, "router: direct: "+m.Domain+": "+err.Error())
		return dest, false
	}
	dest.Address = vnet.IPAddress(ip.AsSlice())
	return dest, true
}
