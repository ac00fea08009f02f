// The Wintun session as the link of gVisor's stack on Windows: packets taken from the session's
// receive ring are handed to the stack one by one, and each packet the stack writes is copied
// into the send ring. The adapter offers no offloads: the stack computes every checksum.
package main

import (
	"errors"
	"sync"

	"golang.org/x/sys/windows"
	"golang.zx2c4.com/wintun"
	"gvisor.dev/gvisor/pkg/bufferv2"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/header"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
)

type wintunLink struct {
	session wintun.Session
	mtu     uint32
	stop    windows.Handle // set when the stack detaches

	mutex      sync.Mutex
	dispatcher stack.NetworkDispatcher
	reading    sync.WaitGroup
	writing    sync.Mutex
}

var _ stack.LinkEndpoint = (*wintunLink)(nil)

func newWintunLink(session wintun.Session, mtu uint32) (*wintunLink, error) {
	stop, err := windows.CreateEvent(nil, 1, 0, nil)
	if err != nil {
		return nil, err
	}
	return &wintunLink{session: session, mtu: mtu, stop: stop}, nil
}

func (l *wintunLink) MTU() uint32                                  { return l.mtu }
func (l *wintunLink) MaxHeaderLength() uint16                      { return 0 }
func (l *wintunLink) LinkAddress() tcpip.LinkAddress               { return "" }
func (l *wintunLink) Capabilities() stack.LinkEndpointCapabilities { return 0 }
func (l *wintunLink) ARPHardwareType() header.ARPHardwareType      { return header.ARPHardwareNone }
func (l *wintunLink) AddHeader(stack.PacketBufferPtr)              {}
func (l *wintunLink) Wait()                                        { l.reading.Wait() }

func (l *wintunLink) IsAttached() bool {
	l.mutex.Lock()
	defer l.mutex.Unlock()
	return l.dispatcher != nil
}

// Attach starts reading the session into the stack; nil (the stack closing) stops it.
func (l *wintunLink) Attach(dispatcher stack.NetworkDispatcher) {
	l.mutex.Lock()
	defer l.mutex.Unlock()
	if dispatcher == nil {
		if l.dispatcher != nil {
			windows.SetEvent(l.stop)
		}
		l.dispatcher = nil
		return
	}
	if l.dispatcher == nil {
		l.reading.Add(1)
		go l.read(dispatcher)
	}
	l.dispatcher = dispatcher
}

// read hands each received packet to the stack, waiting on the driver's event while the ring is
// empty, until the session ends or the stack detaches.
func (l *wintunLink) read(dispatcher stack.NetworkDispatcher) {
	defer l.reading.Done()
	events := []windows.Handle{l.session.ReadWaitEvent(), l.stop}
	for {
		packet, err := l.session.ReceivePacket()
		if errors.Is(err, windows.ERROR_NO_MORE_ITEMS) {
			which, err := windows.WaitForMultipleObjects(events, false, windows.INFINITE)
			if err != nil || which != windows.WAIT_OBJECT_0 {
				return
			}
			continue
		}
		if err != nil {
			return
		}
		view := bufferv2.NewViewWithData(packet)
		l.session.ReleaseReceivePacket(packet)
		var protocol tcpip.NetworkProtocolNumber
		switch header.IPVersion(view.AsSlice()) {
		case header.IPv4Version:
			protocol = header.IPv4ProtocolNumber
		case header.IPv6Version:
			protocol = header.IPv6ProtocolNumber
		default:
			view.Release()
			continue
		}
		pkt := stack.NewPacketBuffer(stack.PacketBufferOptions{Payload: bufferv2.MakeWithView(view)})
		dispatcher.DeliverNetworkPacket(protocol, pkt)
		pkt.DecRef()
	}
}

// WritePackets copies each packet into the send ring; a full ring drops the rest (TCP sends them
// again).
func (l *wintunLink) WritePackets(pkts stack.PacketBufferList) (int, tcpip.Error) {
	l.writing.Lock()
	defer l.writing.Unlock()
	written := 0
	for _, pkt := range pkts.AsSlice() {
		out, err := l.session.AllocateSendPacket(pkt.Size())
		if err != nil {
			if written == 0 {
				return 0, &tcpip.ErrWouldBlock{}
			}
			break
		}
		at := 0
		for _, slice := range pkt.AsSlices() {
			at += copy(out[at:], slice)
		}
		l.session.SendPacket(out)
		written++
	}
	return written, nil
}

// close ends the stop event; the reader has ended by then.
func (l *wintunLink) close() {
	windows.CloseHandle(l.stop)
}
