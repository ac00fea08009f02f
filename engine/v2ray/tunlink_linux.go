// The TUN device as the link of gVisor's stack on Linux. The device is opened with the virtio
// header (IFF_VNET_HDR), so the stack hands it TCP segments of up to tunGSOMaxSize bytes with the
// checksum left to the kernel: the kernel splits them, or gives them whole to this machine's own
// sockets, instead of taking one MTU-sized packet per write whose checksum the stack computed and
// the kernel then checks again.
package main

import (
	"encoding/binary"
	"os"
	"time"

	"golang.org/x/sys/unix"
	"gvisor.dev/gvisor/pkg/bufferv2"
	"gvisor.dev/gvisor/pkg/tcpip"
	"gvisor.dev/gvisor/pkg/tcpip/link/rawfile"
	"gvisor.dev/gvisor/pkg/tcpip/stack"
)

const (
	virtioHeaderSize = 10 // struct virtio_net_hdr, the device's default
	virtioNeedsCsum  = 1  // VIRTIO_NET_HDR_F_NEEDS_CSUM
	virtioGSOTCPv4   = 1  // VIRTIO_NET_HDR_GSO_TCPV4
	virtioGSOTCPv6   = 4  // VIRTIO_NET_HDR_GSO_TCPV6
	// The largest segment the stack builds: with its headers it still fits IPv4's 16-bit length.
	tunGSOMaxSize = 65000
)

type tunLink struct {
	linkBase
	device *os.File // non-blocking: reads wait in Go's poller, not in a thread
	fd     int
}

var (
	_ stack.LinkEndpoint = (*tunLink)(nil)
	_ stack.GSOEndpoint  = (*tunLink)(nil)
)

func newTunLink(device *os.File, fd int, mtu uint32) *tunLink {
	return &tunLink{linkBase: linkBase{mtu: mtu}, device: device, fd: fd}
}

func (l *tunLink) GSOMaxSize() uint32               { return tunGSOMaxSize }
func (l *tunLink) SupportedGSO() stack.SupportedGSO { return stack.HostGSOSupported }

// Attach starts reading the device into the stack; nil (the stack closing) stops it.
func (l *tunLink) Attach(dispatcher stack.NetworkDispatcher) {
	l.attach(dispatcher, l.read, func() { l.device.SetReadDeadline(time.Unix(1, 0)) })
}

// read hands each packet the device gives to the stack until the device ends or the stack
// detaches.
func (l *tunLink) read(dispatcher stack.NetworkDispatcher) {
	size := virtioHeaderSize + int(l.mtu)
	for {
		view := bufferv2.NewViewSize(size)
		n, err := l.device.Read(view.AsSlice())
		if err != nil {
			view.Release()
			return
		}
		if n <= virtioHeaderSize {
			view.Release()
			continue
		}
		// Without offloads asked of the device, what it gives is whole and checked: the header
		// says nothing.
		view.CapLength(n)
		view.TrimFront(virtioHeaderSize)
		deliver(dispatcher, view)
	}
}

// WritePackets writes each packet with its virtio header: a TCP segment longer than its MSS is
// split by the kernel, and a TCP checksum the stack left partial is finished there.
func (l *tunLink) WritePackets(pkts stack.PacketBufferList) (int, tcpip.Error) {
	written := 0
	for _, pkt := range pkts.AsSlice() {
		if err := l.write(pkt); err != nil {
			return written, err
		}
		written++
	}
	return written, nil
}

func (l *tunLink) write(pkt stack.PacketBufferPtr) tcpip.Error {
	var virtio [virtioHeaderSize]byte
	if gso := pkt.GSOOptions; gso.Type == stack.GSOTCPv4 || gso.Type == stack.GSOTCPv6 {
		binary.LittleEndian.PutUint16(virtio[2:], uint16(pkt.HeaderSize()))
		if gso.NeedsCsum {
			// On a TUN device the packet starts at its IP header.
			virtio[0] = virtioNeedsCsum
			binary.LittleEndian.PutUint16(virtio[6:], uint16(gso.L3HdrLen))
			binary.LittleEndian.PutUint16(virtio[8:], gso.CsumOffset)
		}
		if pkt.Data().Size() > int(gso.MSS) {
			virtio[1] = virtioGSOTCPv4
			if gso.Type == stack.GSOTCPv6 {
				virtio[1] = virtioGSOTCPv6
			}
			binary.LittleEndian.PutUint16(virtio[4:], gso.MSS)
		}
	}
	var storage [8]unix.Iovec
	iovecs := rawfile.AppendIovecFromBytes(storage[:0], virtio[:], rawfile.MaxIovs)
	for _, v := range pkt.AsSlices() {
		iovecs = rawfile.AppendIovecFromBytes(iovecs, v, rawfile.MaxIovs)
	}
	return rawfile.NonBlockingWriteIovec(l.fd, iovecs)
}
