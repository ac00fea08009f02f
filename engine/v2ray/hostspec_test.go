package main

import (
	"encoding/json"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"testing"
)

// The golden host documents, written by the C++ part's test (tests/engine/host_spec_test.cpp).
const hostSpecGoldenDir = "../../tests/engine/host_spec"

func hostSpecGoldenFiles(t *testing.T) []string {
	t.Helper()
	files, err := filepath.Glob(filepath.Join(hostSpecGoldenDir, "*.json"))
	if err != nil || len(files) == 0 {
		t.Fatalf("no golden host documents in %s (%v)", hostSpecGoldenDir, err)
	}
	return files
}

// keyPaths adds the paths of every key of a decoded JSON value ("wireguard[].server") to paths.
func keyPaths(value interface{}, prefix string, paths map[string]bool) {
	switch v := value.(type) {
	case map[string]interface{}:
		for key, inner := range v {
			paths[prefix+key] = true
			keyPaths(inner, prefix+key+".", paths)
		}
	case []interface{}:
		for _, inner := range v {
			keyPaths(inner, strings.TrimSuffix(prefix, ".")+"[].", paths)
		}
	}
}

// specPaths adds the paths of every field the host document's type reads to paths (an embedded
// struct's fields at its own level; a type within itself, as logical rules hold rules, once);
// raw JSON and maps (WebSocket headers) keep the configuration's own keys and end the walk.
func specPaths(t reflect.Type, prefix string, paths map[string]bool, within map[reflect.Type]bool) {
	for t.Kind() == reflect.Ptr {
		t = t.Elem()
	}
	switch {
	case t == reflect.TypeOf(json.RawMessage{}):
	case t.Kind() == reflect.Slice || t.Kind() == reflect.Array:
		specPaths(t.Elem(), strings.TrimSuffix(prefix, ".")+"[].", paths, within)
	case t.Kind() == reflect.Struct && !within[t]:
		within[t] = true
		defer delete(within, t)
		for i := 0; i < t.NumField(); i++ {
			field := t.Field(i)
			name := strings.Split(field.Tag.Get("json"), ",")[0]
			if field.Anonymous && name == "" {
				specPaths(field.Type, prefix, paths, within)
				continue
			}
			if name == "" || name == "-" || !field.IsExported() {
				continue
			}
			paths[prefix+name] = true
			specPaths(field.Type, prefix+name+".", paths, within)
		}
	}
}

// Every golden document decodes strictly, and together they hold every key the specs read: a key
// renamed, added or dropped on either side fails here or in the C++ part's test.
func TestHostSpecGoldenDocuments(t *testing.T) {
	written := map[string]bool{}
	for _, file := range hostSpecGoldenFiles(t) {
		text, err := os.ReadFile(file)
		if err != nil {
			t.Fatal(err)
		}
		host, err := decodeHostSpec(string(text))
		if err != nil {
			t.Errorf("%s: %v", filepath.Base(file), err)
		}
		// A route rule holding a key the route does not know is left out, not refused: the
		// writer's rules must all be used.
		if host.Route != nil {
			for i := range host.Route.Rules {
				if why := host.Route.Rules[i].LeftOut(); why != "" {
					t.Errorf("%s: route rule %d is left out: %s", filepath.Base(file), i+1, why)
				}
			}
		}
		var document interface{}
		if err := json.Unmarshal(text, &document); err != nil {
			t.Fatalf("%s: %v", filepath.Base(file), err)
		}
		keyPaths(document, "", written)
	}
	read := map[string]bool{}
	specPaths(reflect.TypeOf(hostSpec{}), "", read, map[reflect.Type]bool{})
	var unwritten []string
	for path := range read {
		if !written[path] {
			unwritten = append(unwritten, path)
		}
	}
	sort.Strings(unwritten)
	if len(unwritten) > 0 {
		t.Errorf("read here, written in no golden document: %v", unwritten)
	}
}

func TestHostSpecRefusesWhatItCannotRead(t *testing.T) {
	cases := []struct{ name, text, want string }{
		{"unknown section", `{"wireguard": [], "ssh_tunnels": []}`, `unknown field "ssh_tunnels"`},
		{"misspelt outbound key", `{"wireguard": [{"tag": "wg", "peer_key": "x"}]}`, `unknown field "peer_key"`},
		{"nested key", `{"vision": [{"tls": {"reality": {"shortid": "01"}}}]}`, `unknown field "shortid"`},
		{"wrong type", `{"tun": {"mtu": "1500"}}`, "cannot unmarshal string"},
		{"data after the document", `{} {}`, "data after the document"},
		{"route rule of the wrong type", `{"route": {"rules": [{"outbound": "select", "port": [53]},
			{"ip_cidr": ["10.0.0.0/8"], "invert": "true", "outbound": "direct"}]}}`,
			"host: route rule 2: json: cannot unmarshal string"},
	}
	for _, c := range cases {
		_, err := decodeHostSpec(c.text)
		if err == nil || !strings.Contains(err.Error(), c.want) {
			t.Errorf("%s: got %v, want an error with %q", c.name, err, c.want)
		}
	}
	// A route rule holding a key the route cannot follow is left out (with a warning when the
	// route is built), not refused.
	if _, err := decodeHostSpec(`{"route": {"rules": [{"outbound": "direct", "anything": 1}]}}`); err != nil {
		t.Errorf("route rules: %v", err)
	}
}
