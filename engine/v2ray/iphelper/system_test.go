//go:build windows

package iphelper

import (
	"net/netip"
	"testing"
	"unsafe"
)

// The rows as the system's headers lay them out: a field in the wrong place would set another
// address, route or prefix than the one asked for, which no test under Wine would see otherwise.
func TestRowsHaveTheSystemsLayout(t *testing.T) {
	var unicast unicastRow
	var forward forwardRow
	for _, c := range []struct {
		what      string
		got, want uintptr
	}{
		{"MIB_UNICASTIPADDRESS_ROW", unsafe.Sizeof(unicast), 80},
		{"its InterfaceLuid", unsafe.Offsetof(unicast.LUID), 32},
		{"its OnLinkPrefixLength", unsafe.Offsetof(unicast.OnLinkPrefixLength), 60},
		{"its DadState", unsafe.Offsetof(unicast.DadState), 64},
		{"MIB_IPFORWARD_ROW2", unsafe.Sizeof(forward), 104},
		{"its DestinationPrefix", unsafe.Offsetof(forward.Destination), 12},
		{"its PrefixLength", unsafe.Offsetof(forward.DestinationLength), 40},
		{"its NextHop", unsafe.Offsetof(forward.NextHop), 44},
		{"its Metric", unsafe.Offsetof(forward.Metric), 84},
		{"its Protocol", unsafe.Offsetof(forward.Protocol), 88},
		{"its Origin", unsafe.Offsetof(forward.Origin), 100},
		{"DNS_INTERFACE_SETTINGS's NameServer", unsafe.Offsetof(dnsSettings{}.NameServer), 24},
		{"its ProfileNameServer", unsafe.Offsetof(dnsSettings{}.ProfileNameServer), 56},
	} {
		if c.got != c.want {
			t.Errorf("%s at %d, want %d", c.what, c.got, c.want)
		}
	}
}

func TestSockaddrInetCarriesBothFamilies(t *testing.T) {
	for _, text := range []string{"172.19.0.1", "fdfe:dcba:9876::1", "0.0.0.0", "::"} {
		address := netip.MustParseAddr(text)
		s := sockaddrOf(address)
		if got := s.address(); got != address {
			t.Errorf("%s came back as %s", address, got)
		}
	}
	if s := sockaddrOf(netip.MustParseAddr("10.1.2.3")); s[0] != 2 || s[4] != 10 || s[7] != 3 {
		t.Errorf("AF_INET and the address in network order at 4: % x", s[:8])
	}
}
