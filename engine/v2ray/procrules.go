// Process rules: the route rules that name programs are the core's attribute rules over the
// attributes ":process-name" and ":process-path" (written by the C++ part). The mixed port and
// the TUN inbound dispatch through a dispatcher whose router adds those attributes to each
// connection when a rule first asks for them, so connections that no such rule reaches cost no
// look-up, and each connection costs at most one.
package main

import (
	"net"

	"v2ray.com/core"
	"v2ray.com/core/app/dispatcher"
	"v2ray.com/core/common"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/features/policy"
	"v2ray.com/core/features/routing"
	routingsession "v2ray.com/core/features/routing/session"
	"v2ray.com/core/features/stats"

	"./procinfo"
)

// The attributes a process rule reads. HTTP header names cannot hold ':', so a client's request
// headers (which the HTTP inbound also turns into attributes) cannot pose as them.
const (
	processNameAttribute = ":process-name"
	processPathAttribute = ":process-path"
)

var processes = procinfo.NewFinder("/proc")

// processRouter is the core's router with the owner of each connection among its attributes.
type processRouter struct {
	routing.Router
}

func (r processRouter) PickRoute(ctx routing.Context) (routing.Route, error) {
	return r.Router.PickRoute(&processContext{Context: ctx})
}

// processContext looks the connection's program up the first time a rule reads the attributes.
type processContext struct {
	routing.Context
	attributes map[string]string
}

func (c *processContext) GetAttributes() map[string]string {
	if c.attributes != nil {
		return c.attributes
	}
	base := c.Context.GetAttributes()
	c.attributes = make(map[string]string, len(base)+2)
	for key, value := range base {
		c.attributes[key] = value
	}
	name, path := "", ""
	if t, ok := connectionTuple(c.Context); ok {
		if p, found := processes.Lookup(t); found {
			name, path = p.Name, p.Path
		}
	}
	c.attributes[processNameAttribute] = name
	c.attributes[processPathAttribute] = path
	return c.attributes
}

// connectionTuple gives the client's socket of a connection from the mixed port (its source and
// the port's address) or from the TUN device (its source and its destination, kept as the
// gateway).
func connectionTuple(ctx routing.Context) (procinfo.Tuple, bool) {
	session, ok := ctx.(*routingsession.Context)
	if !ok || session.Inbound == nil {
		return procinfo.Tuple{}, false
	}
	source, gateway := session.Inbound.Source, session.Inbound.Gateway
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

// processDispatcher is a dispatcher over the instance's outbounds whose router adds the
// connection's program to the attributes.
func processDispatcher(instance *core.Instance) routing.Dispatcher {
	d := new(dispatcher.DefaultDispatcher)
	common.Must(d.Init(&dispatcher.Config{},
		instance.GetFeature(outbound.ManagerType()).(outbound.Manager),
		processRouter{instance.GetFeature(routing.RouterType()).(routing.Router)},
		instance.GetFeature(policy.ManagerType()).(policy.Manager),
		instance.GetFeature(stats.ManagerType()).(stats.Manager)))
	return d
}
