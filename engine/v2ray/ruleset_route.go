// The route: our own outbound that the core hands every connection to. The route package picks
// the outbound (the first rule the connection meets, else the final one); this passes the
// connection on, downloads the remote rule sets through an outbound and fills the DNS servers'
// domains from the sets.
package main

import (
	"context"
	"encoding/json"
	"fmt"
	"io"
	gonet "net"
	"net/http"
	"net/netip"
	"strings"
	"sync"
	"time"

	"velmorin/route"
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

type routeSpec struct {
	Rules      route.Rules     `json:"rules"`
	RuleSets   []route.SetSpec `json:"rule_set"`
	Final      string          `json:"final"`
	WorkingDir string          `json:"working_dir"`
	FakeIP     *fakeIPSpec     `json:"fakeip"`
	Direct     []string        `json:"direct"`     // the direct outbounds' tags
	DirectDNS  *directDNSSpec  `json:"direct_dns"` // how their names are looked up
}

// router is the core's route outbound: it picks each connection's outbound (route.Router) and
// hands the connection on.
type router struct {
	*route.Router
	manager   outbound.Manager
	dir       string
	fake      *fakeIP // nil without FakeIP
	direct    map[string]bool
	directDNS *directResolver // nil: direct connections dial names as they are
}

func (r *router) Tag() string  { return routeTag }
func (r *router) Start() error { return nil }
func (r *router) Close() error { return nil }

// routeLog writes the route's lines to the engine's log.
func routeLog(level route.Level, text string) { hostLog(commlog.Severity(level), text) }

// newRouter reads the route; rule sets it cannot read are logged and match nothing.
func newRouter(spec routeSpec, manager outbound.Manager) (*router, error) {
	picker, err := route.New(route.Config{Rules: spec.Rules, Sets: spec.RuleSets, Final: spec.Final,
		Dir: spec.WorkingDir, Log: routeLog, LocalAddress: lanAddress})
	if err != nil {
		return nil, err
	}
	r := &router{Router: picker, manager: manager, dir: spec.WorkingDir, direct: map[string]bool{},
		directDNS: newDirectResolver(spec.DirectDNS)}
	for _, tag := range spec.Direct {
		r.direct[tag] = true
	}
	if spec.FakeIP != nil {
		r.fake = newFakeIP(*spec.FakeIP, r.Sets)
	}
	return r, nil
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
	tag := r.Pick(&m, inbound, &connectionOwner{inbound: in})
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

// fetchRemote downloads every remote set once in the background (each download taking at most
// ruleSetFetchTimeout; the start does not wait: until a set has come, its cached copy is used, or
// its rules match nothing), then again at each set's interval until ctx ends.
func (r *router) fetchRemote(ctx context.Context, run *running, wait *sync.WaitGroup) {
	for _, set := range r.Sets {
		if set.Spec.Type != "remote" {
			continue
		}
		wait.Add(1)
		go func(set *route.Set) {
			defer wait.Done()
			fetchCtx, cancel := context.WithTimeout(ctx, ruleSetFetchTimeout)
			set.Fetch(fetchCtx, run.download, r.dir, r.Final)
			cancel()
			ticker := time.NewTicker(route.UpdateInterval(set.Spec.UpdateInterval))
			defer ticker.Stop()
			for {
				select {
				case <-ctx.Done():
					return
				case <-ticker.C:
					fetchCtx, cancel := context.WithTimeout(ctx, ruleSetFetchTimeout)
					set.Fetch(fetchCtx, run.download, r.dir, r.Final)
					cancel()
				}
			}
		}(set)
	}
}

// ruleSets answers the route's rule sets by tag; none without a route.
func (r *router) ruleSets() map[string]*route.Set {
	if r == nil {
		return nil
	}
	return r.Sets
}

// ruleSetNames expands a DNS server's domain list: an entry "rule-set:<tag>" stands for the plain
// domain conditions of that set as its first read left it. A list left without a domain holds one
// that names nothing, so the server stays last in line and is asked for nothing first.
func ruleSetNames(domains []string, sets map[string]*route.Set) []string {
	var out []string
	for _, text := range domains {
		if tag := strings.TrimPrefix(text, "rule-set:"); tag != text {
			if set := sets[tag]; set != nil && set.Started() != nil {
				out = append(out, set.Started().Domains...)
			}
			continue
		}
		out = append(out, text)
	}
	if len(out) == 0 {
		out = append(out, "full:rule-set.invalid")
	}
	return out
}

// ruleSetDomains fills the domain list of the DNS server the core keeps, the first; the servers
// after it are taken out of the core (dnsrules.go), which fills theirs once their sets are read.
func ruleSetDomains(config map[string]interface{}, sets map[string]*route.Set) {
	dns, _ := config["dns"].(map[string]interface{})
	servers, _ := dns["servers"].([]interface{})
	if len(servers) == 0 {
		return
	}
	server, _ := servers[0].(map[string]interface{})
	domains, _ := server["domains"].([]interface{})
	if domains == nil {
		return
	}
	texts := make([]string, 0, len(domains))
	for _, d := range domains {
		text, ok := d.(string)
		if !ok {
			return // the core refuses the list
		}
		texts = append(texts, text)
	}
	server["domains"] = ruleSetNames(texts, sets)
}

// prepareRoute starts reading the route's rule sets (local ones and cached downloads) and puts
// their domains into the DNS server the core keeps.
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
	ruleSetDomains(config, rt.Sets)
	out, err := json.Marshal(config)
	return rt, string(out), err
}
