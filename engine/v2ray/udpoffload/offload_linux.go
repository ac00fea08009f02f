//go:build linux

package udpoffload

import (
	"errors"
	"net"
	"sync"
	"syscall"
	"unsafe"

	"golang.org/x/net/ipv4"
	"golang.org/x/sys/unix"
)

// Linux's UDP socket options (linux/udp.h), which this version of x/sys does not name.
const (
	solUDP     = 17
	udpSegment = 103 // send: the segment size of a write
	udpGRO     = 104 // receive: coalesce; the control message carries the segment size
)

// coalescingConn reads up to readDatagrams datagrams of up to maxDatagram of coalesced segments
// each with one recvmmsg and serves them to QUIC's batch reader (ReadBatch, which QUIC prefers to
// its own recvmmsg) as single packets. Datagrams the kernel did not coalesce are still read
// several a call, as QUIC's own reader reads them.
type coalescingConn struct {
	*net.UDPConn
	batch *ipv4.PacketConn
	reads []ipv4.Message
	// What the last read left, in order: each datagram's segments, their size, sender and control
	// messages (only an ECN mark's: marksECN).
	got  []datagram
	next int
	// The size of the last packet handed out.
	lastSize int
}

type datagram struct {
	rest    []byte
	packets int // left to hand out (an empty datagram is one packet)
	segment int
	from    net.Addr
	oob     []byte
}

// readDatagrams is how many datagrams one read takes at most: 256 KiB of buffers a connection.
const readDatagrams = 4

func coalescing(socket *net.UDPConn) net.PacketConn {
	raw, err := socket.SyscallConn()
	if err != nil {
		return nil
	}
	var set error
	if err := raw.Control(func(fd uintptr) { set = unix.SetsockoptInt(int(fd), solUDP, udpGRO, 1) }); err != nil || set != nil {
		return nil
	}
	c := &coalescingConn{UDPConn: socket, batch: ipv4.NewPacketConn(socket),
		reads: make([]ipv4.Message, readDatagrams), got: make([]datagram, 0, readDatagrams)}
	for i := range c.reads {
		c.reads[i].Buffers = [][]byte{make([]byte, maxDatagram)}
		c.reads[i].OOB = make([]byte, 256)
	}
	return c
}

// ReadBatch fills ms with the packets of the last read's datagrams, reading anew only when they
// are all handed out. QUIC calls it from its one reading goroutine.
func (c *coalescingConn) ReadBatch(ms []ipv4.Message, _ int) (int, error) {
	if c.next == len(c.got) {
		n, err := c.batch.ReadBatch(c.reads, 0)
		if err != nil {
			return 0, err
		}
		c.got, c.next = c.got[:n], 0
		for k, r := range c.reads[:n] {
			d := &c.got[k]
			d.rest, d.segment, d.from, d.oob = r.Buffers[0][:r.N], r.N, r.Addr, d.oob[:0]
			for control := r.OOB[:r.NN]; len(control) >= unix.SizeofCmsghdr; {
				header := (*unix.Cmsghdr)(unsafe.Pointer(&control[0]))
				length := cmsgSpace(int(header.Len))
				if int(header.Len) < unix.SizeofCmsghdr || length > len(control) {
					length = len(control) // malformed: keep what came before
				} else if header.Level == solUDP && header.Type == udpGRO && int(header.Len) >= unix.CmsgLen(2) {
					data := control[unix.CmsgLen(0):header.Len]
					if len(data) >= 4 { // an int
						d.segment = int(*(*int32)(unsafe.Pointer(&data[0])))
					} else {
						d.segment = int(*(*uint16)(unsafe.Pointer(&data[0])))
					}
				} else if marksECN(header, control[unix.CmsgLen(0):header.Len]) {
					d.oob = append(d.oob, control[:length]...)
				}
				control = control[length:]
			}
			if d.segment <= 0 || d.segment > r.N {
				d.segment = r.N
			}
			d.packets = 1
			if r.N > 0 {
				d.packets = (r.N + d.segment - 1) / d.segment
			}
		}
	}
	i := 0
	for ; i < len(ms) && c.next < len(c.got); i++ {
		d := &c.got[c.next]
		size := d.segment
		if size > len(d.rest) {
			size = len(d.rest)
		}
		m := &ms[i]
		m.N = copy(m.Buffers[0], d.rest[:size])
		m.NN = 0
		if len(d.oob) <= len(m.OOB) { // else none: a cut one would fail to parse
			m.NN = copy(m.OOB, d.oob)
		}
		m.Addr, m.Flags = d.from, 0
		c.lastSize = size
		d.rest = d.rest[size:]
		if d.packets--; d.packets == 0 {
			c.next++
		}
	}
	return i, nil
}

// ReadFrom reads one packet, as the socket does without coalescing.
func (c *coalescingConn) ReadFrom(p []byte) (int, net.Addr, error) {
	n, _, _, from, err := c.ReadMsgUDP(p, nil)
	if err != nil {
		return 0, nil, err
	}
	return n, from, nil
}

// ReadMsgUDP reads one packet with its control messages, as the socket does without coalescing.
func (c *coalescingConn) ReadMsgUDP(p, oob []byte) (int, int, int, *net.UDPAddr, error) {
	m := []ipv4.Message{{Buffers: [][]byte{p}, OOB: oob}}
	if _, err := c.ReadBatch(m, 0); err != nil {
		return 0, 0, 0, nil, err
	}
	flags := 0
	if m[0].N < c.lastSize {
		flags = syscall.MSG_TRUNC
	}
	from, _ := m[0].Addr.(*net.UDPAddr)
	return m[0].N, m[0].NN, flags, from, nil
}

// marksECN tells whether a control message is a traffic class with an ECN codepoint, the one
// control message a QUIC client acts on. The others are left out, so that QUIC need not parse
// them for every packet: the destination address (a client's socket sends from the address the
// system picks either way) and the traffic class of an unmarked packet (read as no ECN).
func marksECN(header *unix.Cmsghdr, data []byte) bool {
	class := (header.Level == unix.IPPROTO_IP && header.Type == unix.IP_TOS) ||
		(header.Level == unix.IPPROTO_IPV6 && header.Type == unix.IPV6_TCLASS)
	return class && len(data) > 0 && data[0]&ecnBits != 0
}

// The ECN codepoint's bits of a traffic class (the low byte of IPv6's int).
const ecnBits = 0x03

func cmsgSpace(length int) int { return unix.CmsgSpace(length - unix.SizeofCmsghdr) }

// segmentingConn queues QUIC's writes and sends them from a goroutine of its own: the packets
// that pile up while it is in a system call go out together, runs of one size to one address
// as one write with UDP_SEGMENT. A write returns once its packet is queued (copied).
type segmentingConn struct {
	*net.UDPConn
	mutex      sync.Mutex
	ready      sync.Cond // the queue got a packet, or room
	queue      []*run
	queued     int // bytes
	spare      []*run
	closed     bool
	segmenting bool // cleared when the kernel refuses a segmented write
}

// run is packets of one size (the last may be shorter) to one address with one set of control
// messages.
type run struct {
	data    []byte
	segment int
	count   int
	to      net.UDPAddr
	oob     []byte
	full    bool
}

const (
	maxSegments  = 64              // the kernel's bound
	maxSegmented = 65000           // bytes of one write, below the largest UDP payload
	maxQueued    = 4 * maxDatagram // writes wait beyond this
)

func segmenting(socket *net.UDPConn) net.PacketConn {
	raw, err := socket.SyscallConn()
	if err != nil {
		return nil
	}
	var probe error
	if err := raw.Control(func(fd uintptr) { _, probe = unix.GetsockoptInt(int(fd), solUDP, udpSegment) }); err != nil || probe != nil {
		return nil
	}
	c := &segmentingConn{UDPConn: socket, segmenting: true}
	c.ready.L = &c.mutex
	go c.send()
	return c
}

func (c *segmentingConn) WriteTo(b []byte, addr net.Addr) (int, error) {
	to, ok := addr.(*net.UDPAddr)
	if !ok {
		return c.UDPConn.WriteTo(b, addr)
	}
	n, _, err := c.WriteMsgUDP(b, nil, to)
	return n, err
}

func (c *segmentingConn) WriteMsgUDP(b, oob []byte, to *net.UDPAddr) (int, int, error) {
	if len(b) == 0 || len(b) > maxDatagram/2 || to == nil {
		return c.UDPConn.WriteMsgUDP(b, oob, to)
	}
	c.mutex.Lock()
	defer c.mutex.Unlock()
	for c.queued >= maxQueued && !c.closed {
		c.ready.Wait()
	}
	if c.closed {
		return 0, 0, net.ErrClosed
	}
	var last *run
	if len(c.queue) > 0 {
		last = c.queue[len(c.queue)-1]
	}
	if last == nil || last.full || len(b) > last.segment || last.count == maxSegments ||
		len(last.data)+len(b) > maxSegmented || last.to.Port != to.Port || !last.to.IP.Equal(to.IP) ||
		last.to.Zone != to.Zone || string(last.oob) != string(oob) {
		last = c.newRun(b, oob, to)
		c.queue = append(c.queue, last)
	}
	last.data = append(last.data, b...)
	last.count++
	last.full = len(b) < last.segment // a shorter packet ends its run
	c.queued += len(b)
	c.ready.Broadcast()
	return len(b), len(oob), nil
}

func (c *segmentingConn) newRun(b, oob []byte, to *net.UDPAddr) *run {
	var r *run
	if n := len(c.spare); n > 0 {
		r, c.spare = c.spare[n-1], c.spare[:n-1]
	} else {
		r = &run{data: make([]byte, 0, maxDatagram)}
	}
	r.data, r.segment, r.count, r.full = r.data[:0], len(b), 0, false
	r.to = net.UDPAddr{IP: append(r.to.IP[:0], to.IP...), Port: to.Port, Zone: to.Zone}
	r.oob = append(r.oob[:0], oob...)
	return r
}

// send writes the queue out until the socket is closed. Errors of a sent packet are dropped, as
// the network drops packets: QUIC finds the loss and sends again.
func (c *segmentingConn) send() {
	var taken []*run
	control := make([]byte, 0, 256)
	for {
		c.mutex.Lock()
		for len(c.queue) == 0 && !c.closed {
			c.ready.Wait()
		}
		if c.closed && len(c.queue) == 0 {
			c.mutex.Unlock()
			return
		}
		taken, c.queue = c.queue, taken[:0]
		segmented := c.segmenting
		c.mutex.Unlock()

		refused := false
		for _, r := range taken {
			if r.count > 1 && segmented && !refused {
				control = appendSegmentMessage(append(control[:0], r.oob...), r.segment)
				_, _, err := c.UDPConn.WriteMsgUDP(r.data, control, &r.to)
				if err == nil {
					continue
				}
				// Sent one by one below; EIO: the device cannot segment (no checksum offload).
				refused = errors.Is(err, syscall.EIO)
			}
			for data := r.data; len(data) > 0; {
				size := r.segment
				if size > len(data) {
					size = len(data)
				}
				c.UDPConn.WriteMsgUDP(data[:size], r.oob, &r.to)
				data = data[size:]
			}
		}

		c.mutex.Lock()
		if refused {
			c.segmenting = false
		}
		for _, r := range taken {
			c.queued -= len(r.data)
			c.spare = append(c.spare, r)
		}
		c.ready.Broadcast()
		c.mutex.Unlock()
	}
}

// appendSegmentMessage appends the control message that sets a write's segment size.
func appendSegmentMessage(b []byte, size int) []byte {
	start := len(b)
	b = append(b, make([]byte, unix.CmsgSpace(2))...)
	header := (*unix.Cmsghdr)(unsafe.Pointer(&b[start]))
	header.Level, header.Type = solUDP, udpSegment
	header.SetLen(unix.CmsgLen(2))
	*(*uint16)(unsafe.Pointer(&b[start+unix.CmsgLen(0)])) = uint16(size)
	return b
}

func (c *segmentingConn) Close() error {
	c.mutex.Lock()
	c.closed = true
	c.ready.Broadcast()
	c.mutex.Unlock()
	return c.UDPConn.Close()
}
