// The TUN inbound: a TUN device read by gVisor's user-space network stack, whose TCP connections
// and UDP flows are handed to the core's dispatcher as if they came in on the inbound "tun-in".
// The device and the routes into it are the system's (tun_linux.go, tun_windows.go).
package main

import (
	"context"
	"fmt"
	"io"
	stdnet "net"
	"sync"
	"sync/atomic"

	"gvisor.dev/gvisor/pkg/bufferv2"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/adapters/gonet"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv4"
	"gvisor.dev/gvisor/pkg/tcpip/network/ipv6"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
	"gvisor.dev/gvisor/pkg/tcpip/transport/tcp"
	"gvisor.dev/gvisor/pkg/tcpip/transport/udp"
	"gvisor.dev/gvisor/pkg/waiter"

	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/routing"
)

const nicID = 1

// defaultTunName is the device's name where the configuration gives none.
const defaultTunName = "velmorin-tun"

// routeMark marks the engine's own sockets, which the TUN mode's routes keep out of the tunnel
// (Linux).
const routeMark = 2022

type tunSpec struct {
	Name        string `json:"name"`
	Address     string `json:"address"`
	Address6    string `json:"address6"`
	MTU         int    `json:"mtu"`
	AutoRoute   bool   `json:"auto_route"`
	StrictRoute bool   `json:"strict_route"`
	Sniff       bool   `json:"sniff"`

	localServers []serverEndpoint // the configured servers on this machine
}

type tunInbound struct {
	spec       tunSpec
	device     io.Closer
	stack      *stack.Stack
	dispatcher routing.Dispatcher
	ctx        context.Context
	cancel     context.CancelFunc // ends ctx, and with it every relay of the inbound
	wait       sync.WaitGroup
	mutex      sync.Mutex
	conns      map[stdnet.Conn]struct{}
	closed     bool
	connected  *int64
	bound      *connectionBound
}

var tunRunning int32

func tunActive() bool { return atomic.LoadInt32(&tunRunning) != 0 }

// withDefaults fills in the device's name and MTU where the configuration leaves them out.
func (spec tunSpec) withDefaults() tunSpec {
	if spec.Name == "" {
		spec.Name = defaultTunName
	}
	if spec.MTU <= 0 || spec.MTU > 65535 {
		spec.MTU = 9000
	}
	return spec
}

// linkBase is what the device links of the stack share (tunlink_linux.go,
// tunlink_windows.go): a device of IP packets without a link header, read by one goroutine while
// attached.
type linkBase struct {
	mtu        uint32
	mutex      sync.Mutex
	dispatcher stack.NetworkDispatcher
	reading    sync.WaitGroup
}

func (l *linkBase) MTU() uint32                                  { return l.mtu }
func (l *linkBase) MaxHeaderLength() uint16                      { return 0 }
func (l *linkBase) LinkAddress() tcpip.LinkAddress               { return "" }
func (l *linkBase) Capabilities() stack.LinkEndpointCapabilities { return 0 }
func (l *linkBase) ARPHardwareType() header.ARPHardwareType      { return header.ARPHardwareNone }
func (l *linkBase) AddHeader(stack.PacketBufferPtr)              {}
func (l *linkBase) Wait()                                        { l.reading.Wait() }

func (l *linkBase) IsAttached() bool {
	l.mutex.Lock()
	defer l.mutex.Unlock()
	return l.dispatcher != nil
}

// attach starts `read` while the stack is attached; detaching (nil) calls `stop` to end it.
func (l *linkBase) attach(dispatcher stack.NetworkDispatcher, read func(stack.NetworkDispatcher), stop func()) {
	l.mutex.Lock()
	defer l.mutex.Unlock()
	if dispatcher == nil {
		if l.dispatcher != nil {
			stop()
		}
		l.dispatcher = nil
		return
	}
	if l.dispatcher == nil {
		l.reading.Add(1)
		go func() {
			defer l.reading.Done()
			read(dispatcher)
		}()
	}
	l.dispatcher = dispatcher
}

// deliver hands one packet the device gave to the stack by its IP version; anything else is
// dropped.
func deliver(dispatcher stack.NetworkDispatcher, view *bufferv2.View) {
	var protocol tcpip.NetworkProtocolNumber
	switch header.IPVersion(view.AsSlice()) {
	case header.IPv4Version:
		protocol = header.IPv4ProtocolNumber
	case header.IPv6Version:
		protocol = header.IPv6ProtocolNumber
	default:
		view.Release()
		return
	}
	pkt := stack.NewPacketBuffer(stack.PacketBufferOptions{Payload: bufferv2.MakeWithView(view)})
	dispatcher.DeliverNetworkPacket(protocol, pkt)
	pkt.DecRef()
}

// newStack starts gVisor's stack on the device's link endpoint.
func (t *tunInbound) newStack(endpoint stack.LinkEndpoint) error {
	t.ctx, t.cancel = context.WithCancel(t.ctx)
	t.stack = stack.New(stack.Options{
		NetworkProtocols:   []stack.NetworkProtocolFactory{ipv4.NewProtocol, ipv6.NewProtocol},
		TransportProtocols: []stack.TransportProtocolFactory{tcp.NewProtocol, udp.NewProtocol},
	})
	if e := t.stack.CreateNIC(nicID, endpoint); e != nil {
		return fmt.Errorf("tun: stack: %v", e)
	}
	// Every destination is ours: the stack answers for any address and port.
	t.stack.SetPromiscuousMode(nicID, true)
	t.stack.SetSpoofing(nicID, true)
	t.stack.SetRouteTable([]tcpip.Route{
		{Destination: header.IPv4EmptySubnet, NIC: nicID},
		{Destination: header.IPv6EmptySubnet, NIC: nicID},
	})
	tcpForwarder := tcp.NewForwarder(t.stack, 0, 1024, t.acceptTCP)
	t.stack.SetTransportProtocolHandler(tcp.ProtocolNumber, tcpForwarder.HandlePacket)
	udpForwarder := udp.NewForwarder(t.stack, t.acceptUDP)
	t.stack.SetTransportProtocolHandler(udp.ProtocolNumber, udpForwarder.HandlePacket)
	return nil
}

func (t *tunInbound) acceptTCP(request *tcp.ForwarderRequest) {
	id := request.ID() // the request is spent once completed
	if t.refused(id) {
		request.Complete(true)
		return
	}
	var queue waiter.Queue
	endpoint, err := request.CreateEndpoint(&queue)
	if err != nil {
		request.Complete(true)
		return
	}
	request.Complete(false)
	t.serve(tunTCPConn{gonet.NewTCPConn(&queue, endpoint)}, id, false)
}

// refused tells IPv6 that the device does not carry (it enters only with strict routing, to
// be refused here rather than leave past the tunnel): TCP is reset, UDP dropped.
func (t *tunInbound) refused(id stack.TransportEndpointID) bool {
	return t.spec.Address6 == "" && len(id.LocalAddress) == 16
}

// tunTCPConn takes each batch of the core's buffers into the stack in one write (up to 64 KiB)
// rather than one per 2 KiB buffer: every write into the stack takes its locks and may send a
// segment of its own.
type tunTCPConn struct{ *gonet.TCPConn }

func (c tunTCPConn) WriteMultiBuffer(mb buf.MultiBuffer) error { return writeGathered(c.TCPConn, mb) }

func (t *tunInbound) acceptUDP(request *udp.ForwarderRequest) {
	if t.refused(request.ID()) {
		return
	}
	var queue waiter.Queue
	endpoint, err := request.CreateEndpoint(&queue)
	if err != nil {
		return
	}
	t.serve(gonet.NewUDPConn(t.stack, &queue, endpoint), request.ID(), true)
}

// serve hands one connection to the dispatcher: its destination is the address the client asked
// for (the stack's local end), its source the client's; with sniffing the route also sees the
// HTTP or TLS name it carries.
func (t *tunInbound) serve(conn stdnet.Conn, id stack.TransportEndpointID, udp bool) {
	t.mutex.Lock()
	if t.closed || !t.bound.admits(len(t.conns)) {
		t.mutex.Unlock()
		conn.Close()
		return
	}
	t.conns[conn] = struct{}{}
	t.wait.Add(1)
	t.mutex.Unlock()
	atomic.AddInt64(t.connected, 1)
	go func() {
		defer func() {
			conn.Close()
			t.mutex.Lock()
			delete(t.conns, conn)
			t.mutex.Unlock()
			atomic.AddInt64(t.connected, -1)
			t.wait.Done()
		}()
		destination := vnet.TCPDestination(vnet.IPAddress([]byte(id.LocalAddress)), vnet.Port(id.LocalPort))
		source := vnet.TCPDestination(vnet.IPAddress([]byte(id.RemoteAddress)), vnet.Port(id.RemotePort))
		if udp {
			destination.Network = vnet.Network_UDP
			source.Network = vnet.Network_UDP
		}
		if len(t.spec.localServers) > 0 && fromLocalServer(tunTuple(id, udp), t.spec.localServers) {
			passDirect(conn, destination, udp)
			return
		}
		ctx := session.ContextWithID(t.ctx, session.NewID())
		ctx = session.ContextWithInbound(ctx, &session.Inbound{Source: source, Gateway: destination, Tag: "tun-in"})
		content := new(session.Content)
		if t.spec.Sniff {
			sniffingOn(content)
		}
		ctx = session.ContextWithContent(ctx, content)
		link, err := t.dispatcher.Dispatch(ctx, destination)
		if err != nil {
			hostLog(commlog.Severity_Debug, "inbound/tun[tun-in]: "+err.Error())
			return
		}
		relay(ctx, conn, link, udp)
	}()
}

// close ends every connection, the stack and the device, and removes the routes.
func (t *tunInbound) close() {
	t.mutex.Lock()
	t.closed = true
	for conn := range t.conns {
		conn.Close()
	}
	t.mutex.Unlock()
	// A relay whose client has gone may still wait for its server's answer: it ends too.
	if t.cancel != nil {
		t.cancel()
	}
	t.wait.Wait()
	t.removeSystemRoutes()
	if t.stack != nil {
		t.stack.Close()
		t.stack.Wait()
	}
	if t.device != nil {
		t.device.Close()
	}
	atomic.StoreInt32(&tunRunning, 0)
}
