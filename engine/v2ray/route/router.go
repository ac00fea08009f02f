package route

import (
	"fmt"
	"net/netip"
	"sync"

	"velmorin/procinfo"
	"velmorin/ruleset"
)

// Level is a log line's severity, numbered as the core's log numbers it.
type Level int

const (
	Error   Level = 1
	Warning Level = 2
	Info    Level = 3
)

// Log writes one line to the engine's log.
type Log func(level Level, text string)

// Owner is the program behind a connection, looked up when a rule naming programs is reached.
type Owner interface {
	Program() (name, path string)
}

// Config is what New builds a router from.
type Config struct {
	Rules Rules
	Sets  []SetSpec
	Final string
	Dir   string // the working folder: downloaded sets are cached below it
	Log   Log
	// LocalAddress answers the address this machine knows for a name (for the LAN rule); nil
	// looks nothing up.
	LocalAddress func(name string) (netip.Addr, bool)
}

type rule struct {
	outbound string
	inline   *ruleset.Matcher // nil without conditions of its own
	sets     []*Set
	inbounds []string
	programs *procinfo.Programs // nil when the rule names no program
	invert   bool
}

// Router picks the outbound of each connection: the first rule it meets, else the final one.
type Router struct {
	rules        []rule
	Sets         map[string]*Set // by tag
	Final        string
	lanNames     bool // a LAN rule is there: names are looked up first
	localAddress func(string) (netip.Addr, bool)
	reads        sync.WaitGroup // the sets' first reads
}

// New starts reading the rule sets (local ones and cached downloads; one that cannot be read is
// logged and matches nothing) and compiles the rules. A rule left out when read, or one without a
// condition or an outbound, is logged and skipped; a condition that cannot be compiled is an error.
func New(c Config) (*Router, error) {
	if c.Log == nil {
		c.Log = func(Level, string) {}
	}
	r := &Router{Sets: map[string]*Set{}, Final: c.Final, localAddress: c.LocalAddress}
	// The sets are read side by side, beside the rest of the start; a connection waits for a set
	// when a rule naming it is first reached.
	keptDone := beginKept()
	for _, spec := range c.Sets {
		set := &Set{Spec: spec, log: c.Log, loaded: make(chan struct{})}
		r.Sets[spec.Tag] = set
		r.reads.Add(1)
		go func(set *Set) {
			defer r.reads.Done()
			set.load(c.Dir)
		}(set)
	}
	go func() {
		r.reads.Wait()
		keptDone()
	}()
	listReadAhead(c.Dir, c.Sets)
	for i := range c.Rules {
		spec := &c.Rules[i]
		leftOut := spec.leftOut
		if leftOut == "" && spec.Outbound == "" {
			leftOut = "it names no outbound"
		}
		if leftOut == "" && !hasCondition(&spec.Rule) && len(spec.Inbound)+len(spec.ProcessName)+
			len(spec.ProcessPath)+len(spec.RuleSet) == 0 {
			leftOut = "it has no condition"
		}
		if leftOut != "" {
			c.Log(Warning, fmt.Sprintf("router: route rule %d: left out: %s", i+1, leftOut))
			continue
		}
		compiled := rule{outbound: spec.Outbound, inbounds: spec.Inbound, invert: spec.Invert,
			programs: procinfo.NewPrograms(spec.ProcessName, spec.ProcessPath)}
		if hasCondition(&spec.Rule) {
			own := spec.Rule
			own.Invert = false // the whole rule's, below
			inline, err := ruleset.CompileRule(own)
			if err != nil {
				return nil, fmt.Errorf("route rule %d: %w", i+1, err)
			}
			compiled.inline = inline
		}
		for _, tag := range spec.RuleSet {
			set := r.Sets[tag]
			if set == nil {
				c.Log(Warning, fmt.Sprintf("router: rule %d names the unknown rule-set %s", i+1, tag))
				set = &Set{Spec: SetSpec{Tag: tag}, log: c.Log}
			}
			compiled.sets = append(compiled.sets, set)
		}
		r.rules = append(r.rules, compiled)
		r.lanNames = r.lanNames || spec.LAN
	}
	return r, nil
}

// WaitSets waits until every rule set has been read once.
func (r *Router) WaitSets() {
	r.reads.Wait()
}

// match tells whether the connection meets the rule; the program behind it is asked for last,
// when every other condition holds.
func (rl *rule) match(m *ruleset.Metadata, inbound string, owner Owner) bool {
	hit := true
	if len(rl.inbounds) > 0 {
		in := false
		for _, tag := range rl.inbounds {
			in = in || tag == inbound
		}
		hit = in
	}
	if hit && rl.inline != nil {
		hit = rl.inline.Match(m)
	}
	if hit && len(rl.sets) > 0 {
		in := false
		for _, set := range rl.sets {
			if set.Matcher() == nil && rl.invert {
				return false // a set that failed (or is not there yet) never widens an inverted rule
			}
			in = in || set.Matcher().Match(m)
		}
		hit = in
	}
	if hit && rl.programs != nil {
		name, path := "", ""
		if owner != nil {
			name, path = owner.Program()
		}
		hit = rl.programs.Match(name, path)
	}
	return hit != rl.invert
}

// Pick answers the outbound for a connection. With a LAN rule, a connection that has only a name
// gets the address this machine knows for it (LocalAddress) first, for every rule.
func (r *Router) Pick(m *ruleset.Metadata, inbound string, owner Owner) string {
	if r.lanNames && r.localAddress != nil && !m.IP.IsValid() && m.Domain != "" {
		if ip, ok := r.localAddress(m.Domain); ok {
			m.IP = ip
		}
	}
	for i := range r.rules {
		if r.rules[i].match(m, inbound, owner) {
			return r.rules[i].outbound
		}
	}
	return r.Final
}
