// Package fakedns answers address questions with addresses of a range of its own (FakeIP) and
// remembers which name each address stands for.
package fakedns

import (
	"net/netip"
	"strings"
	"sync"

	"golang.org/x/net/dns/dnsmessage"
)

// pool hands out the addresses of one range in turn, starting again at its beginning.
type pool struct {
	prefix netip.Prefix
	next   netip.Addr
}

func (p *pool) take() netip.Addr {
	if !p.next.IsValid() || !p.prefix.Contains(p.next) {
		p.next = p.prefix.Addr().Next() // the range's first address stays unused
	}
	a := p.next
	p.next = a.Next()
	return a
}

// Table holds the names and their addresses of one run.
type Table struct {
	mutex  sync.Mutex
	pools  [2]*pool // IPv4, IPv6
	byName [2]map[string]netip.Addr
	byIP   map[netip.Addr]string
}

// NewTable makes a table over the ranges inet4 and inet6 (CIDR texts; a bad or empty one leaves
// that family without fake addresses).
func NewTable(inet4, inet6 string) *Table {
	t := &Table{byIP: map[netip.Addr]string{}, byName: [2]map[string]netip.Addr{{}, {}}}
	for i, text := range []string{inet4, inet6} {
		if p, err := netip.ParsePrefix(text); err == nil && p.Addr().Is4() == (i == 0) && p.Bits() < p.Addr().BitLen()-1 {
			t.pools[i] = &pool{prefix: p.Masked()}
		}
	}
	return t
}

// Address answers the name's address of one family, handing out the next one for a new name.
func (t *Table) Address(name string, v6 bool) (netip.Addr, bool) {
	family := 0
	if v6 {
		family = 1
	}
	t.mutex.Lock()
	defer t.mutex.Unlock()
	p := t.pools[family]
	if p == nil {
		return netip.Addr{}, false
	}
	if a, ok := t.byName[family][name]; ok {
		return a, true
	}
	a := p.take()
	if old, ok := t.byIP[a]; ok {
		delete(t.byName[family], old)
	}
	t.byName[family][name] = a
	t.byIP[a] = name
	return a, true
}

// NameOf answers the name an address stands for, or "".
func (t *Table) NameOf(a netip.Addr) string {
	t.mutex.Lock()
	defer t.mutex.Unlock()
	return t.byIP[a.Unmap()]
}

// Answer builds the reply to one query, or nil when it is not a query with one question. For A
// and AAAA questions a name that `real` accepts gets what `lookup` finds, any other a fake
// address; other questions get an empty answer.
func (t *Table) Answer(query []byte, real func(name string) bool, lookup func(name string) []netip.Addr) []byte {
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
	if b.StartQuestions() != nil || b.Question(q) != nil || b.StartAnswers() != nil {
		return nil
	}
	name := strings.TrimSuffix(strings.ToLower(q.Name.String()), ".")
	isAddress := q.Type == dnsmessage.TypeA || q.Type == dnsmessage.TypeAAAA
	v6 := q.Type == dnsmessage.TypeAAAA
	var addresses []netip.Addr
	ttl := uint32(1)
	if isAddress && real(name) {
		for _, a := range lookup(name) {
			if a.Unmap().Is6() == v6 {
				addresses = append(addresses, a.Unmap())
			}
		}
		ttl = 60
	} else if isAddress {
		if a, ok := t.Address(name, v6); ok {
			addresses = append(addresses, a)
		}
	}
	for _, a := range addresses {
		h := dnsmessage.ResourceHeader{Name: q.Name, Class: dnsmessage.ClassINET, TTL: ttl}
		if a.Is4() {
			err = b.AResource(h, dnsmessage.AResource{A: a.As4()})
		} else {
			err = b.AAAAResource(h, dnsmessage.AAAAResource{AAAA: a.As16()})
		}
		if err != nil {
			return nil
		}
	}
	out, err := b.Finish()
	if err != nil {
		return nil
	}
	return out
}
