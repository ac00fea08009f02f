// Process conditions of the route rules ("process_name": file names, "process_path": full paths
// of executables). The route looks the program behind a connection up the first time a rule that
// names programs is reached, so connections that no such rule reaches cost no look-up, and each
// connection costs at most one.
package main

import (
	"net"

	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"

	"velmorin/procinfo"
)

var processes = procinfo.NewFinder(procinfo.Root)

// processCondition is the programs a rule names; a connection matches when its program's file
// name or path is among them.
type processCondition struct {
	programs *procinfo.Programs
}

// newProcessCondition answers nil when the rule names no program.
func newProcessCondition(names, paths []string) *processCondition {
	programs := procinfo.NewPrograms(names, paths)
	if programs == nil {
		return nil
	}
	return &processCondition{programs: programs}
}

func (c *processCondition) match(owner *connectionOwner) bool {
	return c.programs.Match(owner.get())
}

// connectionOwner is the program behind one connection, looked up on first use.
type connectionOwner struct {
	inbound    *session.Inbound
	looked     bool
	name, path string
}

func (o *connectionOwner) get() (string, string) {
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
