// The transparent-proxy inbound (Linux TPROXY): TCP that the system's firewall rules send to its
// port keeps its original destination as the socket's local address. The configuration asks the
// core for it (a dokodemo-door that follows the redirect on a TPROXY socket); the engine serves it
// itself, so that it holds its connections within a bound like the mixed port and the TUN, and
// never hands on a connection that asked for one of the engine's own ports: a program that
// connects to the transparent port directly (no rule sent it there) has that port as its
// destination, and dialling it would reach the port again, and again, without end.
package main

import (
	"context"
	"fmt"
	gonet "net"
	"sync"
	"sync/atomic"

	"v2ray.com/core"
	"v2ray.com/core/app/proxyman"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/routing"
	"v2ray.com/core/proxy/dokodemo"
	"v2ray.com/core/transport/internet"
)

// transparentSpec is one transparent-proxy inbound of the configuration.
type transparentSpec struct {
	tag    string
	listen vnet.Address
	port   vnet.Port
}

// takeTransparentInbounds removes the transparent-proxy inbounds from the core's configuration
// and answers them; the ports of the core's other inbounds go to `ownPorts`.
func takeTransparentInbounds(config *core.Config, ownPorts map[vnet.Port]bool) []transparentSpec {
	var specs []transparentSpec
	kept := config.Inbound[:0]
	for _, in := range config.Inbound {
		receiver, spec, transparent := transparentSpecOf(in)
		if receiver != nil && receiver.PortRange != nil {
			for port := receiver.PortRange.From; port <= receiver.PortRange.To && port != 0; port++ {
				ownPorts[vnet.Port(port)] = true
			}
		}
		if transparent {
			specs = append(specs, spec)
		} else {
			kept = append(kept, in)
		}
	}
	config.Inbound = kept
	return specs
}

func transparentSpecOf(in *core.InboundHandlerConfig) (*proxyman.ReceiverConfig, transparentSpec, bool) {
	settings, err := in.ReceiverSettings.GetInstance()
	if err != nil {
		return nil, transparentSpec{}, false
	}
	receiver, ok := settings.(*proxyman.ReceiverConfig)
	if !ok {
		return nil, transparentSpec{}, false
	}
	proxySettings, err := in.ProxySettings.GetInstance()
	if err != nil {
		return receiver, transparentSpec{}, false
	}
	door, ok := proxySettings.(*dokodemo.Config)
	stream := receiver.StreamSettings
	if !ok || !door.FollowRedirect || stream == nil || stream.SocketSettings == nil ||
		stream.SocketSettings.Tproxy != internet.SocketConfig_TProxy || receiver.PortRange == nil {
		return receiver, transparentSpec{}, false
	}
	listen := vnet.AnyIP
	if receiver.Listen != nil {
		listen = receiver.Listen.AsAddress()
	}
	return receiver, transparentSpec{tag: in.Tag, listen: listen, port: vnet.Port(receiver.PortRange.From)}, true
}

// transparentInbound serves one transparent-proxy port.
type transparentInbound struct {
	spec       transparentSpec
	listener   gonet.Listener
	dispatcher routing.Dispatcher
	ctx        context.Context
	clients    *heldClients
	connected  *int64
	own        func(vnet.Destination) bool
	wait       sync.WaitGroup
	refused    int32 // 1 once a connection to the engine's own port was refused (logged once)
}

// openTransparent listens on the inbound's port; the accepted connections go to `dispatcher`
// unless `own` says their destination is one of the engine's own ports.
func openTransparent(ctx context.Context, spec transparentSpec, dispatcher routing.Dispatcher,
	connected *int64, own func(vnet.Destination) bool) (*transparentInbound, error) {
	network := "tcp4"
	if spec.listen.Family().IsIPv6() {
		network = "tcp6"
	}
	listener, err := listenTransparent(network, gonet.JoinHostPort(spec.listen.String(), spec.port.String()))
	if err != nil {
		return nil, err
	}
	t := &transparentInbound{spec: spec, listener: listener, dispatcher: dispatcher, ctx: ctx,
		clients: newHeldClients("inbound/tproxy[" + spec.tag + "]"), connected: connected, own: own}
	t.wait.Add(1)
	go t.acceptLoop()
	return t, nil
}

func (t *transparentInbound) acceptLoop() {
	defer t.wait.Done()
	for {
		conn, err := t.listener.Accept()
		if err != nil {
			return
		}
		// What the connection asked for: the socket's local end (the rule kept it).
		destination := vnet.DestinationFromAddr(conn.LocalAddr())
		if t.own(destination) {
			if atomic.CompareAndSwapInt32(&t.refused, 0, 1) {
				hostLog(commlog.Severity_Warning, fmt.Sprintf("inbound/tproxy[%s]: a connection from %s asked for the engine's own port %s, which no firewall rule sent here: refused (and so are the ones that follow)", t.spec.tag, conn.RemoteAddr(), destination.NetAddr()))
			}
			conn.Close()
			continue
		}
		if t.clients.admit(conn, false) == nil {
			continue
		}
		atomic.AddInt64(t.connected, 1)
		t.wait.Add(1)
		go t.serve(conn, destination)
	}
}

func (t *transparentInbound) serve(conn gonet.Conn, destination vnet.Destination) {
	defer func() {
		conn.Close()
		t.clients.release(conn)
		atomic.AddInt64(t.connected, -1)
		t.wait.Done()
	}()
	ctx := session.ContextWithID(t.ctx, session.NewID())
	// The gateway is the destination, as on the TUN: the client's socket is source → destination.
	ctx = session.ContextWithInbound(ctx, &session.Inbound{
		Source:  vnet.DestinationFromAddr(conn.RemoteAddr()),
		Gateway: destination,
		Tag:     t.spec.tag,
	})
	ctx = session.ContextWithContent(ctx, new(session.Content))
	link, err := t.dispatcher.Dispatch(ctx, destination)
	if err != nil {
		hostLog(commlog.Severity_Debug, "inbound/tproxy["+t.spec.tag+"]: "+err.Error())
		return
	}
	relay(ctx, conn, link, false)
}

// close stops listening and ends every connection.
func (t *transparentInbound) close() {
	t.listener.Close()
	t.clients.closeAll()
	t.wait.Wait()
}

// ownListeners answers whether a destination is one of `ports` on this machine: on loopback, an
// unspecified address or one of its interfaces' addresses.
func ownListeners(ports map[vnet.Port]bool) func(vnet.Destination) bool {
	return func(d vnet.Destination) bool {
		if !ports[d.Port] || !d.Address.Family().IsIP() {
			return false
		}
		ip := gonet.IP(d.Address.IP())
		return ip.IsLoopback() || ip.IsUnspecified() || containsIP(localAddresses(), ip)
	}
}
