// A client connection of the mixed port whose first bytes went through a bufio.Reader while its
// protocol was told apart and its handshake read.
package main

import (
	"bufio"
	gonet "net"
	"time"

	"v2ray.com/core/common/buf"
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
}

func (c *peekedConn) SetReadDeadline(t time.Time) error {
	if !c.headDeadline.IsZero() {
		if t.IsZero() {
			c.headDeadline = time.Time{}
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
	return c.writer.WriteMultiBuffer(mb)
}

func (c *peekedConn) CloseWrite() error {
	if half, ok := c.Conn.(interface{ CloseWrite() error }); ok {
		return half.CloseWrite()
	}
	return nil
}
