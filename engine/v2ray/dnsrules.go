// Which DNS server answers a name. The core's DNS asks the servers of its list one after another
// while each fails to answer in time, so a remote server that cannot be reached (its proxy down,
// blocked or refusing the login) would hand every name to the next server, the direct one, in the
// clear and outside the tunnel. The core's DNS therefore keeps the configuration's first server
// (the final one) alone; the others are asked here, each only for the names its rules give it,
// and a name a server fails on fails.
package main

import (
	"context"
	"encoding/json"
	"fmt"
	gonet "net"
	"strings"

	"velmorin/route"

	"v2ray.com/core"
	appdns "v2ray.com/core/app/dns"
	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/common/strmatcher"
	"v2ray.com/core/features/dns"
	"v2ray.com/core/infra/conf"
)

// ruleDNS is what takeRuleDNSServers took out of the core's DNS: the servers that hold domains
// (the core's forms "full:", "domain:", "keyword:", "regexp:") and the DNS section's tag.
type ruleDNS struct {
	servers []*conf.NameServerConfig
	tag     string
}

// takeRuleDNSServers leaves the first server alone in the DNS section of the core's
// configuration and answers the servers after it that hold domains (the others could only
// answer in its place).
func takeRuleDNSServers(configText string) (string, ruleDNS, error) {
	var taken ruleDNS
	var config map[string]json.RawMessage
	if err := json.Unmarshal([]byte(configText), &config); err != nil {
		return "", taken, err
	}
	section, ok := config["dns"]
	if !ok {
		return configText, taken, nil
	}
	var dnsConfig map[string]json.RawMessage
	if err := json.Unmarshal(section, &dnsConfig); err != nil {
		return "", taken, fmt.Errorf("dns: %w", err)
	}
	json.Unmarshal(dnsConfig["tag"], &taken.tag)
	var servers []json.RawMessage
	if err := json.Unmarshal(dnsConfig["servers"], &servers); err != nil || len(servers) < 2 {
		return configText, taken, nil
	}
	for _, raw := range servers[1:] {
		server := &conf.NameServerConfig{}
		if err := json.Unmarshal(raw, server); err != nil {
			return "", taken, fmt.Errorf("dns: %w", err)
		}
		if len(server.Domains) > 0 {
			taken.servers = append(taken.servers, server)
		}
	}
	dnsConfig["servers"], _ = json.Marshal(servers[:1])
	config["dns"], _ = json.Marshal(dnsConfig)
	out, err := json.Marshal(config)
	return string(out), taken, err
}

// ruledServer is a DNS server with the names it answers. The names of a server whose list names
// rule sets are made in the background once those sets are read (the start does not wait for
// them); a look-up that reaches the server waits for them.
type ruledServer struct {
	names  *strmatcher.MatcherGroup
	client dns.Client
	made   chan struct{} // closed once names are made; nil when they were made at once
}

func (s *ruledServer) answers(domain string) bool {
	if s.made != nil {
		<-s.made
	}
	return s.names != nil && len(s.names.Match(domain)) > 0
}

// domainNames makes the matchers of a server's domains, as the core reads them.
func domainNames(built *appdns.NameServer) (*strmatcher.MatcherGroup, error) {
	names := &strmatcher.MatcherGroup{}
	for _, domain := range built.PrioritizedDomain {
		matcher, err := domainMatcher(domain)
		if err != nil {
			return nil, err
		}
		names.Add(matcher)
	}
	return names, nil
}

// ruledResolver answers a name from the first server whose rules give it that name, else from
// the final server; never from another.
type ruledResolver struct {
	final dns.Client
	rules []*ruledServer
}

// newRuledResolver makes each server taken a DNS client of its own in `instance` (its queries
// carry the core's DNS tag, so the route sends them to the server's detour) in front of `final`,
// the core's own DNS. Without such servers it answers `final`. A "rule-set:<tag>" entry of a
// server's domains stands for that set's plain domain conditions (ruleSetNames).
func newRuledResolver(instance *core.Instance, final dns.Client, taken ruleDNS, sets map[string]*route.Set) (dns.Client, error) {
	if len(taken.servers) == 0 {
		return final, nil
	}
	resolver := &ruledResolver{final: final}
	for _, server := range taken.servers {
		var plain []string
		for _, domain := range server.Domains {
			if !strings.HasPrefix(domain, "rule-set:") {
				plain = append(plain, domain)
			}
		}
		own := *server
		own.Domains = plain
		built, err := own.Build()
		if err != nil {
			return nil, fmt.Errorf("dns: %w", err)
		}
		rule := &ruledServer{}
		if rule.names, err = domainNames(built); err != nil {
			return nil, fmt.Errorf("dns: %w", err)
		}
		if len(plain) < len(server.Domains) {
			rule.made = make(chan struct{})
			go func(rule *ruledServer, server conf.NameServerConfig) {
				defer close(rule.made)
				server.Domains = ruleSetNames(server.Domains, sets)
				names, err := server.Build()
				if err == nil {
					rule.names, err = domainNames(names)
				}
				if err != nil {
					hostLog(commlog.Severity_Error, fmt.Sprintf("dns: %v; the server is asked only for the names it lists itself", err))
				}
			}(rule, *server)
		}
		built.PrioritizedDomain, built.OriginalRules = nil, nil
		client, err := core.CreateObject(instance, &appdns.Config{NameServer: []*appdns.NameServer{built}, Tag: taken.tag})
		if err != nil {
			return nil, fmt.Errorf("dns: %w", err)
		}
		rule.client = client.(dns.Client)
		resolver.rules = append(resolver.rules, rule)
	}
	return resolver, nil
}

func domainMatcher(domain *appdns.NameServer_PriorityDomain) (strmatcher.Matcher, error) {
	kinds := map[appdns.DomainMatchingType]strmatcher.Type{
		appdns.DomainMatchingType_Full:      strmatcher.Full,
		appdns.DomainMatchingType_Subdomain: strmatcher.Domain,
		appdns.DomainMatchingType_Keyword:   strmatcher.Substr,
		appdns.DomainMatchingType_Regex:     strmatcher.Regex,
	}
	kind, ok := kinds[domain.Type]
	if !ok {
		return nil, fmt.Errorf("the domain rule type %v is not supported", domain.Type)
	}
	return kind.New(domain.Domain)
}

// serverFor answers the one server asked for `domain`.
func (r *ruledResolver) serverFor(domain string) dns.Client {
	if len(domain) > 0 && domain[len(domain)-1] == '.' {
		domain = domain[:len(domain)-1]
	}
	for _, rule := range r.rules {
		if rule.answers(domain) {
			return rule.client
		}
	}
	return r.final
}

func (r *ruledResolver) LookupIP(domain string) ([]gonet.IP, error) {
	return r.serverFor(domain).LookupIP(domain)
}

func (r *ruledResolver) LookupIPv4(domain string) ([]gonet.IP, error) {
	if lookup, ok := r.serverFor(domain).(dns.IPv4Lookup); ok {
		return lookup.LookupIPv4(domain)
	}
	return nil, dns.ErrEmptyResponse
}

func (r *ruledResolver) LookupIPv6(domain string) ([]gonet.IP, error) {
	if lookup, ok := r.serverFor(domain).(dns.IPv6Lookup); ok {
		return lookup.LookupIPv6(domain)
	}
	return nil, dns.ErrEmptyResponse
}

// IsOwnLink: every server's queries carry the core's DNS tag, which the final server knows.
func (r *ruledResolver) IsOwnLink(ctx context.Context) bool {
	if verifier, ok := r.final.(interface{ IsOwnLink(context.Context) bool }); ok {
		return verifier.IsOwnLink(ctx)
	}
	return false
}

func (r *ruledResolver) Type() interface{} { return dns.ClientType() }
func (r *ruledResolver) Start() error      { return nil }
func (r *ruledResolver) Close() error      { return nil }
