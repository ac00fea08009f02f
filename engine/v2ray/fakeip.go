// FakeIP: the engine's own answers to A and AAAA questions (v2ray 4.34 has no fake DNS; the
// answers come from velmorin/fakedns). Names the DNS rules send to a real server before the
// FakeIP rule (a region's, for example) are looked up through the core's DNS instead.
package main

import (
	"context"
	"net/netip"
	"strings"

	"velmorin/fakedns"
	"velmorin/route"
	"velmorin/ruleset"

	"v2ray.com/core/common"
	"v2ray.com/core/common/buf"
	"v2ray.com/core/features/dns"
	"v2ray.com/core/transport"
)

type fakeIPSpec struct {
	Inet4Range string   `json:"inet4_range"`
	Inet6Range string   `json:"inet6_range"`
	DNSOut     string   `json:"dns_out"` // the DNS outbound whose UDP queries are answered here
	Real       []string `json:"real"`    // "full:x", "domain:x", "keyword:x", "rule-set:<tag>"
}

type fakeIP struct {
	*fakedns.Table
	realRule *ruleset.Matcher // nil without names of its own
	realSets []*route.Set
	dnsOut   string
	resolver dns.Client
}

func newFakeIP(spec fakeIPSpec, sets map[string]*route.Set) *fakeIP {
	f := &fakeIP{Table: fakedns.NewTable(spec.Inet4Range, spec.Inet6Range), dnsOut: spec.DNSOut}
	var real ruleset.Rule
	for _, entry := range spec.Real {
		kind, value, _ := strings.Cut(entry, ":")
		switch kind {
		case "full":
			real.Domain = append(real.Domain, value)
		case "domain":
			real.DomainSuffix = append(real.DomainSuffix, value)
		case "keyword":
			real.DomainKeyword = append(real.DomainKeyword, value)
		case "rule-set":
			if set := sets[value]; set != nil {
				f.realSets = append(f.realSets, set)
			}
		}
	}
	if len(real.Domain)+len(real.DomainSuffix)+len(real.DomainKeyword) > 0 {
		f.realRule = ruleset.MatchRule(&real)
	}
	return f
}

// isReal tells whether a name is answered by a real server.
func (f *fakeIP) isReal(name string) bool {
	m := ruleset.Metadata{Domain: name}
	if f.realRule.Match(&m) {
		return true
	}
	for _, set := range f.realSets {
		if set.Matcher().Match(&m) {
			return true
		}
	}
	return false
}

func (f *fakeIP) lookup(name string) []netip.Addr {
	var out []netip.Addr
	ips, _ := f.resolver.LookupIP(name)
	for _, ip := range ips {
		if a, ok := netip.AddrFromSlice(ip); ok {
			out = append(out, a)
		}
	}
	return out
}

// serve answers the queries of one UDP flow (one query per buffer).
func (f *fakeIP) serve(ctx context.Context, link *transport.Link) {
	defer common.Close(link.Writer)
	for ctx.Err() == nil {
		mb, err := link.Reader.ReadMultiBuffer()
		if err != nil {
			return
		}
		for _, b := range mb {
			if reply := f.Answer(b.Bytes(), f.isReal, f.lookup); reply != nil {
				out := buf.New()
				out.Write(reply)
				if err := link.Writer.WriteMultiBuffer(buf.MultiBuffer{out}); err != nil {
					buf.ReleaseMulti(mb)
					return
				}
			}
		}
		buf.ReleaseMulti(mb)
	}
}
