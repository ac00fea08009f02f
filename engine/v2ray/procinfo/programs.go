package procinfo

import (
	"runtime"
	"strings"
)

// Windows' file names ignore letter case: "Chrome.exe" and "chrome.exe" are one program.
const foldCase = runtime.GOOS == "windows"

// Programs is a set of executables named by file name or by full path.
type Programs struct {
	names map[string]bool
	paths map[string]bool
}

// NewPrograms answers nil when neither list names a program.
func NewPrograms(names, paths []string) *Programs {
	if len(names) == 0 && len(paths) == 0 {
		return nil
	}
	p := &Programs{names: map[string]bool{}, paths: map[string]bool{}}
	for _, n := range names {
		p.names[canonical(n)] = true
	}
	for _, path := range paths {
		p.paths[canonical(path)] = true
	}
	return p
}

// Match answers whether the program with this file name and path is in the set.
func (p *Programs) Match(name, path string) bool {
	return (name != "" && p.names[canonical(name)]) || (path != "" && p.paths[canonical(path)])
}

func canonical(s string) string {
	if foldCase {
		return strings.ToLower(s)
	}
	return s
}
