package main

import (
	"encoding/json"
	gonet "net"
	"os"
	"path/filepath"
	"strings"
	"testing"

	"velmorin/route"

	"v2ray.com/core"
	"v2ray.com/core/features/dns"
	confserial "v2ray.com/core/infra/conf/serial"
)

// finalServer stands for the core's own DNS, which holds the final server alone.
type finalServer struct{ asked []string }

func (f *finalServer) Type() interface{} { return nil }
func (f *finalServer) Start() error      { return nil }
func (f *finalServer) Close() error      { return nil }
func (f *finalServer) LookupIP(domain string) ([]gonet.IP, error) {
	f.asked = append(f.asked, domain)
	return nil, nil
}

// The core keeps the final server alone; a server with domains answers those names (its rule
// sets' among them) and no other, and a server without any is asked for nothing (it could only
// stand in for the final), nor one whose rule set failed.
func TestEachNameGoesToOneDNSServer(t *testing.T) {
	setPath := filepath.Join(t.TempDir(), "ads.json")
	os.WriteFile(setPath, []byte(`{"version": 1, "rules": [{"domain_suffix": ["ads.example"]},
		{"domain": ["ip.example"], "ip_cidr": ["10.0.0.0/8"]}]}`), 0o600)
	sets, err := route.New(route.Config{Sets: []route.SetSpec{{Tag: "ads", Type: "local", Format: "source", Path: setPath},
		{Tag: "broken", Type: "local", Format: "source", Path: setPath + ".missing"}}})
	if err != nil {
		t.Fatal(err)
	}
	configText, taken, err := takeRuleDNSServers(`{"dns": {"tag": "dns-internal", "servers": [
		{"address": "10.0.0.1", "port": 53},
		{"address": "10.0.0.2", "port": 53},
		{"address": "10.0.0.3", "port": 53, "domains": ["domain:lan.example", "full:a.test", "keyword:shop"]},
		{"address": "10.0.0.4", "port": 53, "domains": ["rule-set:broken"]},
		{"address": "10.0.0.5", "port": 53, "domains": ["full:c.test", "rule-set:ads"]}]},
		"outbounds": [{"protocol": "freedom"}]}`)
	if err != nil {
		t.Fatal(err)
	}
	var config struct {
		DNS struct {
			Servers []json.RawMessage `json:"servers"`
			Tag     string            `json:"tag"`
		} `json:"dns"`
	}
	json.Unmarshal([]byte(configText), &config)
	if len(config.DNS.Servers) != 1 || !strings.Contains(string(config.DNS.Servers[0]), "10.0.0.1") ||
		config.DNS.Tag != "dns-internal" {
		t.Fatalf("the core's DNS: %s", configText)
	}
	if len(taken.servers) != 3 || taken.tag != "dns-internal" {
		t.Fatalf("taken: %d servers, tag %q", len(taken.servers), taken.tag)
	}
	coreConfig, err := confserial.LoadJSONConfig(strings.NewReader(configText))
	if err != nil {
		t.Fatal(err)
	}
	instance, err := core.New(coreConfig)
	if err != nil {
		t.Fatal(err)
	}
	defer instance.Close()
	final := &finalServer{}
	resolver, err := newRuledResolver(instance, final, taken, sets.Sets)
	if err != nil {
		t.Fatal(err)
	}
	ruled := resolver.(*ruledResolver)
	// The server each name goes to: 3, 4, 5 for 10.0.0.x, 0 for the final one.
	for name, want := range map[string]int{
		"printer.lan.example": 3, "lan.example": 3, "a.test": 3, "a.test.": 3, "myshop.example": 3,
		"b.a.test": 0, "example.com": 0, "lan.example.com": 0,
		"c.test": 5, "tracker.ads.example": 5, "ads.example": 5, "ip.example": 0,
	} {
		got := 0
		for i, rule := range ruled.rules {
			if ruled.serverFor(name) == rule.client {
				got = 3 + i
			}
		}
		if got == 0 && ruled.serverFor(name) != dns.Client(final) {
			got = -1
		}
		if got != want {
			t.Errorf("%s: to server %d, want %d", name, got, want)
		}
	}
}
