package fakedns

import (
	"net/netip"
	"testing"

	"golang.org/x/net/dns/dnsmessage"
)

func query(t testing.TB, name string, qtype dnsmessage.Type) []byte {
	b := dnsmessage.NewBuilder(nil, dnsmessage.Header{ID: 7, RecursionDesired: true})
	b.StartQuestions()
	b.Question(dnsmessage.Question{Name: dnsmessage.MustNewName(name), Type: qtype, Class: dnsmessage.ClassINET})
	out, err := b.Finish()
	if err != nil {
		t.Fatal(err)
	}
	return out
}

// answers reads the addresses of a reply.
func answers(t *testing.T, reply []byte) []netip.Addr {
	var m dnsmessage.Message
	if err := m.Unpack(reply); err != nil {
		t.Fatalf("reply: %v", err)
	}
	if m.ID != 7 || !m.Response {
		t.Errorf("header %+v", m.Header)
	}
	var out []netip.Addr
	for _, r := range m.Answers {
		switch body := r.Body.(type) {
		case *dnsmessage.AResource:
			out = append(out, netip.AddrFrom4(body.A))
		case *dnsmessage.AAAAResource:
			out = append(out, netip.AddrFrom16(body.AAAA))
		}
	}
	return out
}

func TestNamesGetStableAddressesAndRealNamesAreLookedUp(t *testing.T) {
	table := NewTable("198.18.0.0/30", "fc00::/18")
	real := func(name string) bool { return name == "region.test" }
	lookup := func(string) []netip.Addr {
		return []netip.Addr{netip.MustParseAddr("192.0.2.1"), netip.MustParseAddr("2001:db8::1")}
	}
	ask := func(name string, qtype dnsmessage.Type) []netip.Addr {
		return answers(t, table.Answer(query(t, name+".", qtype), real, lookup))
	}
	first := ask("One.test", dnsmessage.TypeA)
	if len(first) != 1 || first[0] != netip.MustParseAddr("198.18.0.1") {
		t.Fatalf("first name: %v", first)
	}
	if again := ask("one.test", dnsmessage.TypeA); len(again) != 1 || again[0] != first[0] {
		t.Errorf("the same name again: %v", again)
	}
	if table.NameOf(netip.MustParseAddr("::ffff:198.18.0.1")) != "one.test" {
		t.Errorf("name of the address: %q", table.NameOf(first[0]))
	}
	if v6 := ask("one.test", dnsmessage.TypeAAAA); len(v6) != 1 || !netip.MustParsePrefix("fc00::/18").Contains(v6[0]) {
		t.Errorf("AAAA: %v", v6)
	}
	if got := ask("region.test", dnsmessage.TypeA); len(got) != 1 || got[0] != netip.MustParseAddr("192.0.2.1") {
		t.Errorf("a real name: %v", got)
	}
	if got := ask("one.test", dnsmessage.TypeMX); len(got) != 0 {
		t.Errorf("MX: %v", got)
	}
	// The /30 holds three usable addresses: the fourth name takes the first one over.
	ask("two.test", dnsmessage.TypeA)
	ask("three.test", dnsmessage.TypeA)
	if got := ask("four.test", dnsmessage.TypeA); len(got) != 1 || got[0] != first[0] {
		t.Errorf("after the range is used up: %v", got)
	}
	if table.NameOf(first[0]) != "four.test" {
		t.Errorf("the reused address stands for %q", table.NameOf(first[0]))
	}
	if got := ask("one.test", dnsmessage.TypeA); len(got) != 1 || got[0] == first[0] {
		t.Errorf("the name that lost its address: %v", got)
	}
}

func TestWhatIsNotOneQueryGetsNoReply(t *testing.T) {
	table := NewTable("198.18.0.0/15", "")
	never := func(string) bool { return false }
	reply := table.Answer(query(t, "a.test.", dnsmessage.TypeA), never, nil)
	two := dnsmessage.NewBuilder(nil, dnsmessage.Header{ID: 1})
	two.StartQuestions()
	two.Question(dnsmessage.Question{Name: dnsmessage.MustNewName("a.test."), Type: dnsmessage.TypeA, Class: dnsmessage.ClassINET})
	two.Question(dnsmessage.Question{Name: dnsmessage.MustNewName("b.test."), Type: dnsmessage.TypeA, Class: dnsmessage.ClassINET})
	twoQuestions, _ := two.Finish()
	for name, data := range map[string][]byte{
		"empty":         nil,
		"header only":   query(t, "a.test.", dnsmessage.TypeA)[:12],
		"cut question":  query(t, "a.test.", dnsmessage.TypeA)[:15],
		"a reply":       reply,
		"two questions": twoQuestions,
	} {
		if out := table.Answer(data, never, nil); out != nil {
			t.Errorf("%s: answered %x", name, out)
		}
	}
	if got := answers(t, table.Answer(query(t, "a.test.", dnsmessage.TypeAAAA), never, nil)); len(got) != 0 {
		t.Errorf("AAAA without an IPv6 range: %v", got)
	}
}

// FuzzAnswer feeds arbitrary queries: a reply or nil, never a crash.
func FuzzAnswer(f *testing.F) {
	f.Add(query(f, "a.test.", dnsmessage.TypeA))
	f.Add(query(f, "b.test.", dnsmessage.TypeAAAA))
	table := NewTable("198.18.0.0/15", "fc00::/18")
	f.Fuzz(func(t *testing.T, data []byte) {
		table.Answer(data, func(name string) bool { return len(name)%2 == 0 },
			func(string) []netip.Addr { return []netip.Addr{netip.MustParseAddr("192.0.2.1")} })
	})
}
