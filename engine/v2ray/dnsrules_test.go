package main

import (
	"encoding/json"
	gonet "net"
	"strings"
	"testing"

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

// The core keeps the final server alone; a server with domains answers those names and no
// other, and a server without any is asked for nothing (it could only stand in for the final).
func TestEachNameGoesToOneDNSServer(t *testing.T) {
	configText, taken, err := takeRuleDNSServers(`{"dns": {"tag": "dns-internal", "servers": [
		{"address": "10.0.0.1", "port": 53},
		{"address": "10.0.0.2", "port": 53},
		{"address": "10.0.0.3", "port": 53, "domains": ["domain:lan.example", "full:a.test", "keyword:shop"]}]},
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
	if len(taken.servers) != 1 || taken.tag != "dns-internal" {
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
	resolver, err := newRuledResolver(instance, final, taken)
	if err != nil {
		t.Fatal(err)
	}
	ruled := resolver.(*ruledResolver)
	for name, toFinal := range map[string]bool{
		"printer.lan.example": false, "lan.example": false, "a.test": false, "a.test.": false,
		"myshop.example": false, "b.a.test": true, "example.com": true, "lan.example.com": true,
	} {
		if got := ruled.serverFor(name) == dns.Client(final); got != toFinal {
			t.Errorf("%s: to the final server %v, want %v", name, got, toFinal)
		}
	}
}
