package route

import (
	"crypto/sha256"
	"encoding/json"
	"fmt"
	"net/netip"
	"os"
	"path/filepath"
	"strings"
	"sync"
	"testing"
	"time"

	"velmorin/ruleset"
)

// logLines collects what the router logs.
type logLines struct {
	mu    sync.Mutex
	lines []string
}

func (l *logLines) log(level Level, text string) {
	l.mu.Lock()
	defer l.mu.Unlock()
	l.lines = append(l.lines, fmt.Sprintf("%d %s", level, text))
}

func (l *logLines) text() string {
	l.mu.Lock()
	defer l.mu.Unlock()
	return strings.Join(l.lines, "\n")
}

// program is the owner of a test connection; asked counts the look-ups.
type program struct {
	name, path string
	asked      int
}

func (p *program) Program() (string, string) {
	p.asked++
	return p.name, p.path
}

// conn is a test connection: "tcp:example.org:443", "udp:10.0.0.1:53", "tcp:[::1]:80"; a name
// and an address together as "tcp:example.org=192.0.2.1:443" (a sniffed name beside its address).
type conn struct {
	what    string
	inbound string
	program string // the program's file name
}

func (c conn) metadata(t *testing.T) ruleset.Metadata {
	t.Helper()
	network, rest, _ := strings.Cut(c.what, ":")
	host, port, _ := strings.Cut(rest, "]:")
	if strings.HasPrefix(rest, "[") {
		host = strings.TrimPrefix(host, "[")
	} else {
		i := strings.LastIndex(rest, ":")
		host, port = rest[:i], rest[i+1:]
	}
	m := ruleset.Metadata{Network: network}
	fmt.Sscan(port, &m.Port)
	name, address, both := strings.Cut(host, "=")
	if !both {
		address = name
	}
	if ip, err := netip.ParseAddr(address); err == nil {
		m.IP = ip
		if !both {
			name = ""
		}
	}
	m.Domain = name
	return m
}

func newRouter(t *testing.T, rules string, sets []SetSpec, log *logLines) (*Router, error) {
	t.Helper()
	var decoded Rules
	if err := json.Unmarshal([]byte(rules), &decoded); err != nil {
		t.Fatalf("rules: %v", err)
	}
	return New(Config{Rules: decoded, Sets: sets, Final: "proxy", Dir: t.TempDir(), Log: log.log,
		LocalAddress: func(name string) (netip.Addr, bool) {
			if name == "printer.lan" {
				return netip.MustParseAddr("192.168.1.20"), true
			}
			return netip.Addr{}, false
		}})
}

func pick(t *testing.T, r *Router, c conn) string {
	t.Helper()
	m := c.metadata(t)
	return r.Pick(&m, c.inbound, &program{name: c.program})
}

// The route's conditions alone, together and turned around, against connections that meet them
// and ones that do not; every rule leads to "direct" and the final outbound is "proxy".
func TestConditions(t *testing.T) {
	dir := t.TempDir()
	setPath := filepath.Join(dir, "ads.json")
	os.WriteFile(setPath, []byte(`{"version": 1, "rules": [{"domain_suffix": ["ads.example"]},
		{"ip_cidr": ["203.0.113.0/24"]}]}`), 0o600)
	sets := []SetSpec{{Tag: "ads", Type: "local", Format: "source", Path: setPath},
		{Tag: "broken", Type: "local", Format: "binary", Path: filepath.Join(dir, "missing.srs")}}
	cases := []struct {
		name  string
		rule  string
		hit   []conn
		other []conn
	}{
		{"domain", `{"domain": ["example.org"]}`,
			[]conn{{what: "tcp:example.org:443"}, {what: "tcp:example.org=192.0.2.1:443"}},
			[]conn{{what: "tcp:www.example.org:443"}, {what: "tcp:192.0.2.1:443"}}},
		{"domain_suffix", `{"domain_suffix": ["example.org"]}`,
			[]conn{{what: "tcp:example.org:443"}, {what: "tcp:a.b.example.org:80"}},
			[]conn{{what: "tcp:badexample.org:443"}}},
		{"domain_keyword and domain_regex", `{"domain_keyword": ["video"], "domain_regex": ["^cdn[0-9]+\\."]}`,
			[]conn{{what: "tcp:myvideo.test:443"}, {what: "tcp:cdn7.test:443"}},
			[]conn{{what: "tcp:cdn.test:443"}}},
		{"ip_cidr both families", `{"ip_cidr": ["10.0.0.0/8", "2001:db8::/32"]}`,
			[]conn{{what: "tcp:10.1.2.3:22"}, {what: "udp:[2001:db8::5]:53"}, {what: "tcp:name.test=10.0.0.1:443"}},
			[]conn{{what: "tcp:11.0.0.1:22"}, {what: "tcp:[2001:db9::1]:22"}, {what: "tcp:name.test:443"}}},
		{"port and port_range", `{"port": [53], "port_range": ["8000:8080", ":22"]}`,
			[]conn{{what: "udp:192.0.2.1:53"}, {what: "tcp:192.0.2.1:8080"}, {what: "tcp:x.test:21"}},
			[]conn{{what: "tcp:192.0.2.1:8081"}, {what: "tcp:192.0.2.1:443"}}},
		{"network", `{"network": ["udp"]}`,
			[]conn{{what: "udp:192.0.2.1:443"}},
			[]conn{{what: "tcp:192.0.2.1:443"}}},
		{"conditions together all hold", `{"ip_cidr": ["10.0.0.0/8"], "port": [443], "network": ["tcp"]}`,
			[]conn{{what: "tcp:10.0.0.1:443"}},
			[]conn{{what: "udp:10.0.0.1:443"}, {what: "tcp:10.0.0.1:80"}, {what: "tcp:192.0.2.1:443"}}},
		{"invert", `{"ip_cidr": ["10.0.0.0/8"], "invert": true}`,
			[]conn{{what: "tcp:192.0.2.1:443"}, {what: "tcp:x.test:443"}},
			[]conn{{what: "tcp:10.0.0.1:443"}}},
		{"logical and, a rule within inverted", `{"type": "logical", "mode": "and", "rules": [
			{"domain_suffix": ["example.org"]}, {"port": [80], "invert": true}]}`,
			[]conn{{what: "tcp:example.org:443"}},
			[]conn{{what: "tcp:example.org:80"}, {what: "tcp:example.com:443"}}},
		{"logical or, inverted", `{"type": "logical", "mode": "or", "invert": true, "rules": [
			{"domain": ["a.test"]}, {"network": ["udp"]}]}`,
			[]conn{{what: "tcp:b.test:443"}},
			[]conn{{what: "tcp:a.test:443"}, {what: "udp:b.test:443"}}},
		{"inbound", `{"inbound": ["dns-in", "tun-in"]}`,
			[]conn{{what: "udp:192.0.2.1:53", inbound: "dns-in"}, {what: "tcp:x.test:1", inbound: "tun-in"}},
			[]conn{{what: "udp:192.0.2.1:53", inbound: "mixed-in"}, {what: "udp:192.0.2.1:53"}}},
		{"inbound and port", `{"inbound": ["dns-internal"], "ip_cidr": ["1.1.1.1"], "port": [443]}`,
			[]conn{{what: "tcp:1.1.1.1:443", inbound: "dns-internal"}},
			[]conn{{what: "tcp:1.1.1.1:443", inbound: "mixed-in"}, {what: "tcp:1.1.1.1:53", inbound: "dns-internal"}}},
		{"process_name", `{"process_name": ["curl", "wget"]}`,
			[]conn{{what: "tcp:x.test:443", program: "curl"}},
			[]conn{{what: "tcp:x.test:443", program: "firefox"}, {what: "tcp:x.test:443"}}},
		{"process_path", `{"process_path": ["/usr/bin/curl"]}`,
			nil,
			[]conn{{what: "tcp:x.test:443", program: "curl"}}}, // the name is not the path
		{"process_name and network", `{"process_name": ["curl"], "network": ["tcp"]}`,
			[]conn{{what: "tcp:x.test:443", program: "curl"}},
			[]conn{{what: "udp:x.test:443", program: "curl"}}},
		{"process_name inverted: every other program", `{"process_name": ["curl"], "invert": true}`,
			[]conn{{what: "tcp:x.test:443", program: "firefox"}, {what: "tcp:x.test:443"}},
			[]conn{{what: "tcp:x.test:443", program: "curl"}}},
		{"rule set", `{"rule_set": ["ads"]}`,
			[]conn{{what: "tcp:www.ads.example:443"}, {what: "udp:203.0.113.9:443"}},
			[]conn{{what: "tcp:example.org:443"}}},
		{"rule set and port", `{"rule_set": ["ads"], "port": [443]}`,
			[]conn{{what: "tcp:www.ads.example:443"}},
			[]conn{{what: "tcp:www.ads.example:80"}}},
		{"a set that failed matches nothing", `{"rule_set": ["broken"]}`,
			nil,
			[]conn{{what: "tcp:example.org:443"}}},
		{"nor does it widen an inverted rule", `{"rule_set": ["broken"], "invert": true}`,
			nil,
			[]conn{{what: "tcp:example.org:443"}}},
		{"an unknown set matches nothing", `{"rule_set": ["nowhere"]}`,
			nil,
			[]conn{{what: "tcp:example.org:443"}}},
		{"LAN rule: a local name gets its address", `{"ip_cidr": ["192.168.0.0/16"], "lan": true}`,
			[]conn{{what: "tcp:printer.lan:631"}, {what: "tcp:192.168.1.1:80"}},
			[]conn{{what: "tcp:nas.lan:445"}, {what: "tcp:example.org:443"}}},
		{"without the LAN rule no name is looked up", `{"ip_cidr": ["192.168.0.0/16"]}`,
			nil,
			[]conn{{what: "tcp:printer.lan:631"}}},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			var rule map[string]interface{}
			if err := json.Unmarshal([]byte(c.rule), &rule); err != nil {
				t.Fatal(err)
			}
			rule["outbound"] = "direct"
			text, _ := json.Marshal([]interface{}{rule})
			log := &logLines{}
			r, err := newRouter(t, string(text), sets, log)
			if err != nil {
				t.Fatal(err)
			}
			for _, conn := range c.hit {
				if got := pick(t, r, conn); got != "direct" {
					t.Errorf("%+v: %s, want direct", conn, got)
				}
			}
			for _, conn := range c.other {
				if got := pick(t, r, conn); got != "proxy" {
					t.Errorf("%+v: %s, want proxy", conn, got)
				}
			}
			if strings.Contains(log.text(), "left out") {
				t.Errorf("log: %s", log.text())
			}
		})
	}
}

// The program behind a connection is looked up only once every other condition of a rule holds.
func TestProgramAskedLast(t *testing.T) {
	r, err := newRouter(t, `[{"process_name": ["curl"], "port": [443], "outbound": "direct"}]`, nil, &logLines{})
	if err != nil {
		t.Fatal(err)
	}
	owner := &program{name: "curl"}
	m := conn{what: "tcp:x.test:80"}.metadata(t)
	if got := r.Pick(&m, "", owner); got != "proxy" || owner.asked != 0 {
		t.Errorf("port 80: %s, the program asked %d times", got, owner.asked)
	}
	m = conn{what: "tcp:x.test:443"}.metadata(t)
	if got := r.Pick(&m, "", owner); got != "direct" || owner.asked != 1 {
		t.Errorf("port 443: %s, the program asked %d times", got, owner.asked)
	}
}

// privateRanges is the LAN rule's list as the configuration's writer gives it.
const privateRanges = `["0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
	"172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32", "::1/128", "fc00::/7",
	"fe80::/10"]`

// A rule holding a key the router cannot follow is left out with a warning naming the rule and
// the key, so a connection it would have sent direct goes on to the next rule or the final
// outbound; it never becomes a rule that matches everything. A rule without a condition (a key
// that was dropped) is left out the same way.
func TestRulesItCannotFollowAreLeftOut(t *testing.T) {
	cases := []struct{ name, rule, warning string }{
		{"user", `{"user": ["nobody"], "outbound": "direct"}`, `the key "user" is`},
		{"source_ip_cidr", `{"source_ip_cidr": ["192.168.0.0/16"], "outbound": "direct"}`, `the key "source_ip_cidr" is`},
		{"geosite", `{"geosite": ["private"], "outbound": "direct"}`, `the key "geosite" is`},
		{"misspelt LAN-bypass key", `{"outbound": "direct", "ip_cidrs": ` + privateRanges + `, "lan": true}`, `the key "ip_cidrs" is`},
		{"beside a known condition", `{"ip_cidr": ["0.0.0.0/0"], "clash_mode": "direct", "user_id": [0], "outbound": "direct"}`,
			`the keys "clash_mode", "user_id" are`},
		{"within a logical rule", `{"type": "logical", "mode": "or", "rules": [{"network": ["tcp"]},
			{"domain_sufix": ["example.org"]}], "outbound": "direct"}`, `the key "domain_sufix" is`},
		{"a route key within a logical rule", `{"type": "logical", "mode": "and", "rules": [
			{"process_name": ["curl"]}], "outbound": "direct"}`, `the key "process_name" is`},
		{"no condition", `{"outbound": "direct"}`, "it has no condition"},
		{"empty conditions", `{"ip_cidr": [], "invert": true, "lan": true, "outbound": "direct"}`, "it has no condition"},
		{"no outbound", `{"ip_cidr": ["0.0.0.0/0"]}`, "it names no outbound"},
	}
	connections := []conn{{what: "tcp:example.org:443", program: "curl"}, {what: "udp:192.168.1.1:53"},
		{what: "tcp:10.0.0.1:22", inbound: "mixed-in"}, {what: "tcp:[fe80::1]:80"}, {what: "tcp:printer.lan:631"}}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			log := &logLines{}
			// The rule is the second: the warning names it by its place in the route.
			r, err := newRouter(t, `[{"domain": ["blocked.test"], "outbound": "block"}, `+c.rule+`]`, nil, log)
			if err != nil {
				t.Fatal(err)
			}
			for _, conn := range connections {
				if got := pick(t, r, conn); got != "proxy" {
					t.Errorf("%+v: %s, want proxy", conn, got)
				}
			}
			if got := pick(t, r, conn{what: "tcp:blocked.test:443"}); got != "block" {
				t.Errorf("the rule before it: %s", got)
			}
			want := "2 router: route rule 2: left out: " + c.warning
			if !strings.Contains(log.text(), want) {
				t.Errorf("log %q, want %q", log.text(), want)
			}
		})
	}
}

// A value of the wrong type refuses the route, naming the rule; so does a condition that cannot
// be compiled.
func TestWrongValuesRefuseTheRoute(t *testing.T) {
	decoding := []struct{ name, rules, want string }{
		{"invert as text", `[{"ip_cidr": ["10.0.0.0/8"], "invert": "true", "outbound": "direct"}]`, "route rule 1: json: cannot unmarshal string"},
		{"port as text", `[{"port": [53], "outbound": "a"}, {"port": "53", "outbound": "direct"}]`, "route rule 2: json: cannot unmarshal string"},
		{"a list as one text", `[{"domain": "example.org", "outbound": "direct"}]`, "route rule 1: json: cannot unmarshal string"},
		{"port out of range", `[{"port": [70000], "outbound": "direct"}]`, "route rule 1: json: cannot unmarshal number 70000"},
		{"lan as a number", `[{"ip_cidr": ["10.0.0.0/8"], "lan": 1, "outbound": "direct"}]`, "route rule 1: json: cannot unmarshal number"},
		{"logical rules as an object", `[{"type": "logical", "mode": "or", "rules": {"network": ["tcp"]}, "outbound": "direct"}]`, "route rule 1: json: cannot unmarshal object"},
		{"a rule that is not an object", `["direct"]`, "route rule 1: json: cannot unmarshal string"},
		{"rules that are not a list", `{"outbound": "direct"}`, "route rules: json: cannot unmarshal object"},
	}
	for _, c := range decoding {
		var rules Rules
		err := json.Unmarshal([]byte(c.rules), &rules)
		if err == nil || !strings.Contains(err.Error(), c.want) {
			t.Errorf("%s: %v, want %q", c.name, err, c.want)
		}
	}
	building := []struct{ name, rules, want string }{
		{"address", `[{"ip_cidr": ["10.0.0.0/33"], "outbound": "direct"}]`, `route rule 1: ip_cidr "10.0.0.0/33"`},
		{"regular expression", `[{"port": [1], "outbound": "a"}, {"domain_regex": ["("], "outbound": "direct"}]`, `route rule 2: domain_regex "("`},
		{"network", `[{"network": ["sctp"], "outbound": "direct"}]`, `route rule 1: unknown network "sctp"`},
		{"logical mode", `[{"type": "logical", "mode": "xor", "rules": [{"network": ["tcp"]}], "outbound": "direct"}]`, `route rule 1: logical rule: unknown mode "xor"`},
		{"rule type", `[{"type": "field", "network": ["tcp"], "outbound": "direct"}]`, `route rule 1: unknown rule type "field"`},
		{"port range", `[{"port_range": ["90:80"], "outbound": "direct"}]`, `route rule 1: port range "90:80": empty`},
	}
	for _, c := range building {
		_, err := newRouter(t, c.rules, nil, &logLines{})
		if err == nil || !strings.Contains(err.Error(), c.want) {
			t.Errorf("%s: %v, want %q", c.name, err, c.want)
		}
	}
}

// The rules the configuration's writer gives the route for the client's options, in their order:
// the DNS server's own route, the DNS hijack, the user's exceptions (direct, "via VPN", block),
// the per-application rule in either mode, ads, the LAN, the region.
func TestTheClientsRules(t *testing.T) {
	dir := t.TempDir()
	write := func(name, text string) SetSpec {
		path := filepath.Join(dir, name+".json")
		os.WriteFile(path, []byte(text), 0o600)
		return SetSpec{Tag: name, Type: "local", Format: "source", Path: path}
	}
	sets := []SetSpec{
		write("geosite-category-ads-all", `{"version": 1, "rules": [{"domain_suffix": ["ads.example"]}]}`),
		write("geoip-private", `{"version": 1, "rules": [{"ip_cidr": ["10.0.0.0/8"]}]}`),
		write("geosite-private", `{"version": 1, "rules": [{"domain_suffix": ["lan"]}]}`),
		write("geoip-ir", `{"version": 1, "rules": [{"ip_cidr": ["2.176.0.0/12"]}]}`),
		write("geosite-ir", `{"version": 1, "rules": [{"domain_suffix": ["ir"]}]}`),
	}
	rules := func(perApp string) string {
		return `[
		{"inbound": ["dns-internal"], "outbound": "select", "ip_cidr": ["1.1.1.1"], "port": [443]},
		{"port": [53], "outbound": "dns-out"},
		{"inbound": ["dns-in"], "outbound": "dns-out"},
		{"domain_suffix": ["service.example", "api.service.example"], "outbound": "direct"},
		{"ip_cidr": ["198.51.100.7", "198.51.100.8/31"], "outbound": "direct"},
		` + perApp + `
		{"domain_suffix": ["vpn-only.example"], "outbound": "select"},
		{"domain_suffix": ["bank.example"], "ip_cidr": ["192.0.2.0/24"], "outbound": "direct"},
		{"domain_suffix": ["tracker.example"], "outbound": "block"},
		{"rule_set": ["geosite-category-ads-all"], "outbound": "block"},
		{"outbound": "direct", "ip_cidr": ` + privateRanges + `, "lan": true},
		{"rule_set": ["geoip-private", "geosite-private"], "outbound": "direct"},
		{"rule_set": ["geoip-ir", "geosite-ir"], "outbound": "direct"}]`
	}
	common := []struct {
		conn conn
		want string
	}{
		{conn{what: "tcp:1.1.1.1:443", inbound: "dns-internal"}, "select"},
		{conn{what: "udp:8.8.8.8:53", inbound: "tun-in"}, "dns-out"},
		{conn{what: "udp:127.0.0.1:6450", inbound: "dns-in"}, "dns-out"},
		{conn{what: "tcp:api.service.example:443"}, "direct"},
		{conn{what: "tcp:198.51.100.9:443"}, "direct"},
		{conn{what: "tcp:www.vpn-only.example:443"}, "select"},
		{conn{what: "tcp:192.0.2.44:443"}, "direct"},
		{conn{what: "tcp:tracker.example:443"}, "block"},
		{conn{what: "tcp:x.ads.example:443"}, "block"},
		{conn{what: "tcp:192.168.1.1:80"}, "direct"},
		{conn{what: "tcp:printer.lan:631"}, "direct"},
		{conn{what: "tcp:[fe80::1]:80"}, "direct"},
		{conn{what: "tcp:news.ir:443"}, "direct"},
		{conn{what: "tcp:2.180.0.1:443"}, "direct"},
		{conn{what: "tcp:example.org:443"}, "proxy"},
		{conn{what: "udp:[2001:db8::1]:443"}, "proxy"},
	}
	modes := []struct {
		name, rule string
		conns      []conn
		want       []string
	}{
		{"no per-application rule", "", []conn{{what: "tcp:example.org:443", program: "curl"}}, []string{"proxy"}},
		{"exclude", `{"process_name": ["curl", "wget"], "outbound": "direct"},`,
			[]conn{{what: "tcp:example.org:443", program: "curl"}, {what: "tcp:example.org:443", program: "firefox"}},
			[]string{"direct", "proxy"}},
		{"include", `{"process_name": ["curl"], "invert": true, "outbound": "direct"},`,
			[]conn{{what: "tcp:example.org:443", program: "curl"}, {what: "tcp:example.org:443", program: "firefox"}},
			[]string{"proxy", "direct"}},
	}
	for _, mode := range modes {
		t.Run(mode.name, func(t *testing.T) {
			log := &logLines{}
			r, err := newRouter(t, rules(mode.rule), sets, log)
			if err != nil {
				t.Fatal(err)
			}
			if log.text() != "" {
				t.Errorf("log: %s", log.text())
			}
			for i, conn := range mode.conns {
				if got := pick(t, r, conn); got != mode.want[i] {
					t.Errorf("%+v: %s, want %s", conn, got, mode.want[i])
				}
			}
			if mode.name == "include" {
				return // every connection without the program's name goes direct
			}
			for _, c := range common {
				c.conn.program = "firefox"
				if got := pick(t, r, c.conn); got != c.want {
					t.Errorf("%+v: %s, want %s", c.conn, got, c.want)
				}
			}
		})
	}
}

// Rules from a configuration the user runs as it is: decoding, building and picking never panic.
func FuzzRules(f *testing.F) {
	f.Add(`[{"ip_cidr": ["10.0.0.0/8"], "invert": true, "outbound": "direct"}]`)
	f.Add(`[{"type": "logical", "mode": "or", "rules": [{"domain_suffix": ["a"]}, {"port": [1]}], "outbound": "x"}]`)
	f.Add(`[{"geosite": ["private"], "outbound": "direct"}, {"process_name": ["curl"], "rule_set": ["s"], "outbound": "y"}]`)
	f.Fuzz(func(t *testing.T, text string) {
		var rules Rules
		if json.Unmarshal([]byte(text), &rules) != nil {
			return
		}
		r, err := New(Config{Rules: rules, Final: "proxy"})
		if err != nil {
			return
		}
		for _, c := range []string{"tcp:example.org:443", "udp:10.0.0.1:53", "tcp:[::1]:80"} {
			m := conn{what: c}.metadata(t)
			r.Pick(&m, "mixed-in", &program{name: "curl"})
		}
	})
}

// A start reuses the sets the last one compiled while their files hold the same bytes, and reads
// a set again when its file changed, even to the same size and modification time.
func TestSetsKeptBetweenStarts(t *testing.T) {
	dir := t.TempDir()
	path := filepath.Join(dir, "ads.json")
	write := func(domain string) {
		writeDomainSet(t, path, domain)
		stamp := time.Date(2026, 1, 1, 0, 0, 0, 0, time.UTC)
		if err := os.Chtimes(path, stamp, stamp); err != nil {
			t.Fatal(err)
		}
	}
	sets := []SetSpec{{Tag: "ads", Type: "local", Format: "source", Path: path}}
	start := func() *Router {
		r, err := newRouter(t, `[{"rule_set": ["ads"], "outbound": "block"}]`, sets, &logLines{})
		if err != nil {
			t.Fatal(err)
		}
		r.WaitSets() // the next start comes after this one has read its sets
		return r
	}
	write("a.test")
	first := start()
	second := start()
	if first.Sets["ads"].Matcher() == nil || second.Sets["ads"].Matcher() != first.Sets["ads"].Matcher() {
		t.Errorf("the unchanged set was compiled again")
	}
	write("b.test")
	third := start()
	for _, c := range []struct{ what, want string }{{"tcp:a.test:443", "proxy"}, {"tcp:b.test:443", "block"}} {
		if got := pick(t, third, conn{what: c.what}); got != c.want {
			t.Errorf("after the change, %s: %s, want %s", c.what, got, c.want)
		}
	}
	if got := pick(t, first, conn{what: "tcp:a.test:443"}); got != "block" {
		t.Errorf("the first run's set changed under it: %s", got)
	}
}

// writeDomainSet writes a set in the source form that matches one domain.
func writeDomainSet(t *testing.T, path, domain string) {
	t.Helper()
	if err := os.WriteFile(path, []byte(`{"version": 1, "rules": [{"domain": ["`+domain+`"]}]}`), 0o600); err != nil {
		t.Fatal(err)
	}
}

// forgetKept lets go of every kept set, as if no start had been.
func forgetKept() {
	kept.Lock()
	defer kept.Unlock()
	kept.current, kept.previous = map[keptKey]*ruleset.Matcher{}, nil
}

// BenchmarkStartWithCarriedSets builds the route of the default options (ads blocked, the LAN
// direct) over the carried sets of the folder named by VELMORIN_RULE_SETS_DIR (build/rule_sets)
// and routes one connection through all of its rules, as a start and its first connection do:
// "first" as the first start of a process, "repeat" as a later start with the same files.
func BenchmarkStartWithCarriedSets(b *testing.B) {
	dir := os.Getenv("VELMORIN_RULE_SETS_DIR")
	var sets []SetSpec
	for _, name := range []string{"geosite-category-ads-all", "geoip-private", "geosite-private"} {
		path := filepath.Join(dir, name+".srs")
		if _, err := os.Stat(path); err != nil {
			b.Skip("VELMORIN_RULE_SETS_DIR names no folder with the carried sets")
		}
		sets = append(sets, SetSpec{Tag: name, Type: "local", Format: "binary", Path: path})
	}
	var rules Rules
	json.Unmarshal([]byte(`[{"rule_set": ["geosite-category-ads-all"], "outbound": "block"},
		{"rule_set": ["geoip-private", "geosite-private"], "outbound": "direct"}]`), &rules)
	for _, repeat := range []bool{false, true} {
		name := map[bool]string{false: "first", true: "repeat"}[repeat]
		b.Run(name, func(b *testing.B) {
			b.ReportAllocs()
			for i := 0; i < b.N; i++ {
				if !repeat {
					forgetKept()
				}
				r, err := New(Config{Rules: rules, Sets: sets, Final: "proxy"})
				if err != nil {
					b.Fatal(err)
				}
				m := ruleset.Metadata{Domain: "example.org", Port: 443, Network: "tcp"}
				if got := r.Pick(&m, "", nil); got != "proxy" {
					b.Fatalf("example.org: %s", got)
				}
			}
		})
	}
}

// The sets a start read are read ahead for the next process's first start, which takes them as
// read, or waits for the reading, instead of compiling them again; a file changed since is read
// by the start itself.
func TestReadAheadServesTheFirstStart(t *testing.T) {
	dir := t.TempDir()
	path := filepath.Join(dir, "ads.json")
	write := func(domain string) { writeDomainSet(t, path, domain) }
	var rules Rules
	json.Unmarshal([]byte(`[{"rule_set": ["ads"], "outbound": "block"}]`), &rules)
	start := func() *Router {
		r, err := New(Config{Rules: rules, Sets: []SetSpec{{Tag: "ads", Type: "local", Format: "source", Path: path}},
			Final: "proxy", Dir: dir})
		if err != nil {
			t.Fatal(err)
		}
		r.WaitSets()
		return r
	}
	readAhead := func() *ruleset.Matcher {
		forgetKept() // a new process
		ReadAhead(dir)
		data, _ := os.ReadFile(path)
		key := keptKey{sha256.Sum256(data), true}
		awaitReadAhead(key)
		return keptMatcher(key)
	}
	write("a.test")
	forgetKept()
	ReadAhead(dir) // no start has listed its sets yet
	kept.Lock()
	readWithoutList := len(kept.current)
	kept.Unlock()
	if readWithoutList != 0 {
		t.Fatalf("%d sets read ahead without a list", readWithoutList)
	}
	start()
	ahead := readAhead()
	if ahead == nil {
		t.Fatalf("the listed set was not read ahead")
	}
	if got := start().Sets["ads"].Matcher(); got != ahead {
		t.Errorf("the first start compiled the set read ahead again")
	}
	readAhead()
	write("b.test")
	r := start()
	for _, c := range []struct{ what, want string }{{"tcp:a.test:443", "proxy"}, {"tcp:b.test:443", "block"}} {
		if got := pick(t, r, conn{what: c.what}); got != c.want {
			t.Errorf("the set changed after the read ahead, %s: %s, want %s", c.what, got, c.want)
		}
	}
}
