// Package route is the engine's router: the route rules as the host document holds them, decoded
// into a typed form, the rule sets they name, and the outbound each connection takes.
//
// Every key a rule may hold is a field of Rule (its conditions are those of a rule set's rules). A
// rule holding any other key is left out with a warning naming it, never read as a rule without
// that condition (which could match every connection); a value of the wrong type refuses the
// whole route, naming the rule.
package route

import (
	"bytes"
	"encoding/json"
	"fmt"
	"reflect"
	"sort"
	"strings"

	"velmorin/ruleset"
)

// Rule is one route rule: its conditions on the connection's name, address, port and network (a
// plain rule's, or a logical rule's mode and rules, as in a rule set), the route's own ones beside
// them, and the outbound a connection that meets them takes. Its Invert turns the whole rule
// around.
type Rule struct {
	Outbound    string   `json:"outbound"`
	Inbound     []string `json:"inbound"`      // inbound tags
	ProcessName []string `json:"process_name"` // file names of executables
	ProcessPath []string `json:"process_path"` // full paths of executables
	RuleSet     []string `json:"rule_set"`     // rule-set tags
	LAN         bool     `json:"lan"`          // the LAN rule: local names are looked up for it
	ruleset.Rule

	leftOut string // why the rule is left out ("" when it is used)
}

// LeftOut answers why the rule is left out, or "" when it is used.
func (r *Rule) LeftOut() string { return r.leftOut }

// Rules is the route's rules in their order.
type Rules []Rule

// The keys of a condition, and those a rule holds beside them.
var (
	conditionKeys = jsonKeys(reflect.TypeOf(ruleset.Rule{}))
	ruleKeys      = jsonKeys(reflect.TypeOf(Rule{}))
)

// UnmarshalJSON reads the rules one by one: a rule holding a key no field names is kept as left
// out (New warns), a value of the wrong type is an error naming the rule.
func (rs *Rules) UnmarshalJSON(data []byte) error {
	var raws []json.RawMessage
	if err := json.Unmarshal(data, &raws); err != nil {
		return fmt.Errorf("route rules: %w", err)
	}
	out := make(Rules, len(raws))
	for i, raw := range raws {
		unknown, err := unknownKeys(raw, ruleKeys, 0)
		if err != nil {
			return fmt.Errorf("route rule %d: %w", i+1, err)
		}
		if len(unknown) > 0 {
			out[i].leftOut = describeKeys(unknown) + " not supported by this engine"
			continue
		}
		decoder := json.NewDecoder(bytes.NewReader(raw))
		decoder.DisallowUnknownFields()
		if err := decoder.Decode(&out[i]); err != nil {
			return fmt.Errorf("route rule %d: %w", i+1, err)
		}
	}
	*rs = out
	return nil
}

// unknownKeys answers the keys of a rule (and of its logical rules, which hold conditions only)
// that no field names, sorted. A rule that is not an object is an error.
func unknownKeys(raw json.RawMessage, known map[string]bool, depth int) ([]string, error) {
	if depth > ruleset.MaxDepth {
		return nil, fmt.Errorf("logical rules nest deeper than %d", ruleset.MaxDepth)
	}
	var keys map[string]json.RawMessage
	if err := json.Unmarshal(raw, &keys); err != nil {
		return nil, err
	}
	var unknown []string
	for key, value := range keys {
		if !known[key] {
			unknown = append(unknown, key)
			continue
		}
		var inner []json.RawMessage
		if key == "rules" && json.Unmarshal(value, &inner) == nil {
			for _, sub := range inner {
				more, err := unknownKeys(sub, conditionKeys, depth+1)
				if err != nil {
					return nil, err
				}
				unknown = append(unknown, more...)
			}
		}
	}
	sort.Strings(unknown)
	return dedupe(unknown), nil
}

func dedupe(sorted []string) []string {
	out := sorted[:0]
	for i, s := range sorted {
		if i == 0 || s != sorted[i-1] {
			out = append(out, s)
		}
	}
	return out
}

// describeKeys words a list of keys: `the key "user" is`, `the keys "a", "b" are`.
func describeKeys(keys []string) string {
	quoted := make([]string, len(keys))
	for i, k := range keys {
		quoted[i] = fmt.Sprintf("%q", k)
	}
	if len(keys) == 1 {
		return "the key " + quoted[0] + " is"
	}
	return "the keys " + strings.Join(quoted, ", ") + " are"
}

// jsonKeys answers the JSON names of a struct's fields, those of embedded structs included.
func jsonKeys(t reflect.Type) map[string]bool {
	keys := map[string]bool{}
	for i := 0; i < t.NumField(); i++ {
		field := t.Field(i)
		name := strings.Split(field.Tag.Get("json"), ",")[0]
		switch {
		case field.Anonymous && name == "":
			for key := range jsonKeys(field.Type) {
				keys[key] = true
			}
		case field.IsExported() && name != "" && name != "-":
			keys[name] = true
		}
	}
	return keys
}

// hasCondition tells whether a rule asks anything of a connection's name, address, port or
// network.
func hasCondition(r *ruleset.Rule) bool {
	return r.Type == "logical" || len(r.Domain)+len(r.DomainSuffix)+len(r.DomainKeyword)+
		len(r.DomainRegex)+len(r.IPCIDR)+len(r.Port)+len(r.PortRange)+len(r.Network) > 0
}
