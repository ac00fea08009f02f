// The program behind a connection, for the route rules' process conditions ("process_name":
// file names, "process_path": full paths of executables). The route looks it up the first time a
// rule that names programs is reached, so connections that no such rule reaches cost no look-up,
// and each connection costs at most one.
package main

import (
	"net"

	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"

	"velmorin/procinfo"
)

var processes = procinfo.NewFinder(procinfo.Root)

// connectionOwner is the program behind one connection, looked up on first use.
type connectionOwner struct {
	inbound    *session.Inbound
	looked     bool
	name, path string
}

// Program answers the program behind the connection (empty when it is not found).
func (o *connectionOwner) Program() (string, string) {
	if !o.looked {
		o.looked = true
		if t, ok := connectionTuple(o.inbound); ok {
			if p, found := processes.Lookup(t); found {
				o.name, o.path = p.Name, p.Path
			}
		}
	}
	return o.name, o.path
}

// connectionTuple gives the client's socket of a connection from the mixed port (its source and
// the port's address) or from the TUN device (its source and its destination, kept as the
// gateway).
func connectionTuple(in *session.Inbound) (procinfo.Tuple, bool) {
	if in == nil {
		return procinfo.Tuple{}, false
	}
	source, gateway := in.Source, in.Gateway
	if !source.IsValid() || !gateway.IsValid() || !source.Address.Family().IsIP() || !gateway.Address.Family().IsIP() {
		return procinfo.Tuple{}, false
	}
	return procinfo.Tuple{
		UDP:        source.Network == vnet.Network_UDP,
		LocalIP:    net.IP(source.Address.IP()),
		LocalPort:  uint16(source.Port),
		RemoteIP:   net.IP(gateway.Address.IP()),
		RemotePort: uint16(gateway.Port),
	}, true
}
