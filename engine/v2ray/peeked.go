// A client connection of the mixed port whose first bytes went through a bufio.Reader while its
// protocol was told apart and its handshake read.
package main

import (
	"bufio"
	"context"
	gonet "net"
	"sync/atomic"
	"time"

	"v2ray.com/core/common"
	"v2ray.com/core/common/buf"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/features/routing"
	"v2ray.com/core/transport"
)

// peekedConn reads what the handshake left in its reader first. After that, reads and writes
// go straight to the socket: the core's buffers are filled and sent with readv and writev as on
// the core's own inbounds, instead of passing every byte through the reader once more and
// writing each 2 KiB buffer on its own.
type peekedConn struct {
	gonet.Conn
	reader *bufio.Reader
	direct buf.Reader
	writer buf.Writer
	// While set, the read deadline is never later: the whole request head must come by then.
	// Clearing the deadline (the head was read) ends it.
	headDeadline time.Time
	headRead     func() // called when the deadline is cleared
	// The link of the request being answered (abandonable); ended when a write to the client fails.
	link atomic.Pointer[transport.Link]
}

func (c *peekedConn) SetReadDeadline(t time.Time) error {
	if !c.headDeadline.IsZero() {
		if t.IsZero() {
			c.headDeadline = time.Time{}
			if c.headRead != nil {
				c.headRead()
			}
		} else if t.After(c.headDeadline) {
			t = c.headDeadline
		}
	}
	return c.Conn.SetReadDeadline(t)
}

func newPeekedConn(conn gonet.Conn, reader *bufio.Reader) *peekedConn {
	return &peekedConn{Conn: conn, reader: reader}
}

func (c *peekedConn) Read(b []byte) (int, error) {
	if c.reader.Buffered() > 0 {
		return c.reader.Read(b)
	}
	return c.Conn.Read(b)
}

// ReadMultiBuffer makes buf.NewReader read the connection in the core's buffers.
func (c *peekedConn) ReadMultiBuffer() (buf.MultiBuffer, error) {
	if c.reader.Buffered() > 0 {
		b := buf.New()
		if _, err := b.ReadFrom(c.reader); err != nil {
			b.Release()
			return nil, err
		}
		return buf.MultiBuffer{b}, nil
	}
	if c.direct == nil {
		c.direct = buf.NewReader(c.Conn)
	}
	return c.direct.ReadMultiBuffer()
}

// WriteMultiBuffer makes buf.NewWriter write the core's buffers to the socket in one call.
func (c *peekedConn) WriteMultiBuffer(mb buf.MultiBuffer) error {
	if c.writer == nil {
		c.writer = buf.NewWriter(c.Conn)
	}
	return c.abandoned(c.writer.WriteMultiBuffer(mb))
}

func (c *peekedConn) Write(b []byte) (int, error) {
	n, err := c.Conn.Write(b)
	return n, c.abandoned(err)
}

// abandoned ends the link of the request being answered when a write to the client failed: the
// client is gone. The core's HTTP inbound answers a plain request by copying the response to the
// client and then closes the response's body, which reads the rest of it (a chunked or sized
// body) to its end: from a server that sends without end, for ever. With its link ended those
// reads fail at once and the outbound closes its connection to the server.
func (c *peekedConn) abandoned(err error) error {
	if err != nil {
		if link := c.link.Load(); link != nil {
			common.Interrupt(link.Reader)
			common.Interrupt(link.Writer)
		}
	}
	return err
}

// abandonable is the dispatcher of one client of the HTTP inbound: each link it hands out is
// the one its connection ends when the client goes (peekedConn.abandoned).
type abandonable struct {
	routing.Dispatcher
	conn *peekedConn
}

func (d abandonable) Dispatch(ctx context.Context, dest vnet.Destination) (*transport.Link, error) {
	link, err := d.Dispatcher.Dispatch(ctx, dest)
	if err == nil {
		d.conn.link.Store(link)
	}
	return link, err
}

func (c *peekedConn) CloseWrite() error {
	if half, ok := c.Conn.(interface{ CloseWrite() error }); ok {
		return half.CloseWrite()
	}
	return nil
}
