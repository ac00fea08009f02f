// Package ruleset reads and writes the engine's rule sets, in their source form (JSON) and in
// their compiled form (".srs"), and matches connections against them.
package ruleset

import (
	"bytes"
	"encoding/json"
	"fmt"
	"net/netip"
	"regexp"
	"strconv"
	"strings"
)

// Rule is one headless rule: a default rule (conditions) or a logical one (Mode and Rules).
type Rule struct {
	Type          string   `json:"type,omitempty"` // "" or "default", "logical"
	Domain        []string `json:"domain,omitempty"`
	DomainSuffix  []string `json:"domain_suffix,omitempty"`
	DomainKeyword []string `json:"domain_keyword,omitempty"`
	DomainRegex   []string `json:"domain_regex,omitempty"`
	IPCIDR        []string `json:"ip_cidr,omitempty"`
	Port          []uint16 `json:"port,omitempty"`
	PortRange     []string `json:"port_range,omitempty"`
	Network       []string `json:"network,omitempty"`
	Invert        bool     `json:"invert,omitempty"`
	Mode          string   `json:"mode,omitempty"` // "and", "or"
	Rules         []Rule   `json:"rules,omitempty"`
	// Address ranges as the compiled form holds them (beside IPCIDR, not as texts).
	ipRanges []ipRange
}

// Set is a rule set: it matches when one of its rules does.
type Set struct {
	Version int    `json:"version"`
	Rules   []Rule `json:"rules"`
}

// Metadata is what a rule is matched against.
type Metadata struct {
	Domain  string     // lower case, without a trailing dot; "" when unknown
	IP      netip.Addr // the zero Addr when unknown
	Port    uint16
	Network string // "tcp" or "udp"
}

// oneOrMany accepts a single value where the source form allows a list.
type oneOrMany[T any] []T

func (l *oneOrMany[T]) UnmarshalJSON(data []byte) error {
	var one T
	if json.Unmarshal(data, &one) == nil {
		*l = []T{one}
		return nil
	}
	var many []T
	if err := json.Unmarshal(data, &many); err != nil {
		return err
	}
	*l = many
	return nil
}

type stringList = oneOrMany[string]
type portList = oneOrMany[uint16]

type sourceRule struct {
	Type          string            `json:"type"`
	Domain        stringList        `json:"domain"`
	DomainSuffix  stringList        `json:"domain_suffix"`
	DomainKeyword stringList        `json:"domain_keyword"`
	DomainRegex   stringList        `json:"domain_regex"`
	IPCIDR        stringList        `json:"ip_cidr"`
	Port          portList          `json:"port"`
	PortRange     stringList        `json:"port_range"`
	Network       stringList        `json:"network"`
	Invert        bool              `json:"invert"`
	Mode          string            `json:"mode"`
	Rules         []json.RawMessage `json:"rules"`
}

// MaxDepth bounds how deep logical rules nest.
const MaxDepth = 16

func parseSourceRule(data []byte, depth int) (Rule, error) {
	if depth > MaxDepth {
		return Rule{}, fmt.Errorf("logical rules nest deeper than %d", MaxDepth)
	}
	// A key no field names fails the set, as an unknown item of the compiled form does: read as
	// a rule without that condition, it could match every connection.
	var s sourceRule
	decoder := json.NewDecoder(bytes.NewReader(data))
	decoder.DisallowUnknownFields()
	if err := decoder.Decode(&s); err != nil {
		return Rule{}, err
	}
	r := Rule{Type: s.Type, Domain: s.Domain, DomainSuffix: s.DomainSuffix, DomainKeyword: s.DomainKeyword,
		DomainRegex: s.DomainRegex, IPCIDR: s.IPCIDR, Port: s.Port, PortRange: s.PortRange,
		Network: s.Network, Invert: s.Invert, Mode: s.Mode}
	switch s.Type {
	case "", "default":
		r.Type = ""
	case "logical":
		if s.Mode != "and" && s.Mode != "or" {
			return Rule{}, fmt.Errorf("logical rule: unknown mode %q", s.Mode)
		}
		for _, raw := range s.Rules {
			sub, err := parseSourceRule(raw, depth+1)
			if err != nil {
				return Rule{}, err
			}
			r.Rules = append(r.Rules, sub)
		}
	default:
		return Rule{}, fmt.Errorf("unknown rule type %q", s.Type)
	}
	return r, r.check()
}

// ParseSource reads the source form: {"version": n, "rules": [...]}.
func ParseSource(data []byte) (*Set, error) {
	var top struct {
		Version int               `json:"version"`
		Rules   []json.RawMessage `json:"rules"`
	}
	if err := json.Unmarshal(data, &top); err != nil {
		return nil, err
	}
	if top.Rules == nil {
		return nil, fmt.Errorf("no rules")
	}
	set := &Set{Version: top.Version}
	for i, raw := range top.Rules {
		r, err := parseSourceRule(raw, 0)
		if err != nil {
			return nil, fmt.Errorf("rule %d: %w", i+1, err)
		}
		set.Rules = append(set.Rules, r)
	}
	return set, nil
}

// Parse reads either form: the compiled one by its magic, else the source one.
func Parse(data []byte) (*Set, error) {
	if IsBinary(data) {
		return ReadBinary(data)
	}
	return ParseSource(data)
}

func parsePortRange(text string) (uint16, uint16, error) {
	parts := strings.SplitN(text, ":", 2)
	if len(parts) != 2 {
		return 0, 0, fmt.Errorf("port range %q: not from:to", text)
	}
	from, to := uint64(0), uint64(65535)
	var err error
	if parts[0] != "" {
		if from, err = strconv.ParseUint(parts[0], 10, 16); err != nil {
			return 0, 0, fmt.Errorf("port range %q: %w", text, err)
		}
	}
	if parts[1] != "" {
		if to, err = strconv.ParseUint(parts[1], 10, 16); err != nil {
			return 0, 0, fmt.Errorf("port range %q: %w", text, err)
		}
	}
	if from > to {
		return 0, 0, fmt.Errorf("port range %q: empty", text)
	}
	return uint16(from), uint16(to), nil
}

// check validates what a matcher compiles later, so a bad set fails when it is read.
func (r *Rule) check() error {
	for _, c := range r.IPCIDR {
		if _, err := parsePrefix(c); err != nil {
			return err
		}
	}
	for _, p := range r.PortRange {
		if _, _, err := parsePortRange(p); err != nil {
			return err
		}
	}
	for _, x := range r.DomainRegex {
		if _, err := regexp.Compile(x); err != nil {
			return fmt.Errorf("domain_regex %q: %w", x, err)
		}
	}
	for _, n := range r.Network {
		if n != "tcp" && n != "udp" {
			return fmt.Errorf("unknown network %q", n)
		}
	}
	return nil
}

func parsePrefix(text string) (netip.Prefix, error) {
	if p, err := netip.ParsePrefix(text); err == nil {
		return p.Masked(), nil
	}
	a, err := netip.ParseAddr(text)
	if err != nil {
		return netip.Prefix{}, fmt.Errorf("ip_cidr %q: not an address or range", text)
	}
	return netip.PrefixFrom(a, a.BitLen()), nil
}

// CompileRule checks a rule read in another form (a route rule's own conditions) as the rules of
// a set are checked when read, and compiles it on its own.
func CompileRule(r Rule) (*Matcher, error) {
	if err := r.checkTree(0); err != nil {
		return nil, err
	}
	return MatchRule(&r), nil
}

func (r *Rule) checkTree(depth int) error {
	if depth > MaxDepth {
		return fmt.Errorf("logical rules nest deeper than %d", MaxDepth)
	}
	switch r.Type {
	case "", "default":
		r.Type = ""
	case "logical":
		if r.Mode != "and" && r.Mode != "or" {
			return fmt.Errorf("logical rule: unknown mode %q", r.Mode)
		}
		r.Rules = append([]Rule(nil), r.Rules...)
		for i := range r.Rules {
			if err := r.Rules[i].checkTree(depth + 1); err != nil {
				return err
			}
		}
	default:
		return fmt.Errorf("unknown rule type %q", r.Type)
	}
	return r.check()
}
