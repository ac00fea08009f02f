package ruleset

import (
	"net/netip"
	"regexp"
	"sort"
	"strings"
)

// Matcher is a compiled rule set.
type Matcher struct {
	rules []compiled
	// Domains holds the set's plain domain conditions in the DNS server's form ("full:x",
	// "domain:x", "keyword:x", "regexp:x") for rules that hold nothing else.
	Domains []string
}

type ipRange struct{ from, to netip.Addr }

type compiled struct {
	invert  bool
	logical string // "", "and", "or"
	rules   []compiled

	hasAddress bool
	full       map[string]struct{}
	suffix     map[string]struct{} // "example.com" matches it and its subdomains
	subOnly    map[string]struct{} // ".example.com": subdomains only
	keywords   []string
	regexes    []*regexp.Regexp
	ranges     []ipRange // sorted, not overlapping

	hasPort bool
	ports   map[uint16]struct{}
	spans   [][2]uint16

	networks []string
}

// Compile builds the matcher of a set read by Parse (which has checked it).
func Compile(set *Set) *Matcher {
	m := &Matcher{}
	for i := range set.Rules {
		r := &set.Rules[i]
		m.rules = append(m.rules, compile(r))
		if r.Type == "" && !r.Invert && len(r.IPCIDR) == 0 && len(r.ipRanges) == 0 && len(r.Port) == 0 && len(r.PortRange) == 0 && len(r.Network) == 0 {
			for _, d := range r.Domain {
				m.Domains = append(m.Domains, "full:"+d)
			}
			for _, d := range r.DomainSuffix {
				m.Domains = append(m.Domains, "domain:"+strings.TrimPrefix(d, "."))
			}
			for _, d := range r.DomainKeyword {
				m.Domains = append(m.Domains, "keyword:"+d)
			}
			for _, d := range r.DomainRegex {
				m.Domains = append(m.Domains, "regexp:"+d)
			}
		}
	}
	return m
}

func compile(r *Rule) compiled {
	c := compiled{invert: r.Invert}
	if r.Type == "logical" {
		c.logical = r.Mode
		for i := range r.Rules {
			c.rules = append(c.rules, compile(&r.Rules[i]))
		}
		return c
	}
	if len(r.Domain)+len(r.DomainSuffix)+len(r.DomainKeyword)+len(r.DomainRegex)+len(r.IPCIDR)+len(r.ipRanges) > 0 {
		c.hasAddress = true
		c.full = make(map[string]struct{}, len(r.Domain))
		c.suffix = make(map[string]struct{}, len(r.DomainSuffix))
		c.subOnly = map[string]struct{}{}
		for _, d := range r.Domain {
			c.full[strings.ToLower(d)] = struct{}{}
		}
		for _, d := range r.DomainSuffix {
			d = strings.ToLower(d)
			if strings.HasPrefix(d, ".") {
				c.subOnly[d[1:]] = struct{}{}
			} else {
				c.suffix[d] = struct{}{}
			}
		}
		for _, k := range r.DomainKeyword {
			c.keywords = append(c.keywords, strings.ToLower(k))
		}
		for _, x := range r.DomainRegex {
			c.regexes = append(c.regexes, regexp.MustCompile(x))
		}
		c.ranges, _ = r.addressRanges() // checked when read
	}
	if len(r.Port)+len(r.PortRange) > 0 {
		c.hasPort = true
		c.ports = map[uint16]struct{}{}
		for _, p := range r.Port {
			c.ports[p] = struct{}{}
		}
		for _, text := range r.PortRange {
			from, to, _ := parsePortRange(text)
			c.spans = append(c.spans, [2]uint16{from, to})
		}
	}
	c.networks = r.Network
	return c
}

func lastOf(p netip.Prefix) netip.Addr {
	a := p.Addr().As16()
	bits := p.Bits()
	if p.Addr().Is4() {
		bits += 96
	}
	for i := bits; i < 128; i++ {
		a[i/8] |= 1 << (7 - uint(i%8))
	}
	last := netip.AddrFrom16(a)
	if p.Addr().Is4() {
		return last.Unmap()
	}
	return last
}

// addressRanges answers the rule's addresses (ip_cidr and ranges) sorted and merged.
func (r *Rule) addressRanges() ([]ipRange, error) {
	ranges := make([]ipRange, 0, len(r.IPCIDR)+len(r.ipRanges))
	for _, text := range r.IPCIDR {
		p, err := parsePrefix(text)
		if err != nil {
			return nil, err
		}
		ranges = append(ranges, ipRange{p.Addr(), lastOf(p)})
	}
	return mergeRanges(append(ranges, r.ipRanges...)), nil
}

func mergeRanges(ranges []ipRange) []ipRange {
	sort.Slice(ranges, func(i, j int) bool { return ranges[i].from.Less(ranges[j].from) })
	out := ranges[:0]
	for _, r := range ranges {
		if n := len(out); n > 0 && out[n-1].from.Is4() == r.from.Is4() {
			last := &out[n-1]
			if !last.to.Less(r.from) || last.to.Next() == r.from {
				if last.to.Less(r.to) {
					last.to = r.to
				}
				continue
			}
		}
		out = append(out, r)
	}
	return out
}

func (c *compiled) matchIP(ip netip.Addr) bool {
	ip = ip.Unmap()
	i := sort.Search(len(c.ranges), func(i int) bool { return ip.Less(c.ranges[i].from) })
	if i == 0 {
		return false
	}
	r := c.ranges[i-1]
	return r.from.Is4() == ip.Is4() && !r.to.Less(ip)
}

func (c *compiled) matchDomain(domain string) bool {
	if _, ok := c.full[domain]; ok {
		return true
	}
	for name, first := domain, true; name != ""; first = false {
		if _, ok := c.suffix[name]; ok {
			return true
		}
		if !first {
			if _, ok := c.subOnly[name]; ok {
				return true
			}
		}
		dot := strings.IndexByte(name, '.')
		if dot < 0 {
			break
		}
		name = name[dot+1:]
	}
	for _, k := range c.keywords {
		if strings.Contains(domain, k) {
			return true
		}
	}
	for _, x := range c.regexes {
		if x.MatchString(domain) {
			return true
		}
	}
	return false
}

func (c *compiled) match(m *Metadata) bool {
	return c.matchPlain(m) != c.invert
}

func (c *compiled) matchPlain(m *Metadata) bool {
	switch c.logical {
	case "and":
		for i := range c.rules {
			if !c.rules[i].match(m) {
				return false
			}
		}
		return true
	case "or":
		for i := range c.rules {
			if c.rules[i].match(m) {
				return true
			}
		}
		return false
	}
	if c.hasAddress {
		hit := (m.Domain != "" && c.matchDomain(m.Domain)) || (m.IP.IsValid() && c.matchIP(m.IP))
		if !hit {
			return false
		}
	}
	if c.hasPort {
		_, hit := c.ports[m.Port]
		for _, s := range c.spans {
			hit = hit || (m.Port >= s[0] && m.Port <= s[1])
		}
		if !hit {
			return false
		}
	}
	if len(c.networks) > 0 {
		hit := false
		for _, n := range c.networks {
			hit = hit || n == m.Network
		}
		if !hit {
			return false
		}
	}
	return true
}

// Match tells whether one of the set's rules matches.
func (s *Matcher) Match(m *Metadata) bool {
	if s == nil {
		return false
	}
	for i := range s.rules {
		if s.rules[i].match(m) {
			return true
		}
	}
	return false
}

// MatchRule compiles one rule on its own (a route rule's inline conditions).
func MatchRule(r *Rule) *Matcher { return &Matcher{rules: []compiled{compile(r)}} }
