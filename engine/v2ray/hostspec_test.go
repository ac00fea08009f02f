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

// specPaths adds the paths of every field the host document's type reads to paths; raw JSON and maps (the
// route's rules, WebSocket headers) keep the configuration's own keys and end the walk.
func specPaths(t reflect.Type, prefix string, paths map[string]bool) {
	for t.Kind() == reflect.Ptr {
		t = t.Elem()
	}
	switch {
	case t == reflect.TypeOf(json.RawMessage{}):
	case t.Kind() == reflect.Slice || t.Kind() == reflect.Array:
		specPaths(t.Elem(), strings.TrimSuffix(prefix, ".")+"[].", paths)
	case t.Kind() == reflect.Struct:
		for i := 0; i < t.NumField(); i++ {
			name := strings.Split(t.Field(i).Tag.Get("json"), ",")[0]
			if name == "" || name == "-" {
				continue
			}
			paths[prefix+name] = true
			specPaths(t.Field(i).Type, prefix+name+".", paths)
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
		if _, err := decodeHostSpec(string(text)); err != nil {
			t.Errorf("%s: %v", filepath.Base(file), err)
		}
		var document interface{}
		if err := json.Unmarshal(text, &document); err != nil {
			t.Fatalf("%s: %v", filepath.Base(file), err)
		}
		keyPaths(document, "", written)
	}
	read := map[string]bool{}
	specPaths(reflect.TypeOf(hostSpec{}), "", read)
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
	}
	for _, c := range cases {
		_, err := decodeHostSpec(c.text)
		if err == nil || !strings.Contains(err.Error(), c.want) {
			t.Errorf("%s: got %v, want an error with %q", c.name, err, c.want)
		}
	}
	// The route's rules keep the configuration's own form.
	if _, err := decodeHostSpec(`{"route": {"rules": [{"outbound": "direct", "anything": 1}]}}`); err != nil {
		t.Errorf("route rules: %v", err)
	}
}
