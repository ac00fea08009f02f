//go:build windows && velmorin_recorded_iphelper

// The recording stand-in of the IP helper, for the tests under Wine, whose IP helper lacks the
// calls that change an interface (and knows nothing of a stand-in adapter). It keeps the settings
// in the file named by VELMORIN_IPHELPER_RECORD, one per line, so a test reads what a run left
// set, also after the process was killed; the way to a destination is Wine's own answer
// (GetBestInterfaceEx).
package iphelper

import (
	"fmt"
	"net/netip"
	"os"
	"strings"
	"sync"

	"golang.org/x/sys/windows"
)

func current() Helper { return &RecordedHelper{path: os.Getenv("VELMORIN_IPHELPER_RECORD")} }

// RecordedHelper keeps the settings in a file instead of setting them.
type RecordedHelper struct {
	mutex sync.Mutex
	path  string
}

func (h *RecordedHelper) Name() string { return "the recording stand-in of the IP helper" }

// change applies `edit` to the recorded lines.
func (h *RecordedHelper) change(edit func(lines []string) ([]string, error)) error {
	h.mutex.Lock()
	defer h.mutex.Unlock()
	if h.path == "" {
		return fmt.Errorf("VELMORIN_IPHELPER_RECORD names no file")
	}
	var lines []string
	if data, err := os.ReadFile(h.path); err == nil {
		for _, line := range strings.Split(string(data), "\n") {
			if line != "" {
				lines = append(lines, line)
			}
		}
	}
	lines, err := edit(lines)
	if err != nil {
		return err
	}
	text := strings.Join(lines, "\n")
	if text != "" {
		text += "\n"
	}
	return os.WriteFile(h.path, []byte(text), 0o644)
}

// add records `line` (once), unless VELMORIN_IPHELPER_REFUSE names `call`, which then fails as
// the system refuses it; remove forgets it, ERROR_NOT_FOUND when it is not there; replace forgets
// every line that starts with `start` and records `line` (none for "").
func (h *RecordedHelper) add(call, what, line string) error {
	if os.Getenv("VELMORIN_IPHELPER_REFUSE") == call {
		return &CallError{Call: call, What: what, Err: windows.ERROR_ACCESS_DENIED}
	}
	return h.change(func(lines []string) ([]string, error) {
		for _, l := range lines {
			if l == line {
				return lines, nil
			}
		}
		return append(lines, line), nil
	})
}

func (h *RecordedHelper) remove(call, what, line string) error {
	return h.change(func(lines []string) ([]string, error) {
		for i, l := range lines {
			if l == line {
				return append(lines[:i], lines[i+1:]...), nil
			}
		}
		return lines, &CallError{Call: call, What: what, Err: windows.ERROR_NOT_FOUND}
	})
}

func (h *RecordedHelper) replace(start, line string) error {
	return h.change(func(lines []string) ([]string, error) {
		kept := lines[:0]
		for _, l := range lines {
			if !strings.HasPrefix(l, start) {
				kept = append(kept, l)
			}
		}
		if line != "" {
			kept = append(kept, line)
		}
		return kept, nil
	})
}

func family(ipv6 bool) string {
	if ipv6 {
		return "ipv6"
	}
	return "ipv4"
}

func (h *RecordedHelper) AddAddress(luid uint64, prefix netip.Prefix) error {
	return h.add("CreateUnicastIpAddressEntry", prefix.String(), fmt.Sprintf("address %#x %s", luid, prefix))
}

func (h *RecordedHelper) DeleteAddress(luid uint64, prefix netip.Prefix) error {
	return h.remove("DeleteUnicastIpAddressEntry", prefix.String(), fmt.Sprintf("address %#x %s", luid, prefix))
}

func routeLine(luid uint64, destination netip.Prefix, nextHop netip.Addr) string {
	hop := "on-link"
	if nextHop.IsValid() && !nextHop.IsUnspecified() {
		hop = nextHop.String()
	}
	return fmt.Sprintf("route %#x %s %s", luid, destination, hop)
}

func (h *RecordedHelper) AddRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr, metric uint32) error {
	return h.add("CreateIpForwardEntry2", "to "+destination.String(), routeLine(luid, destination, nextHop))
}

func (h *RecordedHelper) DeleteRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr) error {
	return h.remove("DeleteIpForwardEntry2", "to "+destination.String(), routeLine(luid, destination, nextHop))
}

func (h *RecordedHelper) BestRoute(destination netip.Addr) (Route, error) {
	var address windows.Sockaddr = &windows.SockaddrInet4{Addr: destination.As4()}
	if destination.Is6() {
		address = &windows.SockaddrInet6{Addr: destination.As16()}
	}
	var index uint32
	if err := windows.GetBestInterfaceEx(address, &index); err != nil {
		return Route{}, &CallError{Call: "GetBestInterfaceEx", What: "to " + destination.String(), Err: err}
	}
	return Route{Index: index}, nil
}

func (h *RecordedHelper) SetInterface(luid uint64, ipv6 bool, mtu uint32) error {
	start := fmt.Sprintf("interface %#x %s ", luid, family(ipv6))
	return h.replace(start, fmt.Sprintf("%smtu %d metric 0", start, mtu))
}

func (h *RecordedHelper) SetDNS(luid uint64, ipv6 bool, servers []netip.Addr) error {
	start := fmt.Sprintf("dns %#x %s ", luid, family(ipv6))
	if len(servers) == 0 {
		return h.replace(start, "")
	}
	list := make([]string, len(servers))
	for i, s := range servers {
		list[i] = s.String()
	}
	return h.replace(start, start+strings.Join(list, ","))
}
