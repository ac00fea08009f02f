//go:build windows

// The system's IP helper (iphlpapi.dll from the system folder): its rows laid out as the
// system's headers define them.
package iphelper

import (
	"encoding/binary"
	"errors"
	"net/netip"
	"syscall"
	"unsafe"

	"golang.org/x/sys/windows"
)

var (
	iphlpapi                        = windows.NewLazySystemDLL("iphlpapi.dll")
	initializeUnicastIPAddressEntry = iphlpapi.NewProc("InitializeUnicastIpAddressEntry")
	createUnicastIPAddressEntry     = iphlpapi.NewProc("CreateUnicastIpAddressEntry")
	deleteUnicastIPAddressEntry     = iphlpapi.NewProc("DeleteUnicastIpAddressEntry")
	initializeIPForwardEntry        = iphlpapi.NewProc("InitializeIpForwardEntry")
	createIPForwardEntry2           = iphlpapi.NewProc("CreateIpForwardEntry2")
	deleteIPForwardEntry2           = iphlpapi.NewProc("DeleteIpForwardEntry2")
	getBestRoute2                   = iphlpapi.NewProc("GetBestRoute2")
	getIPInterfaceEntry             = iphlpapi.NewProc("GetIpInterfaceEntry")
	setIPInterfaceEntry             = iphlpapi.NewProc("SetIpInterfaceEntry")
	setInterfaceDNSSettings         = iphlpapi.NewProc("SetInterfaceDnsSettings")
	convertInterfaceLUIDToGUID      = iphlpapi.NewProc("ConvertInterfaceLuidToGuid")
)

// SystemHelper calls the system's IP helper.
type SystemHelper struct{}

func (SystemHelper) Name() string { return "the system's IP helper" }

// sockaddrInet is SOCKADDR_INET (28 bytes).
type sockaddrInet [28]byte

func sockaddrOf(address netip.Addr) sockaddrInet {
	var s sockaddrInet
	if address.Is4() {
		binary.LittleEndian.PutUint16(s[0:], windows.AF_INET)
		a := address.As4()
		copy(s[4:8], a[:])
	} else {
		binary.LittleEndian.PutUint16(s[0:], windows.AF_INET6)
		a := address.As16()
		copy(s[8:24], a[:])
	}
	return s
}

func (s *sockaddrInet) address() netip.Addr {
	switch binary.LittleEndian.Uint16(s[0:]) {
	case windows.AF_INET:
		return netip.AddrFrom4(*(*[4]byte)(s[4:8]))
	case windows.AF_INET6:
		return netip.AddrFrom16(*(*[16]byte)(s[8:24]))
	}
	return netip.Addr{}
}

// unicastRow is MIB_UNICASTIPADDRESS_ROW (80 bytes).
type unicastRow struct {
	Address            sockaddrInet
	_                  [4]byte
	LUID               uint64
	Index              uint32
	PrefixOrigin       uint32
	SuffixOrigin       uint32
	ValidLifetime      uint32
	PreferredLifetime  uint32
	OnLinkPrefixLength uint8
	SkipAsSource       uint8
	_                  [2]byte
	DadState           uint32
	ScopeID            uint32
	CreationTimeStamp  int64
}

// forwardRow is MIB_IPFORWARD_ROW2 (104 bytes).
type forwardRow struct {
	LUID                 uint64
	Index                uint32
	Destination          sockaddrInet
	DestinationLength    uint8
	_                    [3]byte
	NextHop              sockaddrInet
	SitePrefixLength     uint8
	_                    [3]byte
	ValidLifetime        uint32
	PreferredLifetime    uint32
	Metric               uint32
	Protocol             uint32
	Loopback             uint8
	AutoconfigureAddress uint8
	Publish              uint8
	Immortal             uint8
	Age                  uint32
	Origin               uint32
}

// interfaceRow is MIB_IPINTERFACE_ROW (168 bytes), read and written whole; the offsets below are
// of the fields we change.
type interfaceRow [168]byte

const (
	interfaceFamily             = 0
	interfaceLUID               = 8
	interfaceUseAutomaticMetric = 44
	interfaceSitePrefixLength   = 144
	interfaceMetric             = 148
	interfaceMTU                = 152
)

const (
	dadStatePreferred    = 4 // IpDadStatePreferred
	routeProtocolNetmgmt = 3 // MIB_IPPROTO_NETMGMT
	// DNS_INTERFACE_SETTINGS
	dnsSettingsVersion1  = 1
	dnsSettingIPv6       = 0x1
	dnsSettingNameServer = 0x2
)

// dnsSettings is DNS_INTERFACE_SETTINGS (version 1).
type dnsSettings struct {
	Version             uint32
	Flags               uint64
	Domain              *uint16
	NameServer          *uint16
	SearchList          *uint16
	RegistrationEnabled uint32
	RegisterAdapterName uint32
	EnableLLMNR         uint32
	QueryAdapterName    uint32
	ProfileNameServer   *uint16
}

// call runs one function of the IP helper, which answers its error code (NO_ERROR on success).
func call(proc *windows.LazyProc, what string, args ...uintptr) error {
	if err := proc.Find(); err != nil {
		return &CallError{Call: proc.Name, What: what, Err: errors.New("not available on this system")}
	}
	r, _, _ := syscall.SyscallN(proc.Addr(), args...)
	if r != 0 {
		return &CallError{Call: proc.Name, What: what, Err: syscall.Errno(r)}
	}
	return nil
}

func (SystemHelper) unicastRow(luid uint64, prefix netip.Prefix) (*unicastRow, error) {
	row := new(unicastRow)
	if err := initializeUnicastIPAddressEntry.Find(); err == nil {
		syscall.SyscallN(initializeUnicastIPAddressEntry.Addr(), uintptr(unsafe.Pointer(row)))
	}
	row.Address = sockaddrOf(prefix.Addr())
	row.LUID = luid
	row.OnLinkPrefixLength = uint8(prefix.Bits())
	row.DadState = dadStatePreferred
	return row, nil
}

func (h SystemHelper) AddAddress(luid uint64, prefix netip.Prefix) error {
	row, _ := h.unicastRow(luid, prefix)
	err := call(createUnicastIPAddressEntry, prefix.String(), uintptr(unsafe.Pointer(row)))
	if errors.Is(err, windows.ERROR_OBJECT_ALREADY_EXISTS) {
		return nil
	}
	return err
}

func (h SystemHelper) DeleteAddress(luid uint64, prefix netip.Prefix) error {
	row, _ := h.unicastRow(luid, prefix)
	return call(deleteUnicastIPAddressEntry, prefix.String(), uintptr(unsafe.Pointer(row)))
}

func forwardRowOf(luid uint64, destination netip.Prefix, nextHop netip.Addr, metric uint32) *forwardRow {
	row := new(forwardRow)
	if err := initializeIPForwardEntry.Find(); err == nil {
		syscall.SyscallN(initializeIPForwardEntry.Addr(), uintptr(unsafe.Pointer(row)))
	}
	row.LUID = luid
	row.Destination = sockaddrOf(destination.Addr())
	row.DestinationLength = uint8(destination.Bits())
	if !nextHop.IsValid() {
		nextHop = netip.IPv4Unspecified()
		if destination.Addr().Is6() {
			nextHop = netip.IPv6Unspecified()
		}
	}
	row.NextHop = sockaddrOf(nextHop)
	row.Metric = metric
	row.Protocol = routeProtocolNetmgmt
	return row
}

func (SystemHelper) AddRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr, metric uint32) error {
	row := forwardRowOf(luid, destination, nextHop, metric)
	err := call(createIPForwardEntry2, "to "+destination.String(), uintptr(unsafe.Pointer(row)))
	if errors.Is(err, windows.ERROR_OBJECT_ALREADY_EXISTS) {
		return nil
	}
	return err
}

func (SystemHelper) DeleteRoute(luid uint64, destination netip.Prefix, nextHop netip.Addr) error {
	row := forwardRowOf(luid, destination, nextHop, 0)
	return call(deleteIPForwardEntry2, "to "+destination.String(), uintptr(unsafe.Pointer(row)))
}

func (SystemHelper) BestRoute(destination netip.Addr) (Route, error) {
	to := sockaddrOf(destination)
	var row forwardRow
	var source sockaddrInet
	err := call(getBestRoute2, "to "+destination.String(), 0, 0, 0, uintptr(unsafe.Pointer(&to)), 0,
		uintptr(unsafe.Pointer(&row)), uintptr(unsafe.Pointer(&source)))
	if err != nil {
		return Route{}, err
	}
	return Route{LUID: row.LUID, Index: row.Index, NextHop: row.NextHop.address()}, nil
}

func (SystemHelper) SetInterface(luid uint64, ipv6 bool, mtu uint32) error {
	var row interfaceRow
	family := uint16(windows.AF_INET)
	what := "IPv4 of the adapter"
	if ipv6 {
		family, what = windows.AF_INET6, "IPv6 of the adapter"
	}
	binary.LittleEndian.PutUint16(row[interfaceFamily:], family)
	binary.LittleEndian.PutUint64(row[interfaceLUID:], luid)
	if err := call(getIPInterfaceEntry, what, uintptr(unsafe.Pointer(&row))); err != nil {
		return err
	}
	binary.LittleEndian.PutUint32(row[interfaceMTU:], mtu)
	row[interfaceUseAutomaticMetric] = 0
	binary.LittleEndian.PutUint32(row[interfaceMetric:], 0)
	if !ipv6 {
		// The system refuses a site prefix length on IPv4.
		binary.LittleEndian.PutUint32(row[interfaceSitePrefixLength:], 0)
	}
	return call(setIPInterfaceEntry, what, uintptr(unsafe.Pointer(&row)))
}

func (SystemHelper) SetDNS(luid uint64, ipv6 bool, servers []netip.Addr) error {
	var guid windows.GUID
	if err := call(convertInterfaceLUIDToGUID, "of the adapter", uintptr(unsafe.Pointer(&luid)),
		uintptr(unsafe.Pointer(&guid))); err != nil {
		return err
	}
	list := ""
	for i, server := range servers {
		if i > 0 {
			list += ","
		}
		list += server.String()
	}
	nameServer, err := windows.UTF16PtrFromString(list)
	if err != nil {
		return err
	}
	settings := dnsSettings{Version: dnsSettingsVersion1, Flags: dnsSettingNameServer, NameServer: nameServer}
	if ipv6 {
		settings.Flags |= dnsSettingIPv6
	}
	// The GUID is passed by value, which the x64 convention passes by reference.
	return call(setInterfaceDNSSettings, "servers "+list, uintptr(unsafe.Pointer(&guid)),
		uintptr(unsafe.Pointer(&settings)))
}
