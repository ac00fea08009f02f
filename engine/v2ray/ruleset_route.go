// The route: our own outbound that the core hands every connection to. It matches the
// connection against the route rules in order (rule sets, inline conditions, inbounds, programs,
// logical and inverted forms) and passes it to the outbound of the first rule that matches, else
// to the final one. Rule sets are files in the compiled or source form, local or downloaded through an
// outbound and cached in the working folder.
package main

import (
	"context"
	"encoding/json"
	"fmt"
	"io"
	gonet "net"
	"net/http"
	"net/netip"
	"os"
	"path/filepath"
	"runtime/debug"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"velmorin/ruleset"

	"v2ray.com/core/common"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/transport"
)

// The tag of the route outbound in the core's configuration.
const routeTag = "velmorin-route"

// How long the first download of a remote rule set may take at start.
const ruleSetFetchTimeout = 15 * time.Second

// The most a downloaded rule set may hold.
const maxRuleSetSize = 64 << 20

type ruleSetSpec struct {
	Tag            string `json:"tag"`
	Type           string `json:"type"`   // "local", "remote"
	Format         string `json:"format"` // "binary", "source"
	Path           string `json:"path"`
	URL            string `json:"url"`
	DownloadDetour string `json:"download_detour"`
	UpdateInterval string `json:"update_interval"`
}

type routeSpec struct {
	Rules      []json.RawMessage `json:"rules"`
	RuleSets   []ruleSetSpec     `json:"rule_set"`
	Final      string            `json:"final"`
	WorkingDir string            `json:"working_dir"`
	FakeIP     *fakeIPSpec       `json:"fakeip"`
	Direct     []string          `json:"direct"`     // the direct outbounds' tags
	DirectDNS  *directDNSSpec    `json:"direct_dns"` // how their names are looked up
}

// loadedSet is one rule set; its matcher is swapped when a download brings a new one.
type loadedSet struct {
	spec    ruleSetSpec
	matcher atomic.Value // *ruleset.Matcher; nil when the set failed
}

func (s *loadedSet) get() *ruleset.Matcher {
	m, _ := s.matcher.Load().(*ruleset.Matcher)
	return m
}

type routeRule struct {
	outbound string
	inline   *ruleset.Matcher // nil without inline conditions
	sets     []*loadedSet
	inbounds []string
	process  *processCondition // nil when the rule names no program
	invert   bool
	lan      bool // the LAN rule: local names are looked up
}

type router struct {
	rules     []routeRule
	sets      map[string]*loadedSet
	final     string
	manager   outbound.Manager
	dir       string
	fake      *fakeIP // nil without FakeIP
	direct    map[string]bool
	directDNS *directResolver // nil: direct connections dial names as they are
	lanNames  bool            // a LAN rule is there: local names are looked up
}

func (r *router) Tag() string  { return routeTag }
func (r *router) Start() error { return nil }
func (r *router) Close() error { return nil }

// hasInline tells whether a rule carries conditions of its own besides the route's keys.
func hasInline(raw map[string]json.RawMessage) bool {
	for _, key := range []string{"domain", "domain_suffix", "domain_keyword", "domain_regex", "ip_cidr", "port", "port_range", "network", "type"} {
		if _, ok := raw[key]; ok {
			return true
		}
	}
	return false
}

func stringOrList(raw json.RawMessage) []string {
	var one string
	if json.Unmarshal(raw, &one) == nil {
		return []string{one}
	}
	var many []string
	json.Unmarshal(raw, &many)
	return many
}

// newRouter reads the route; rule sets it cannot read are logged and match nothing.
func newRouter(spec routeSpec, manager outbound.Manager) (*router, error) {
	r := &router{sets: map[string]*loadedSet{}, final: spec.Final, manager: manager, dir: spec.WorkingDir,
		direct: map[string]bool{}, directDNS: newDirectResolver(spec.DirectDNS)}
	for _, tag := range spec.Direct {
		r.direct[tag] = true
	}
	for _, s := range spec.RuleSets {
		set := &loadedSet{spec: s}
		r.sets[s.Tag] = set
		set.load(r.dir)
	}
	if spec.FakeIP != nil {
		r.fake = newFakeIP(*spec.FakeIP, r.sets)
	}
	for i, raw := range spec.Rules {
		var keys map[string]json.RawMessage
		if err := json.Unmarshal(raw, &keys); err != nil {
			return nil, fmt.Errorf("route rule %d: %w", i+1, err)
		}
		rule := routeRule{}
		json.Unmarshal(keys["outbound"], &rule.outbound)
		json.Unmarshal(keys["invert"], &rule.invert)
		json.Unmarshal(keys["lan"], &rule.lan)
		delete(keys, "lan")
		rule.inbounds = stringOrList(keys["inbound"])
		rule.process = newProcessCondition(stringOrList(keys["process_name"]), stringOrList(keys["process_path"]))
		for _, tag := range stringOrList(keys["rule_set"]) {
			set := r.sets[tag]
			if set == nil {
				hostLog(commlog.Severity_Warning, fmt.Sprintf("router: rule %d names the unknown rule-set %s", i+1, tag))
				set = &loadedSet{spec: ruleSetSpec{Tag: tag}}
			}
			rule.sets = append(rule.sets, set)
		}
		if hasInline(keys) {
			delete(keys, "invert")
			plain, _ := json.Marshal(keys)
			inline, err := ruleset.ParseRule(plain)
			if err != nil {
				return nil, fmt.Errorf("route rule %d: %w", i+1, err)
			}
			rule.inline = ruleset.MatchRule(&inline)
		}
		r.rules = append(r.rules, rule)
		r.lanNames = r.lanNames || rule.lan
	}
	return r, nil
}

// match tells whether the connection meets the rule; the program behind it is asked for last,
// when every other condition holds.
func (rule *routeRule) match(m *ruleset.Metadata, inbound string, owner *connectionOwner) bool {
	hit := true
	if len(rule.inbounds) > 0 {
		in := false
		for _, tag := range rule.inbounds {
			in = in || tag == inbound
		}
		hit = in
	}
	if hit && rule.inline != nil {
		hit = rule.inline.Match(m)
	}
	if hit && len(rule.sets) > 0 {
		in := false
		for _, set := range rule.sets {
			if set.get() == nil && rule.invert {
				return false // a set that failed (or is not there yet) never widens an inverted rule
			}
			in = in || set.get().Match(m)
		}
		hit = in
	}
	if hit && rule.process != nil {
		hit = rule.process.match(owner)
	}
	return hit != rule.invert
}

// pick answers the outbound for a connection. With a LAN rule, a connection that has only a
// name gets the address this machine knows for it (lanAddress), for every rule.
func (r *router) pick(m *ruleset.Metadata, inbound string, owner *connectionOwner) string {
	if r.lanNames && !m.IP.IsValid() && m.Domain != "" {
		if ip, ok := lanAddress(m.Domain); ok {
			m.IP = ip
		}
	}
	for i := range r.rules {
		if r.rules[i].match(m, inbound, owner) {
			return r.rules[i].outbound
		}
	}
	return r.final
}

func metadataOf(dest vnet.Destination) ruleset.Metadata {
	m := ruleset.Metadata{Port: uint16(dest.Port), Network: "tcp"}
	if dest.Network == vnet.Network_UDP {
		m.Network = "udp"
	}
	if dest.Address != nil {
		if dest.Address.Family().IsDomain() {
			m.Domain = strings.TrimSuffix(strings.ToLower(dest.Address.Domain()), ".")
		} else if ip, ok := netip.AddrFromSlice(dest.Address.IP()); ok {
			m.IP = ip.Unmap()
		}
	}
	return m
}

func (r *router) Dispatch(ctx context.Context, link *transport.Link) {
	var dest vnet.Destination
	ob := session.OutboundFromContext(ctx)
	if ob != nil {
		dest = ob.Target
	}
	// A connection to a FakeIP address goes on as one to its name.
	faked := false
	if r.fake != nil && ob != nil && dest.Address != nil && dest.Address.Family().IsIP() {
		if ip, ok := netip.AddrFromSlice(dest.Address.IP()); ok {
			if name := r.fake.NameOf(ip); name != "" {
				dest.Address = vnet.DomainAddress(name)
				ob.Target = dest
				faked = true
			}
		}
	}
	in := session.InboundFromContext(ctx)
	inbound := ""
	if in != nil {
		inbound = in.Tag
	}
	m := metadataOf(dest)
	// A sniffed name keeps the address the connection asked for beside it (unless that is a
	// FakeIP address, which stands for a name).
	var asked netip.Addr
	if ip, ok := requestedIP(ctx); ok && !faked && !m.IP.IsValid() && (r.fake == nil || r.fake.NameOf(ip) == "") {
		m.IP = ip
		asked = ip
	}
	tag := r.pick(&m, inbound, &connectionOwner{inbound: in})
	if !r.direct[tag] && ob != nil {
		ob.Target = proxiedTarget(dest, asked)
	}
	if r.direct[tag] && ob != nil {
		target, ok := r.directTarget(ctx, dest, &m)
		if !ok {
			common.Interrupt(link.Writer)
			common.Interrupt(link.Reader)
			return
		}
		ob.Target = target
	}
	handler := r.manager.GetHandler(tag)
	if handler == nil {
		hostLog(commlog.Severity_Warning, fmt.Sprintf("router: no outbound %s for %s", tag, dest))
		common.Interrupt(link.Writer)
		common.Interrupt(link.Reader)
		return
	}
	hostLog(commlog.Severity_Info, fmt.Sprintf("router: taking outbound [%s] for [%s]", tag, dest))
	if r.fake != nil && tag == r.fake.dnsOut && dest.Network == vnet.Network_UDP {
		r.fake.serve(ctx, link)
		return
	}
	handler.Dispatch(ctx, link)
}

// cachePath is where a remote set's last good download is kept.
func (s *loadedSet) cachePath(dir string) string {
	name := strings.Map(func(c rune) rune {
		if c == '/' || c == '\\' || c == 0 {
			return '_'
		}
		return c
	}, s.spec.Tag)
	if name == "." || name == ".." {
		name = "_" + name
	}
	return filepath.Join(dir, "rule-set-cache", name)
}

// read parses a set in the form its options name (the compiled one also by its magic).
func (s *loadedSet) read(data []byte) (*ruleset.Matcher, error) {
	var set *ruleset.Set
	var err error
	if s.spec.Format == "source" && !ruleset.IsBinary(data) {
		set, err = ruleset.ParseSource(data)
	} else {
		set, err = ruleset.ReadBinary(data)
	}
	if err != nil {
		return nil, err
	}
	return ruleset.Compile(set), nil
}

func (s *loadedSet) fail(what string, err error) {
	hostLog(commlog.Severity_Error, fmt.Sprintf("router: rule-set %s: %s: %v; its rules match nothing", s.spec.Tag, what, err))
}

// load reads a local set, or the cached copy of a remote one.
func (s *loadedSet) load(dir string) {
	path := s.spec.Path
	if s.spec.Type == "remote" {
		path = s.cachePath(dir)
		if _, err := os.Stat(path); err != nil {
			return // not downloaded yet
		}
	} else if s.spec.Type != "local" && s.spec.Type != "" {
		s.fail("type "+s.spec.Type, fmt.Errorf("not supported"))
		return
	}
	data, err := os.ReadFile(path)
	if err != nil {
		s.fail("read", err)
		return
	}
	m, err := s.read(data)
	if err != nil {
		s.fail(path, err)
		return
	}
	s.matcher.Store(m)
}

// fetch downloads a remote set through its outbound; a good download replaces the matcher and
// the cached copy, a failed one keeps what there is.
func (s *loadedSet) fetch(ctx context.Context, run *running, dir, fallbackDetour string) {
	detour := s.spec.DownloadDetour
	if detour == "" {
		detour = fallbackDetour
	}
	data, err := run.download(ctx, detour, s.spec.URL)
	// The download's buffers (up to twice the largest set) go back to the system, not to the
	// heap's idle part: fetches are rare.
	defer debug.FreeOSMemory()
	if err == nil {
		var m *ruleset.Matcher
		if m, err = s.read(data); err == nil {
			s.matcher.Store(m)
			path := s.cachePath(dir)
			os.MkdirAll(filepath.Dir(path), 0o700)
			if werr := os.WriteFile(path+".part", data, 0o600); werr == nil {
				os.Rename(path+".part", path)
			}
			hostLog(commlog.Severity_Info, fmt.Sprintf("router: rule-set %s: downloaded", s.spec.Tag))
			return
		}
	}
	if s.get() != nil {
		hostLog(commlog.Severity_Warning, fmt.Sprintf("router: rule-set %s: download failed: %v; the cached copy is used", s.spec.Tag, err))
		return
	}
	s.fail("download", err)
}

// download fetches url through the outbound `tag` (plain HTTP or HTTPS).
func (r *running) download(ctx context.Context, tag, url string) ([]byte, error) {
	client := r.clientThrough(ctx, tag)
	request, err := http.NewRequestWithContext(ctx, http.MethodGet, url, nil)
	if err != nil {
		return nil, err
	}
	response, err := client.Do(request)
	if err != nil {
		return nil, err
	}
	defer response.Body.Close()
	if response.StatusCode != http.StatusOK {
		return nil, fmt.Errorf("HTTP status %d", response.StatusCode)
	}
	data, err := io.ReadAll(io.LimitReader(response.Body, maxRuleSetSize+1))
	if err == nil && len(data) > maxRuleSetSize {
		err = fmt.Errorf("larger than %d bytes", maxRuleSetSize)
	}
	return data, err
}

// clientThrough is an HTTP client whose connections go through the outbound `tag` alone,
// without routing.
func (r *running) clientThrough(ctx context.Context, tag string) *http.Client {
	return &http.Client{
		Transport: &http.Transport{
			DisableKeepAlives: true,
			DialContext: func(dialCtx context.Context, network, address string) (gonet.Conn, error) {
				dest, err := vnet.ParseDestination("tcp:" + address)
				if err != nil {
					return nil, err
				}
				return r.dial(ctx, tag, dest)
			},
		},
	}
}

// updateInterval reads "1d", "12h", "30m" ...; default one day.
func updateInterval(text string) time.Duration {
	if text == "" {
		return 24 * time.Hour
	}
	if strings.HasSuffix(text, "d") {
		if days, err := strconv.Atoi(strings.TrimSuffix(text, "d")); err == nil && days > 0 {
			return time.Duration(days) * 24 * time.Hour
		}
	}
	if d, err := time.ParseDuration(text); err == nil && d >= time.Minute {
		return d
	}
	return 24 * time.Hour
}

// fetchRemote downloads every remote set once in the background (each download taking at most
// ruleSetFetchTimeout; the start does not wait: until a set has come, its cached copy is used, or
// its rules match nothing), then again at each set's interval until ctx ends.
func (r *router) fetchRemote(ctx context.Context, run *running, wait *sync.WaitGroup) {
	for _, set := range r.sets {
		if set.spec.Type != "remote" {
			continue
		}
		wait.Add(1)
		go func(set *loadedSet) {
			defer wait.Done()
			fetchCtx, cancel := context.WithTimeout(ctx, ruleSetFetchTimeout)
			set.fetch(fetchCtx, run, r.dir, r.final)
			cancel()
			ticker := time.NewTicker(updateInterval(set.spec.UpdateInterval))
			defer ticker.Stop()
			for {
				select {
				case <-ctx.Done():
					return
				case <-ticker.C:
					fetchCtx, cancel := context.WithTimeout(ctx, ruleSetFetchTimeout)
					set.fetch(fetchCtx, run, r.dir, r.final)
					cancel()
				}
			}
		}(set)
	}
}

// ruleSetDomains fills the DNS servers' domain lists: an entry "rule-set:<tag>" stands for the
// plain domain conditions of that set as loaded now.
func ruleSetDomains(config map[string]interface{}, sets map[string]*loadedSet) {
	dns, _ := config["dns"].(map[string]interface{})
	servers, _ := dns["servers"].([]interface{})
	for _, s := range servers {
		server, _ := s.(map[string]interface{})
		domains, _ := server["domains"].([]interface{})
		if domains == nil {
			continue
		}
		var out []interface{}
		for _, d := range domains {
			text, _ := d.(string)
			if tag := strings.TrimPrefix(text, "rule-set:"); tag != text {
				if set := sets[tag]; set != nil && set.get() != nil {
					for _, name := range set.get().Domains {
						out = append(out, name)
					}
				}
				continue
			}
			out = append(out, d)
		}
		if len(out) == 0 {
			// No domain left: the server stays last in line and is asked for nothing first.
			out = append(out, "full:rule-set.invalid")
		}
		server["domains"] = out
	}
}

// prepareRoute reads the route's rule sets (local ones and cached downloads) and puts their
// domains into the DNS servers of the core's configuration.
func prepareRoute(spec *routeSpec, configText string) (*router, string, error) {
	if spec == nil {
		return nil, configText, nil
	}
	rt, err := newRouter(*spec, nil)
	if err != nil {
		return nil, "", err
	}
	var config map[string]interface{}
	if err := json.Unmarshal([]byte(configText), &config); err != nil {
		return nil, "", err
	}
	ruleSetDomains(config, rt.sets)
	out, err := json.Marshal(config)
	return rt, string(out), err
}
