package main

import (
	"bufio"
	"bytes"
	"crypto/tls"
	"encoding/binary"
	"io"
	"net"
	"strings"
	"testing"

	"v2ray.com/core/common/buf"

	"velmorin/testpeer"
	"velmorin/wsframe"
)

// serverFrame is a binary frame as a server sends it (unmasked).
func serverFrame(opcode byte, payload []byte) []byte {
	frame := []byte{0x80 | opcode}
	switch n := len(payload); {
	case n < 126:
		frame = append(frame, byte(n))
	case n <= 0xffff:
		frame = append(frame, 126, byte(n>>8), byte(n))
	default:
		frame = append(frame, 127)
		frame = binary.BigEndian.AppendUint64(frame, uint64(n))
	}
	return append(frame, payload...)
}

// The core reads a WebSocket over TLS in batches of what the frame reader and the TLS layer
// already hold: the stream arrives whole and in order, frames and records cut anywhere; a batch
// that looked ahead leaves no deadline behind, so the next read waits for what the server sends
// later; the end met while looking ahead comes with the next read, after the bytes before it.
func TestWebSocketReadsBatchesOfWhatIsAtHand(t *testing.T) {
	certificate, pool := testpeer.ValidCertificate(t, "localhost")
	listener, err := tls.Listen("tcp", "127.0.0.1:0", &tls.Config{Certificates: []tls.Certificate{certificate}})
	if err != nil {
		t.Fatal(err)
	}
	defer listener.Close()
	// Small frames several to a record, and frames of several records (a TLS connection's first
	// records are small).
	var parts [2][][]byte
	var sent [2]int
	frames := 0
	for part := range parts {
		for i := 0; i < 400; i++ {
			size := 1 + (i*37)%300
			if i%25 == 0 {
				size = 5000 + i*10
			}
			parts[part] = append(parts[part], bytes.Repeat([]byte{byte(i + part)}, size))
			sent[part] += size
			frames++
		}
	}
	later := make(chan struct{})
	go func() {
		conn, err := listener.Accept()
		if err != nil {
			return
		}
		defer conn.Close()
		for part, payloads := range parts {
			if part == 1 {
				<-later
			}
			for _, payload := range payloads {
				conn.Write(serverFrame(2, payload))
			}
		}
		conn.Write(serverFrame(8, nil))
		io.Copy(io.Discard, conn)
	}()
	raw, err := net.Dial("tcp", listener.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	client := tls.Client(raw, &tls.Config{ServerName: "localhost", RootCAs: pool})
	defer client.Close()
	upgraded := &upgradedConn{Conn: client, reader: bufio.NewReader(strings.NewReader(""))}
	conn := &websocketConn{upgradedConn: upgraded, frames: &wsframe.Conn{R: upgraded, W: client}}

	var got bytes.Buffer
	batches := 0
	readUntil := func(size int) {
		for got.Len() < size {
			mb, err := conn.ReadMultiBuffer()
			if err != nil {
				t.Fatalf("after %d of %d bytes: %v", got.Len(), size, err)
			}
			got.WriteString(mb.String())
			buf.ReleaseMulti(mb)
			batches++
		}
	}
	readUntil(sent[0])
	close(later)
	readUntil(sent[0] + sent[1])
	if mb, err := conn.ReadMultiBuffer(); !mb.IsEmpty() || err != io.EOF {
		t.Fatalf("after the close frame: %d bytes, %v", mb.Len(), err)
	}
	var want bytes.Buffer
	for _, payloads := range parts {
		for _, payload := range payloads {
			want.Write(payload)
		}
	}
	if !bytes.Equal(got.Bytes(), want.Bytes()) {
		t.Fatalf("%d bytes read differ from the %d sent", got.Len(), want.Len())
	}
	if batches >= frames {
		t.Fatalf("%d frames came in %d batches", frames, batches)
	}
}
