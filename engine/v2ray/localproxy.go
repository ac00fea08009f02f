// Proxy servers on this machine. When the configuration points at a server whose address is one
// of this machine's, that server's own outbound connections look like any program's to the TUN
// mode's routes: they would come back into the tunnel, through the same server again, without
// end. While such servers are configured the TUN inbound asks for the owner of each connection,
// and what those servers open goes straight out past the tunnel.
package main

import (
	"context"
	"encoding/json"
	"errors"
	"io"
	"net"
	"strings"
	"time"

	"gvisor.dev/gvisor/pkg/tcpip/stack"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"

	"velmorin/procinfo"
)

// How long a direct UDP flow may stay silent before it ends, and how long a direct dial may take.
const (
	directUDPIdle = 60 * time.Second
	directDial    = 10 * time.Second
)

// serverEndpoint is the address a configured server listens on.
type serverEndpoint struct {
	ip   net.IP
	port uint16
	udp  bool
}

// localServersOf lists the configured servers whose address is on this machine: the core's
// outbounds (`config`, v2ray's JSON) and our own (WireGuard, SSH).
func localServersOf(config string, host hostSpec) []serverEndpoint {
	type server struct {
		Address string `json:"address"`
		Port    int    `json:"port"`
	}
	var parsed struct {
		Outbounds []struct {
			Settings struct {
				Vnext   []server `json:"vnext"`
				Servers []server `json:"servers"`
			} `json:"settings"`
		} `json:"outbounds"`
	}
	json.Unmarshal([]byte(config), &parsed) // the core has read it already: what it holds is valid
	own := localAddresses()
	var local []serverEndpoint
	add := func(address string, port int, udp bool) {
		if port <= 0 || port > 65535 {
			return
		}
		for _, ip := range localIPs(address, own) {
			local = append(local, serverEndpoint{ip: ip, port: uint16(port), udp: udp})
		}
	}
	for _, o := range parsed.Outbounds {
		for _, s := range append(o.Settings.Vnext, o.Settings.Servers...) {
			add(s.Address, s.Port, false)
		}
	}
	for _, w := range host.Wireguard {
		add(w.Server, w.ServerPort, true)
	}
	for _, s := range host.SSH {
		add(s.Server, s.ServerPort, false)
	}
	return local
}

// localAddresses are this machine's interface addresses.
func localAddresses() []net.IP {
	addresses, _ := net.InterfaceAddrs()
	var ips []net.IP
	for _, a := range addresses {
		if prefix, ok := a.(*net.IPNet); ok {
			ips = append(ips, prefix.IP)
		}
	}
	return ips
}

// localIPs gives the addresses `address` stands for when they are this machine's, else none.
// "localhost" and the names under it are loopback; any other name counts by what the hosts file
// gives it (where this machine's own names are written), so no query leaves the machine.
func localIPs(address string, own []net.IP) []net.IP {
	name := strings.TrimSuffix(strings.ToLower(address), ".")
	if name == "localhost" || strings.HasSuffix(name, ".localhost") {
		return []net.IP{net.IPv4(127, 0, 0, 1).To4(), net.IPv6loopback}
	}
	candidates := hostsFileIPs(name)
	if ip := net.ParseIP(address); ip != nil {
		candidates = []net.IP{ip}
	}
	var local []net.IP
	for _, ip := range candidates {
		if v4 := ip.To4(); v4 != nil {
			ip = v4
		}
		if ip.IsLoopback() || ip.IsUnspecified() || containsIP(own, ip) {
			local = append(local, ip)
		}
	}
	return local
}

// hostsOnly is a resolver that answers from the hosts file alone: its DNS queries fail before
// they are sent.
var hostsOnly = &net.Resolver{
	PreferGo: true,
	Dial: func(context.Context, string, string) (net.Conn, error) {
		return nil, errors.New("local names only")
	},
}

// hostsFileIPs are the addresses the hosts file gives `name`; none for an address or a name it
// does not hold.
func hostsFileIPs(name string) []net.IP {
	if name == "" || net.ParseIP(name) != nil {
		return nil
	}
	ctx, cancel := context.WithTimeout(context.Background(), time.Second)
	defer cancel()
	addresses, err := hostsOnly.LookupIPAddr(ctx, name)
	if err != nil {
		return nil
	}
	ips := make([]net.IP, 0, len(addresses))
	for _, a := range addresses {
		ips = append(ips, a.IP)
	}
	return ips
}

func containsIP(ips []net.IP, ip net.IP) bool {
	for _, o := range ips {
		if o.Equal(ip) {
			return true
		}
	}
	return false
}

// fromLocalServer answers whether the connection `t` (as its owner sees it) belongs to a process
// that listens on one of `servers`, or to a child of one. This process's own sockets carry the
// route mark and never come here; the host program's other sockets (it holds the engine in its
// process) go through the tunnel as any program's do.
func fromLocalServer(t procinfo.Tuple, servers []serverEndpoint) bool {
	owner, ok := processes.Lookup(t)
	if !ok {
		return false
	}
	lineage := lineageOf(owner.PID)
	for _, s := range servers {
		any := net.IPv4zero.To4()
		if s.ip.To4() == nil {
			any = net.IPv6unspecified
		}
		listener := procinfo.Tuple{UDP: s.udp, LocalIP: s.ip, LocalPort: s.port, RemoteIP: any}
		if server, found := processes.ListenerOwner(listener); found && lineage[server.PID] {
			return true
		}
	}
	return false
}

// How many generations of parents a connection's owner is traced back: servers that fork a
// process per client (an SSH server) open their connections from a child of the listener.
const lineageDepth = 4

// lineageOf is `pid` and its parents up to lineageDepth generations, without the init process
// (a listener handed over by it would otherwise claim every program).
func lineageOf(pid int) map[int]bool {
	lineage := map[int]bool{}
	for i := 0; i <= lineageDepth && pid > 1; i++ {
		lineage[pid] = true
		pid = processes.ParentOf(pid)
	}
	return lineage
}

// passDirect carries a connection that came in on the device to its destination past the tunnel.
func passDirect(conn net.Conn, destination vnet.Destination, udp bool) {
	network := "tcp"
	if udp {
		network = "udp"
	}
	upstream, err := markedDialer(directDial).Dial(network, destination.NetAddr())
	if err != nil {
		hostLog(commlog.Severity_Debug, "inbound/tun[tun-in]: a local server's connection: "+err.Error())
		return
	}
	defer upstream.Close()
	done := make(chan struct{}, 2)
	pipe := func(to, from net.Conn) {
		if udp {
			copyUntilIdle(to, from)
		} else {
			io.Copy(to, from)
			if half, ok := to.(interface{ CloseWrite() error }); ok {
				half.CloseWrite()
			}
		}
		done <- struct{}{}
	}
	go pipe(upstream, conn)
	go pipe(conn, upstream)
	<-done
	if udp { // a flow has no end of its own: one silent side ends both
		conn.Close()
		upstream.Close()
	}
	<-done
}

// copyUntilIdle copies datagrams until `from` is silent for directUDPIdle or fails.
func copyUntilIdle(to, from net.Conn) {
	buffer := make([]byte, 65535)
	for {
		from.SetReadDeadline(time.Now().Add(directUDPIdle))
		n, err := from.Read(buffer)
		if err != nil {
			return
		}
		if _, err := to.Write(buffer[:n]); err != nil {
			return
		}
	}
}

// tunTuple is the client's socket of a connection from the device: its source, and the
// destination it asked for.
func tunTuple(id stack.TransportEndpointID, udp bool) procinfo.Tuple {
	return procinfo.Tuple{
		UDP:        udp,
		LocalIP:    net.IP([]byte(id.RemoteAddress)),
		LocalPort:  id.RemotePort,
		RemoteIP:   net.IP([]byte(id.LocalAddress)),
		RemotePort: id.LocalPort,
	}
}
