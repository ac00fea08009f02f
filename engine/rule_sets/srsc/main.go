// srsc compiles rule sets from their source form (JSON) into the compiled form (".srs").
//
//	srsc OUT_DIR SOURCE.json...
//
// Each SOURCE.json becomes OUT_DIR/SOURCE.srs.
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"strings"

	"velmorin/ruleset"
)

func main() {
	if len(os.Args) < 3 {
		fmt.Fprintln(os.Stderr, "usage: srsc OUT_DIR SOURCE.json...")
		os.Exit(2)
	}
	for _, path := range os.Args[2:] {
		if err := compile(path, os.Args[1]); err != nil {
			fmt.Fprintf(os.Stderr, "srsc: %s: %v\n", path, err)
			os.Exit(1)
		}
	}
}

func compile(path, outDir string) error {
	data, err := os.ReadFile(path)
	if err != nil {
		return err
	}
	set, err := ruleset.ParseSource(data)
	if err != nil {
		return err
	}
	out, err := ruleset.WriteBinary(set)
	if err != nil {
		return err
	}
	name := strings.TrimSuffix(filepath.Base(path), ".json") + ".srs"
	return os.WriteFile(filepath.Join(outDir, name), out, 0o644)
}
