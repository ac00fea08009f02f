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
	"gvisor.dev/gvisor/pkg/tcpip/stack"
)

type wintunLink struct {
	linkBase
	session wintun.Session
	stop    windows.Handle // set when the stack detaches
	writing sync.Mutex
}

var _ stack.LinkEndpoint = (*wintunLink)(nil)

func newWintunLink(session wintun.Session, mtu uint32) (*wintunLink, error) {
	stop, err := windows.CreateEvent(nil, 1, 0, nil)
	if err != nil {
		return nil, err
	}
	return &wintunLink{linkBase: linkBase{mtu: mtu}, session: session, stop: stop}, nil
}

// Attach starts reading the session into the stack; nil (the stack closing) stops it.
func (l *wintunLink) Attach(dispatcher stack.NetworkDispatcher) {
	l.attach(dispatcher, l.read, func() { windows.SetEvent(l.stop) })
}

// read hands each received packet to the stack, waiting on the driver's event while the ring is
// empty, until the session ends or the stack detaches.
func (l *wintunLink) read(dispatcher stack.NetworkDispatcher) {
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
		deliver(dispatcher, view)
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
