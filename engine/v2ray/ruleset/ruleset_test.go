package ruleset

import (
	"bytes"
	"compress/zlib"
	"net/netip"
	"os"
	"path/filepath"
	"strings"
	"testing"
)

const source = `{"version": 1, "rules": [
  {"domain": "exact.test", "domain_suffix": ["suffix.test", ".below.test"]},
  {"domain_keyword": "track", "domain_regex": "^ad[0-9]+\\.example$"},
  {"ip_cidr": ["5.8.0.0/16", "2001:db8::/32", "198.51.100.7"]},
  {"port": [853], "port_range": "6000:6010", "network": "udp"},
  {"type": "logical", "mode": "and", "rules": [{"domain_suffix": "corp.test"}, {"port": 22, "invert": true}]},
  {"type": "logical", "mode": "or", "invert": true, "rules": [{"network": "tcp"}, {"network": "udp"}]}
]}`

func TestMatchBothFormsAlike(t *testing.T) {
	set, err := ParseSource([]byte(source))
	if err != nil {
		t.Fatal(err)
	}
	compiled, err := WriteBinary(set)
	if err != nil {
		t.Fatal(err)
	}
	fromBinary, err := Parse(compiled)
	if err != nil {
		t.Fatal(err)
	}
	cases := []struct {
		name string
		m    Metadata
		want bool
	}{
		{"full name", Metadata{Domain: "exact.test", Network: "tcp"}, true},
		{"full name only", Metadata{Domain: "a.exact.test", Network: "tcp"}, false},
		{"suffix itself", Metadata{Domain: "suffix.test", Network: "tcp"}, true},
		{"below a suffix", Metadata{Domain: "x.y.suffix.test", Network: "tcp"}, true},
		{"suffix is a label boundary", Metadata{Domain: "notsuffix.test", Network: "tcp"}, false},
		{"dot suffix excludes itself", Metadata{Domain: "below.test", Network: "tcp"}, false},
		{"dot suffix below", Metadata{Domain: "a.below.test", Network: "tcp"}, true},
		{"keyword", Metadata{Domain: "mytracker.net", Network: "tcp"}, true},
		{"regex", Metadata{Domain: "ad12.example", Network: "tcp"}, true},
		{"regex anchored", Metadata{Domain: "bad12.example", Network: "tcp"}, false},
		{"IPv4 in range", Metadata{IP: netip.MustParseAddr("5.8.255.255"), Network: "tcp"}, true},
		{"IPv4 past range", Metadata{IP: netip.MustParseAddr("5.9.0.0"), Network: "tcp"}, false},
		{"single address", Metadata{IP: netip.MustParseAddr("198.51.100.7"), Network: "tcp"}, true},
		{"IPv6 in range", Metadata{IP: netip.MustParseAddr("2001:db8:ffff::1"), Network: "tcp"}, true},
		{"IPv4-mapped IPv6", Metadata{IP: netip.MustParseAddr("::ffff:5.8.1.1"), Network: "tcp"}, true},
		{"IPv6 outside", Metadata{IP: netip.MustParseAddr("2001:db9::1"), Network: "tcp"}, false},
		{"port and network", Metadata{Port: 853, Network: "udp"}, true},
		{"port, wrong network", Metadata{Port: 853, Network: "tcp"}, false},
		{"port range edge", Metadata{Port: 6010, Network: "udp"}, true},
		{"logical and", Metadata{Domain: "git.corp.test", Port: 443, Network: "tcp"}, true},
		{"logical and, inverted part", Metadata{Domain: "git.corp.test", Port: 22, Network: "tcp"}, false},
		{"inverted or: neither network", Metadata{Domain: "nothing.test"}, true},
	}
	for _, c := range cases {
		for form, s := range map[string]*Set{"source": set, "binary": fromBinary} {
			if got := Compile(s).Match(&c.m); got != c.want {
				t.Errorf("%s (%s): got %v, want %v", c.name, form, got, c.want)
			}
		}
	}
	domains := strings.Join(Compile(set).Domains, " ")
	if domains != `full:exact.test domain:suffix.test domain:below.test keyword:track regexp:^ad[0-9]+\.example$` {
		t.Errorf("DNS domains: %s", domains)
	}
}

func zipped(body []byte) []byte {
	var b bytes.Buffer
	b.WriteString("SRS\x01")
	z := zlib.NewWriter(&b)
	z.Write(body)
	z.Close()
	return b.Bytes()
}

func TestMalformedInputFailsWithAReason(t *testing.T) {
	good, _ := WriteBinary(&Set{Rules: []Rule{{IPCIDR: []string{"10.0.0.0/8"}}}})
	cases := []struct {
		name string
		data []byte
		want string
	}{
		{"empty", nil, "unexpected end"},
		{"not JSON", []byte("velmorin rule set geoip-ir"), "invalid character"},
		{"source without rules", []byte(`{"version":1}`), "no rules"},
		{"bad CIDR", []byte(`{"rules":[{"ip_cidr":"10.0.0.0/33"}]}`), "ip_cidr"},
		{"bad regex", []byte(`{"rules":[{"domain_regex":"("}]}`), "domain_regex"},
		{"bad port range", []byte(`{"rules":[{"port_range":"9:1"}]}`), "port range"},
		{"unknown logical mode", []byte(`{"rules":[{"type":"logical","mode":"xor","rules":[]}]}`), "mode"},
		{"unknown key", []byte(`{"rules":[{"domain_suffix":["a.test"]},{"geosite":["private"]}]}`), `rule 2: json: unknown field "geosite"`},
		{"unknown key within a logical rule", []byte(`{"rules":[{"type":"logical","mode":"or","rules":[{"source_ip_cidr":["10.0.0.0/8"]}]}]}`), `unknown field "source_ip_cidr"`},
		{"header only", []byte("SRS"), "no SRS header"},
		{"unknown version", []byte("SRS\x09"), "version 9"},
		{"body not zlib", []byte("SRS\x01garbage"), "compressed body"},
		{"cut short", good[:len(good)-3], "unexpected EOF"},
		{"huge count", zipped([]byte{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), "count larger"},
		{"unknown item", zipped([]byte{1, 0, 0x42}), "unknown item type 66"},
		{"unknown rule type", zipped([]byte{1, 7}), "unknown rule type 7"},
		{"trailing bytes", zipped([]byte{1, 0, 0xff, 0, 9}), "after the last rule"},
		{"range backwards", zipped([]byte{1, 0, itemIPCIDR, 1, 0, 0, 0, 0, 0, 0, 0, 1, 4, 10, 0, 0, 9, 4, 10, 0, 0, 1, 0xff, 0}), "not a range"},
		{"deep nesting", zipped(append(append([]byte{1}, bytes.Repeat([]byte{1, 0, 1}, 40)...), 0)), "nest deeper"},
	}
	for _, c := range cases {
		_, err := Parse(c.data)
		if err == nil || !strings.Contains(err.Error(), c.want) {
			t.Errorf("%s: got %v, want an error with %q", c.name, err, c.want)
		}
	}
}

func TestRangesMergeAcrossEntries(t *testing.T) {
	r := Rule{IPCIDR: []string{"10.0.0.0/25", "10.0.0.128/25", "10.0.1.0/24", "10.0.3.0/24", "::/0"}}
	ranges, err := r.addressRanges()
	if err != nil {
		t.Fatal(err)
	}
	var got []string
	for _, rg := range ranges {
		got = append(got, rg.from.String()+"-"+rg.to.String())
	}
	want := "10.0.0.0-10.0.1.255 10.0.3.0-10.0.3.255 ::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"
	if strings.Join(got, " ") != want {
		t.Errorf("got %v, want %s", got, want)
	}
}

// FuzzParse feeds the readers arbitrary input: an error or a set, never a crash.
func FuzzParse(f *testing.F) {
	good, _ := WriteBinary(&Set{Rules: []Rule{{Domain: []string{"a.test"}, IPCIDR: []string{"10.0.0.0/8", "::1"}, Port: []uint16{80}},
		{Type: "logical", Mode: "or", Rules: []Rule{{Network: []string{"udp"}}, {PortRange: []string{"1:2"}}}}}})
	f.Add(good)
	f.Add([]byte(source))
	f.Add([]byte("SRS\x01"))
	f.Fuzz(func(t *testing.T, data []byte) {
		if set, err := Parse(data); err == nil {
			Compile(set).Match(&Metadata{Domain: "a.test", IP: netip.MustParseAddr("10.1.2.3"), Port: 80, Network: "tcp"})
		}
	})
}

// BenchmarkLoadCarriedSets reads and compiles each carried set of the build folder named by
// VELMORIN_RULE_SETS_DIR (build/rule_sets), as the engine does at start.
func BenchmarkLoadCarriedSets(b *testing.B) {
	dir := os.Getenv("VELMORIN_RULE_SETS_DIR")
	paths, _ := filepath.Glob(filepath.Join(dir, "*.srs"))
	if len(paths) == 0 {
		b.Skip("VELMORIN_RULE_SETS_DIR names no folder with .srs files")
	}
	for _, path := range paths {
		data, err := os.ReadFile(path)
		if err != nil {
			b.Fatal(err)
		}
		b.Run(filepath.Base(path), func(b *testing.B) {
			b.SetBytes(int64(len(data)))
			b.ReportAllocs()
			for i := 0; i < b.N; i++ {
				set, err := Parse(data)
				if err != nil {
					b.Fatal(err)
				}
				Compile(set)
			}
		})
	}
}
