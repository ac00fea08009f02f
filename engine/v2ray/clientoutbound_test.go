package main

import (
	"bytes"
	"context"
	"crypto/tls"
	"io"
	"net"
	"testing"

	"github.com/lucas-clemente/quic-go"

	"velmorin/testpeer"

	"v2ray.com/core/common/buf"
)

// writeCounter is a connection that records each write and whether its sending was closed.
type writeCounter struct {
	net.Conn
	writes     []int
	got        bytes.Buffer
	closedSend bool
}

func (c *writeCounter) Write(b []byte) (int, error) {
	c.writes = append(c.writes, len(b))
	return c.got.Write(b)
}

func (c *writeCounter) CloseWrite() error { c.closedSend = true; return nil }

// The QUIC outbounds send what the core hands them in a batch as few stream writes (each waits
// for the connection's sending loop), and close their sending when the core's side ended.
func TestQUICOutboundsWriteBatchesGathered(t *testing.T) {
	hysteria2, err := newHysteria2Outbound(hysteria2Spec{Tag: "h2", Server: "127.0.0.1", ServerPort: 1, Password: "p"})
	if err != nil {
		t.Fatal(err)
	}
	hysteria1, err := newHysteriaOutbound(hysteriaSpec{Tag: "h1", Server: "127.0.0.1", ServerPort: 1})
	if err != nil {
		t.Fatal(err)
	}
	tuic, err := newTUICOutbound(tuicSpec{Tag: "t", Server: "127.0.0.1", ServerPort: 1,
		UUID: "b831381d-6324-4d53-ad4f-8cda48b30811", Password: "p"})
	if err != nil {
		t.Fatal(err)
	}
	payload := bytes.Repeat([]byte("0123456789abcdef"), 10000) // 160,000 bytes: 79 buffers
	for _, o := range []*clientOutbound{hysteria2, hysteria1, tuic} {
		t.Run(o.where, func(t *testing.T) {
			defer o.Close()
			inner := &writeCounter{}
			writer := buf.NewWriter(o.stream(inner))
			if err := writer.WriteMultiBuffer(buf.MergeBytes(nil, payload)); err != nil {
				t.Fatal(err)
			}
			if !bytes.Equal(inner.got.Bytes(), payload) || len(inner.writes) != 3 {
				t.Fatalf("%d of %d bytes in writes of %v", inner.got.Len(), len(payload), inner.writes)
			}
			o.stream(inner).(interface{ CloseWrite() error }).CloseWrite()
			if !inner.closedSend {
				t.Fatal("the stream's sending was not closed")
			}
		})
	}
}

// Writes into a QUIC stream of loopback 2 KiB at a time (the core's buffers one by one) against
// gathered as the QUIC outbounds write.
func BenchmarkQUICStreamWrites(b *testing.B) {
	for _, c := range []struct {
		name string
		size int
	}{{"2KiB", buf.Size}, {"gathered", gatherLimit}} {
		b.Run(c.name, func(b *testing.B) {
			certificate, roots := testpeer.ValidCertificate(b, "quic.test")
			listener, err := quic.ListenAddr("127.0.0.1:0",
				&tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"bench"}}, nil)
			if err != nil {
				b.Fatal(err)
			}
			defer listener.Close()
			go func() {
				conn, err := listener.Accept(context.Background())
				if err != nil {
					return
				}
				if stream, err := conn.AcceptStream(context.Background()); err == nil {
					io.Copy(io.Discard, stream)
				}
			}()
			conn, err := quic.DialAddr(listener.Addr().String(),
				&tls.Config{RootCAs: roots, ServerName: "quic.test", NextProtos: []string{"bench"}}, nil)
			if err != nil {
				b.Fatal(err)
			}
			defer conn.CloseWithError(0, "")
			stream, err := conn.OpenStreamSync(context.Background())
			if err != nil {
				b.Fatal(err)
			}
			data := make([]byte, c.size)
			b.SetBytes(int64(c.size))
			b.ResetTimer()
			for i := 0; i < b.N; i++ {
				if _, err := stream.Write(data); err != nil {
					b.Fatal(err)
				}
			}
		})
	}
}
