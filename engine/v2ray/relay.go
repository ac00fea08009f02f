// Moving one connection's bytes between a socket-like end and a link of the core, and dialing
// with the engine's own socket mark.
package main

import (
	"context"
	"io"
	gonet "net"
	"sync"
	"sync/atomic"
	"time"

	"v2ray.com/core/common"
	"v2ray.com/core/common/buf"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/common/signal"
	"v2ray.com/core/common/task"
	"v2ray.com/core/features/routing"
	"v2ray.com/core/transport"
)

// How long a connection may stay silent before it is closed: TCP, and UDP flows unless the
// configuration says otherwise (udpanswer.go).
const (
	tcpIdleTimeout = 5 * time.Minute
	udpIdleTimeout = time.Minute
)

// relay copies `conn` into link.Writer and link.Reader into `conn` until both directions end or
// the connection stays idle. UDP keeps one packet per buffer in both directions.
func relay(ctx context.Context, conn gonet.Conn, link *transport.Link, udp bool) {
	ctx, cancel := context.WithCancel(ctx)
	idle := tcpIdleTimeout
	if udp {
		idle = currentUDPTimeout()
	}
	timer := signal.CancelAfterInactivity(ctx, cancel, idle)
	upload := func() error {
		defer common.Close(link.Writer)
		var reader buf.Reader = buf.NewReader(conn)
		if udp {
			reader = buf.NewPacketReader(conn)
		} else if _, single := reader.(*buf.SingleReader); single {
			stream := newStreamReader(conn)
			defer stream.release()
			reader = stream
		}
		return buf.Copy(reader, link.Writer, buf.UpdateActivity(timer))
	}
	download := func() error {
		if !udp {
			if err := buf.Copy(link.Reader, buf.NewWriter(conn), buf.UpdateActivity(timer)); err != nil {
				return err
			}
			// The other side finished sending: so does this one, the reading goes on.
			if half, ok := conn.(interface{ CloseWrite() error }); ok {
				half.CloseWrite()
			}
			return nil
		}
		for {
			mb, err := link.Reader.ReadMultiBuffer()
			if err != nil {
				return err
			}
			timer.Update()
			for _, b := range mb {
				if _, err := conn.Write(b.Bytes()); err != nil {
					buf.ReleaseMulti(mb)
					return err
				}
			}
			buf.ReleaseMulti(mb)
		}
	}
	if err := task.Run(ctx, task.OnSuccess(upload, task.Close(link.Writer)), download); err != nil {
		common.Interrupt(link.Reader)
		common.Interrupt(link.Writer)
	}
	cancel()
	conn.Close()
}

// The most a streamReader takes in one read.
const streamReadSize = 32 << 10

var streamScratch = sync.Pool{New: func() any { b := make([]byte, streamReadSize); return &b }}

// streamReader reads a connection that has no readv (a QUIC stream, an SSH channel) up to
// streamReadSize bytes at a time and hands the core what one read gave in one batch of its 2 KiB
// buffers. The core's own reader of such connections reads 2 KiB at a time and writes each into
// the link on its own: a hand-off to the other side, and there a write to its socket, per 2 KiB.
// A read answers what the connection has at that moment, so nothing waits for more to come.
type streamReader struct {
	conn    io.Reader
	scratch *[]byte
}

func newStreamReader(conn io.Reader) *streamReader {
	return &streamReader{conn: conn, scratch: streamScratch.Get().(*[]byte)}
}

func (r *streamReader) ReadMultiBuffer() (buf.MultiBuffer, error) {
	n, err := r.conn.Read(*r.scratch)
	if n <= 0 {
		return nil, err
	}
	return buf.MergeBytes(nil, (*r.scratch)[:n]), err
}

// release gives the scratch buffer back once the copy ended.
func (r *streamReader) release() { streamScratch.Put(r.scratch) }

// The most writeGathered puts into one write: a shadowsocks 2022 chunk's payload.
const gatherLimit = 0xFFFF

var gatherBuffers = sync.Pool{New: func() any { b := make([]byte, 0, gatherLimit); return &b }}

// writeGathered writes the core's batch `mb` into `w` in as few writes of up to gatherLimit bytes
// as it takes, for ends whose every write costs (a 2 KiB buffer at a time would make a chunk or a
// segment each), and releases it.
func writeGathered(w io.Writer, mb buf.MultiBuffer) error {
	defer buf.ReleaseMulti(mb)
	if len(mb) == 1 {
		_, err := w.Write(mb[0].Bytes())
		return err
	}
	scratch := gatherBuffers.Get().(*[]byte)
	defer gatherBuffers.Put(scratch)
	gathered := (*scratch)[:0]
	for _, b := range mb {
		if len(gathered)+int(b.Len()) > gatherLimit {
			if _, err := w.Write(gathered); err != nil {
				return err
			}
			gathered = gathered[:0]
		}
		gathered = append(gathered, b.Bytes()...)
	}
	if len(gathered) == 0 {
		return nil
	}
	_, err := w.Write(gathered)
	return err
}

// markedDialer dials past the tunnel.
func markedDialer(timeout time.Duration) *gonet.Dialer {
	return &gonet.Dialer{Timeout: timeout, Control: markedControl}
}

// markedListenPacket opens a UDP socket past the tunnel.
func markedListenPacket(ctx context.Context, network, address string) (gonet.PacketConn, error) {
	return (&gonet.ListenConfig{Control: markedControl}).ListenPacket(ctx, network, address)
}

// dispatchTarget answers where the dispatcher sends the link of ctx; without a valid destination
// the link is ended and ok is false.
func dispatchTarget(ctx context.Context, link *transport.Link) (dest vnet.Destination, ok bool) {
	outbound := session.OutboundFromContext(ctx)
	if outbound == nil || !outbound.Target.IsValid() {
		interrupt(link)
		return vnet.Destination{}, false
	}
	return outbound.Target, true
}

// dialAndRelay dials the link's target through dial ("tcp" or "udp") and relays the link over the
// connection. A failed dial goes to failed and interrupts the link; wrap, when set, wraps a TCP
// connection before it is relayed.
func dialAndRelay(ctx context.Context, link *transport.Link,
	dial func(ctx context.Context, network, address string) (gonet.Conn, error),
	failed func(dest vnet.Destination, err error), wrap func(gonet.Conn) gonet.Conn) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	udp := dest.Network == vnet.Network_UDP
	network := "tcp"
	if udp {
		network = "udp"
	}
	conn, err := dial(ctx, network, dest.NetAddr())
	if err != nil {
		failed(dest, err)
		interrupt(link)
		return
	}
	if !udp && wrap != nil {
		conn = wrap(conn)
	}
	relay(ctx, conn, link, udp)
}

// interrupt ends both directions of a link that cannot be served.
func interrupt(link *transport.Link) {
	common.Interrupt(link.Writer)
	common.Interrupt(link.Reader)
}

// traffic counts the bytes the clients of the inbounds (the mixed port and the TUN) send and
// receive: what enters and leaves the core's links, counted once whichever outbound carries it.
// Counting here, rather than on every outbound's socket, leaves the outbounds their raw sockets
// and so their large reads.
type traffic struct {
	uplink, downlink atomic.Int64
}

// countedDispatcher hands out the core's links with both directions counted in traffic; the
// route learns the destination each connection asked for (routedest.go).
type countedDispatcher struct {
	routing.Dispatcher
	traffic *traffic
}

func (d countedDispatcher) Dispatch(ctx context.Context, dest vnet.Destination) (*transport.Link, error) {
	link, err := d.Dispatcher.Dispatch(withRequested(ctx, dest), dest)
	if err != nil {
		return nil, err
	}
	return &transport.Link{
		Reader: &countedReader{link.Reader, &d.traffic.downlink},
		Writer: &countedWriter{link.Writer, &d.traffic.uplink},
	}, nil
}

// countedReader counts what a link's reader gives; it keeps the reader's time-out and interrupt.
type countedReader struct {
	buf.Reader
	count *atomic.Int64
}

func (r *countedReader) ReadMultiBuffer() (buf.MultiBuffer, error) {
	mb, err := r.Reader.ReadMultiBuffer()
	r.count.Add(int64(mb.Len()))
	return mb, err
}

func (r *countedReader) ReadMultiBufferTimeout(timeout time.Duration) (buf.MultiBuffer, error) {
	timed, ok := r.Reader.(buf.TimeoutReader)
	if !ok {
		return r.ReadMultiBuffer()
	}
	mb, err := timed.ReadMultiBufferTimeout(timeout)
	r.count.Add(int64(mb.Len()))
	return mb, err
}

func (r *countedReader) Interrupt() { common.Interrupt(r.Reader) }

// countedWriter counts what is written into a link; it keeps the writer's close and interrupt.
type countedWriter struct {
	buf.Writer
	count *atomic.Int64
}

func (w *countedWriter) WriteMultiBuffer(mb buf.MultiBuffer) error {
	n := mb.Len()
	err := w.Writer.WriteMultiBuffer(mb)
	if err == nil {
		w.count.Add(int64(n))
	}
	return err
}

func (w *countedWriter) Close() error { return common.Close(w.Writer) }

func (w *countedWriter) Interrupt() { common.Interrupt(w.Writer) }
