// FakeIP: the engine's own answers to A and AAAA questions (v2ray 4.34 has no fake DNS). A name
// gets an address of the configured ranges and keeps it for the run; a connection to such an
// address goes on as a connection to the name. Names the DNS rules send to a real server before
// the FakeIP rule (a region's, for example) are looked up through the core's DNS instead.
package main

import (
	"context"
	"net/netip"
	"strings"
	"sync"

	"velmorin/ruleset"

	"golang.org/x/net/dns/dnsmessage"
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

// fakePool hands out the addresses of one range in turn, starting again at its beginning.
type fakePool struct {
	prefix netip.Prefix
	next   netip.Addr
}

func (p *fakePool) take() netip.Addr {
	if !p.next.IsValid() || !p.prefix.Contains(p.next) {
		p.next = p.prefix.Addr().Next() // the range's first address stays unused
	}
	a := p.next
	p.next = a.Next()
	return a
}

type fakeIP struct {
	mutex    sync.Mutex
	pools    [2]*fakePool // IPv4, IPv6
	byName   [2]map[string]netip.Addr
	byIP     map[netip.Addr]string
	realRule *ruleset.Matcher // nil without names of its own
	realSets []*loadedSet
	dnsOut   string
	resolver dns.Client
}

func newFakeIP(spec fakeIPSpec, sets map[string]*loadedSet) *fakeIP {
	f := &fakeIP{byIP: map[netip.Addr]string{}, dnsOut: spec.DNSOut,
		byName: [2]map[string]netip.Addr{{}, {}}}
	for i, text := range []string{spec.Inet4Range, spec.Inet6Range} {
		if p, err := netip.ParsePrefix(text); err == nil && p.Addr().Is4() == (i == 0) {
			f.pools[i] = &fakePool{prefix: p.Masked()}
		}
	}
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
	if f.realRule.Match(&m) { // nil without names of its own
		return true
	}
	for _, set := range f.realSets {
		if set.get().Match(&m) {
			return true
		}
	}
	return false
}

func (f *fakeIP) address(name string, family int) (netip.Addr, bool) {
	f.mutex.Lock()
	defer f.mutex.Unlock()
	pool := f.pools[family]
	if pool == nil {
		return netip.Addr{}, false
	}
	if a, ok := f.byName[family][name]; ok {
		return a, true
	}
	a := pool.take()
	if old, ok := f.byIP[a]; ok {
		delete(f.byName[family], old)
	}
	f.byName[family][name] = a
	f.byIP[a] = name
	return a, true
}

// nameOf answers the name a fake address stands for, or "".
func (f *fakeIP) nameOf(a netip.Addr) string {
	f.mutex.Lock()
	defer f.mutex.Unlock()
	return f.byIP[a.Unmap()]
}

// answer builds the reply to one query, or nil when it is not one.
func (f *fakeIP) answer(query []byte) []byte {
	var parser dnsmessage.Parser
	header, err := parser.Start(query)
	if err != nil || header.Response {
		return nil
	}
	questions, err := parser.AllQuestions()
	if err != nil || len(questions) != 1 {
		return nil
	}
	q := questions[0]
	b := dnsmessage.NewBuilder(nil, dnsmessage.Header{ID: header.ID, Response: true,
		RecursionDesired: header.RecursionDesired, RecursionAvailable: true})
	b.EnableCompression()
	b.StartQuestions()
	b.Question(q)
	b.StartAnswers()
	name := strings.TrimSuffix(strings.ToLower(q.Name.String()), ".")
	family := -1
	if q.Type == dnsmessage.TypeA {
		family = 0
	} else if q.Type == dnsmessage.TypeAAAA {
		family = 1
	}
	var addresses []netip.Addr
	ttl := uint32(1)
	if family >= 0 && f.isReal(name) {
		ips, _ := f.resolver.LookupIP(name)
		for _, ip := range ips {
			if a, ok := netip.AddrFromSlice(ip); ok && a.Unmap().Is4() == (family == 0) {
				addresses = append(addresses, a.Unmap())
			}
		}
		ttl = 60
	} else if family >= 0 {
		if a, ok := f.address(name, family); ok {
			addresses = append(addresses, a)
		}
	}
	for _, a := range addresses {
		h := dnsmessage.ResourceHeader{Name: q.Name, Class: dnsmessage.ClassINET, TTL: ttl}
		if a.Is4() {
			b.AResource(h, dnsmessage.AResource{A: a.As4()})
		} else {
			b.AAAAResource(h, dnsmessage.AAAAResource{AAAA: a.As16()})
		}
	}
	out, err := b.Finish()
	if err != nil {
		return nil
	}
	return out
}

// serve answers the queries of one UDP flow (one query per buffer).
func (f *fakeIP) serve(ctx context.Context, link *transport.Link) {
	defer common.Close(link.Writer)
	for {
		mb, err := link.Reader.ReadMultiBuffer()
		if err != nil {
			return
		}
		for _, b := range mb {
			if reply := f.answer(b.Bytes()); reply != nil {
				out := buf.New()
				out.Write(reply)
				if err := link.Writer.WriteMultiBuffer(buf.MultiBuffer{out}); err != nil {
					buf.ReleaseMulti(mb)
					return
				}
			}
		}
		buf.ReleaseMulti(mb)
		if ctx.Err() != nil {
			return
		}
	}
}
