// The address families the DNS answers of the engine's DNS outbound carry: with the IPv6 option
// off it answers AAAA queries without records (and with IPv6 only, A queries), as the TUN mode
// then carries that family not at all.
package main

import (
	"context"
	gonet "net"

	"v2ray.com/core/features/dns"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/proxy"
	dnsproxy "v2ray.com/core/proxy/dns"
)

// familyClient answers one family's lookups as empty and passes the rest on.
type familyClient struct {
	dns.Client
	ipv4, ipv6 bool
}

func (c familyClient) LookupIPv4(domain string) ([]gonet.IP, error) {
	if lookup, ok := c.Client.(dns.IPv4Lookup); ok && c.ipv4 {
		return lookup.LookupIPv4(domain)
	}
	return nil, dns.ErrEmptyResponse
}

func (c familyClient) LookupIPv6(domain string) ([]gonet.IP, error) {
	if lookup, ok := c.Client.(dns.IPv6Lookup); ok && c.ipv6 {
		return lookup.LookupIPv6(domain)
	}
	return nil, dns.ErrEmptyResponse
}

// IsOwnLink keeps the DNS outbound telling the resolver's own queries from everyone else's.
func (c familyClient) IsOwnLink(ctx context.Context) bool {
	if verifier, ok := c.Client.(interface{ IsOwnLink(context.Context) bool }); ok {
		return verifier.IsOwnLink(ctx)
	}
	return false
}

// restrictDNSFamilies makes the DNS outbounds among `tags` answer through `client` (the core's
// own DNS, or the engine's in front of it, dnsrules.go) and follow `strategy` ("ipv4_only",
// "ipv6_only"; anything else answers both families). Runs before the core starts.
func restrictDNSFamilies(manager outbound.Manager, client dns.Client, tags []string, strategy string) error {
	family := familyClient{Client: client, ipv4: strategy != "ipv6_only", ipv6: strategy != "ipv4_only"}
	var answer dns.Client = family
	if family.ipv4 && family.ipv6 {
		if _, ruled := client.(*ruledResolver); !ruled {
			return nil
		}
		answer = client
	}
	for _, tag := range tags {
		handler, ok := manager.GetHandler(tag).(interface{ GetOutbound() proxy.Outbound })
		if !ok {
			continue
		}
		if dnsOut, ok := handler.GetOutbound().(*dnsproxy.Handler); ok {
			if err := dnsOut.Init(&dnsproxy.Config{}, answer); err != nil {
				return err
			}
		}
	}
	return nil
}
